/*
 * Finds the program's texts by number, in a national-language library chosen from the locale
 * environment or else in the built-in tables, and formats messages from them. Opening a store
 * settles once which source it uses. The two loaders then look texts up under the store's lock and
 * keep copies, so the pointers to those copies hold until the store is closed. Message formatting
 * ends in FormatMessageForV, where the reader decides whether the installed store may supply the
 * format.
 */
#include "services/textstore.h"

#include <dlfcn.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "resources/texts.h"
#include "services/installdirs.h"

// A loaded text is at most this long (the catalogue's 256-byte load buffer).
inline constexpr std::size_t kMaxText = 255;

struct TextStore {
    void* library = nullptr;  // null: the program's own tables
    NationalTextLookup lookup = nullptr;
    // The main thread and workers (a scan, the posted status messages of a grab or a lookup)
    // may look texts up at the same time.
    std::mutex lock;
    struct Entry {
        std::int32_t number;
        std::string text;
    };
    // A list because LoadText hands out pointers into its entries: appending never moves a node,
    // while a growing vector would move short strings held inside the entry.
    std::list<Entry> cache;  // appended at the tail; entries stay until the store is closed
    NationalTemplateLookup templateLookup = nullptr;
    struct TemplateEntry {
        std::string place;
        std::string english;
        std::string text;
    };
    std::list<TemplateEntry> templateCache;
};

namespace {

std::atomic<TextStore*> g_programStore{nullptr};

// Compares with ASCII ranges, so the answer does not depend on the C locale as isalnum's would.
bool PlainLocaleName(const std::string& name) {
    if (name.empty())
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

std::string NationalLibraryName() {
    const char* value = nullptr;
    // The first variable that is set and not empty decides. Resetting value after an empty one
    // makes an empty LANG count as no locale at all.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            break;
        value = nullptr;
    }
    if (value == nullptr)
        return std::string();
    // Cuts the encoding and the modifier: "de_AT.UTF-8" and "de_AT@euro" both give "de_AT".
    std::string name(value, std::strcspn(value, ".@"));
    // The locale name becomes part of a path: only letters, digits, '_' and '-' may pass.
    if (name == "C" || name == "POSIX" || !PlainLocaleName(name))
        return std::string();
    return name + ".DLL";
}

namespace {

// Where a national-language library may be: beside the program (a library placed there by hand
// wins), then in the program's installed library and data directories.
std::vector<std::string> NationalLibraryDirectories() {
    std::vector<std::string> dirs;
    auto add = [&dirs](const std::string& dir) {
        // A directory named twice keeps its first, higher place in the search.
        if (!dir.empty() && std::find(dirs.begin(), dirs.end(), dir) == dirs.end())
            dirs.push_back(dir);
    };
    add(ProgramDirectory());
    for (const std::string& dir : PackageLibraryDirectories())
        add(dir);
    for (const std::string& dir : PackageDataDirectories())
        add(dir);
    return dirs;
}

// The library's names to try: the locale's ("de_AT.DLL"), then its language's ("de.DLL").
std::vector<std::string> NationalLibraryNames() {
    std::vector<std::string> names;
    std::string name = NationalLibraryName();
    if (name.empty())
        return names;
    names.push_back(name);
    std::size_t underscore = name.find('_');
    if (underscore != std::string::npos && underscore > 0)
        names.push_back(name.substr(0, underscore) + ".DLL");
    return names;
}

}  // namespace

TextStore* OpenTextStore() {
    auto* store = new TextStore;
    std::vector<std::string> dirs = NationalLibraryDirectories();
    // Names outside, directories inside: "de_AT.DLL" in the last directory still wins over
    // "de.DLL" beside the program.
    for (const std::string& name : NationalLibraryNames()) {
        for (const std::string& dir : dirs) {
            std::string path = dir + "/" + name;
            void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr)
                continue;
            // Without the marker it is no national-language library: try the next place.
            if (::dlsym(library, kNationalMarker) == nullptr) {
                ::dlclose(library);
                continue;
            }
            store->library = library;
            // Either lookup may be missing from the library and stays null; the loaders test for
            // that before calling.
            store->lookup = reinterpret_cast<NationalTextLookup>(::dlsym(library, kNationalLookup));
            store->templateLookup =
                reinterpret_cast<NationalTemplateLookup>(::dlsym(library, kNationalTemplateLookup));
            return store;
        }
    }
    // With no library found the store is still usable, and LoadText answers from the built-in
    // tables.
    return store;
}

const char* LoadText(TextStore* store, std::int32_t number, int strings) {
    if (store == nullptr)
        return nullptr;
    // Held across the search, the lookup and the append, so two threads asking for the same new
    // text cannot both add it.
    std::lock_guard guard(store->lock);
    for (const TextStore::Entry& entry : store->cache) {
        if (entry.number == number)
            return entry.text.c_str();
    }
    const char* loaded = nullptr;
    // An open library replaces the built-in tables entirely: a number it lacks gives "<null>", not
    // the built-in text.
    if (store->library != nullptr) {
        loaded = store->lookup != nullptr ? store->lookup(number, strings) : nullptr;
    } else {
        loaded = FindBuiltInText(number, strings);
    }
    if (loaded == nullptr || *loaded == '\0')
        return "<null>";  // looked up again next time
    // strnlen bounds the copy, so a text of 300 bytes keeps its first 255.
    store->cache.push_back({number, std::string(loaded, ::strnlen(loaded, kMaxText))});
    return store->cache.back().text.c_str();
}

const char* LoadTemplateText(TextStore* store, const char* place, const char* english) {
    if (store == nullptr || store->templateLookup == nullptr || place == nullptr ||
        english == nullptr)
        return nullptr;
    std::lock_guard guard(store->lock);
    for (const TextStore::TemplateEntry& entry : store->templateCache) {
        if (entry.place == place && entry.english == english)
            return entry.text.c_str();
    }
    const char* loaded = store->templateLookup(place, english);
    // Null tells the caller there is no translation. The miss is not cached, so the library is
    // asked again next time.
    if (loaded == nullptr || *loaded == '\0')
        return nullptr;
    store->templateCache.push_back({place, english, loaded});
    return store->templateCache.back().text.c_str();
}

// Ends the life of every cached text the loaders returned. The installed program store is not
// reset here, so it must be replaced through SetProgramTextStore before it is closed.
void CloseTextStore(TextStore* store) {
    if (store == nullptr)
        return;
    if (store->library != nullptr)
        ::dlclose(store->library);
    delete store;
}

void SetProgramTextStore(TextStore* store) {
    g_programStore.store(store);
}
TextStore* ProgramTextStore() {
    return g_programStore.load();
}

namespace {

const char* MessageFormat(TextReader reader, std::int32_t number) {
    // Without a store (a test, a tool before its start) the program's own table answers.
    TextStore* store = reader == TextReader::User ? ProgramTextStore() : nullptr;
    return store != nullptr ? LoadText(store, number, 0) : FindBuiltInText(number, 0);
}

}  // namespace

std::string FormatMessageForV(TextReader reader, std::int32_t number, va_list args) {
    const char* format = MessageFormat(reader, number);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs a copy taken before it.
    va_copy(again, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The first pass only measures. For a result of 5 the string gets 5 characters and the second
    // pass a size of 6, its terminator landing on the string's own. An error or an empty result
    // gives an empty string.
    const int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
#pragma GCC diagnostic pop
    va_end(again);
    return text;
}

std::string FormatMessageFor(TextReader reader, std::int32_t number, ...) {
    va_list args;
    va_start(args, number);
    std::string text = FormatMessageForV(reader, number, args);
    va_end(args);
    return text;
}

std::string FormatProgramMessageV(std::int32_t number, va_list args) {
    return FormatMessageForV(TextReader::User, number, args);
}

std::string FormatProgramMessage(std::int32_t number, ...) {
    va_list args;
    va_start(args, number);
    std::string text = FormatProgramMessageV(number, args);
    va_end(args);
    return text;
}

const char* ProgramMessage(std::int32_t number) {
    return MessageFormat(TextReader::User, number);
}

// Builds from the end, each message wrapping the text so far as its second argument. For A, B, C
// with and_ set, the pair message joins B and C, then the comma message joins A to that result.
// With two items the loop does not run.
std::string JoinedList(TextReader reader, const std::vector<std::string>& items, bool and_) {
    if (items.empty())
        return std::string();
    std::string text = items.back();
    if (items.size() < 2)
        return text;
    text = FormatMessageFor(reader, and_ ? kMsgListPair : kMsgListComma,
                            items[items.size() - 2].c_str(), text.c_str());
    for (std::size_t i = items.size() - 2; i-- > 0;)
        text = FormatMessageFor(reader, kMsgListComma, items[i].c_str(), text.c_str());
    return text;
}

MessageText Literal(std::string text) {
    MessageText m;
    m.literal = std::move(text);
    return m;
}

// The number must not be 0, which Worded takes as the mark of a literal, ignoring the arguments.
MessageText Wording(std::int32_t number, std::vector<MessageText> args) {
    MessageText m;
    m.number = number;
    m.args = std::move(args);
    return m;
}

// Arguments are worded first, by recursion and for the same reader, so a nested message comes out
// in the same language as the one around it. They are passed on as C strings, so the message may
// use only string conversions for them. Places without an argument hold empty strings, and
// arguments beyond kMaxMessageArguments are ignored.
std::string Worded(TextReader reader, const MessageText& text) {
    if (text.number == 0)
        return text.literal;
    std::string args[kMaxMessageArguments];
    for (std::size_t i = 0; i < text.args.size() && i < kMaxMessageArguments; ++i)
        args[i] = Worded(reader, text.args[i]);
    // A message takes as many of them as it has conversions; the rest are not read.
    return FormatMessageFor(reader, text.number, args[0].c_str(), args[1].c_str(), args[2].c_str(),
                            args[3].c_str());
}
