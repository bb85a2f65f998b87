// Build tool of the translations: writes the template catalogue (.pot) of the program's string
// and message tables, turns a translated catalogue (.po) into the source of a national-language
// library, and lists what a catalogue leaves untranslated.
//
//   quillet-nlsgen pot OUT.pot [TEMPLATES]
//   quillet-nlsgen library LANG.po OUT.cpp [TEMPLATES]
//   quillet-nlsgen check LANG.po [TEMPLATES]
//
// An entry's context names the table and number ("string 3003", "message 301") or, for the texts
// of the window templates in the directory TEMPLATES, their place ("dialog 202 title",
// ui/templatetexts.h); its msgid is the English text, so a changed English text shows up as a
// changed entry in the usual tools.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "resources/texts.h"
#include "settings/profilecodec.h"
#ifdef QUILLET_NLS_TEMPLATES
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "ui/templatetexts.h"
#endif

namespace {

struct PoEntry {
    std::string context;
    std::string id;
    std::string text;
    bool fuzzy = false;
    int line = 0;
};

std::string ContextOf(std::int32_t number, bool strings) {
    return (strings ? "string " : "message ") + std::to_string(number);
}

// Appends the body of the quoted string on a catalogue line ("..." with C escapes, as the
// profile file quotes its texts); false when it does not parse.
bool Unquote(const std::string& line, std::string* out) {
    const std::size_t first = line.find('"');
    if (first == std::string::npos)
        return false;
    const std::optional<std::string> text =
        UnquoteProfileText(std::string_view(line).substr(first));
    if (!text)
        return false;
    *out += *text;
    return true;
}

// Reads a catalogue. Obsolete entries (#~) and the header are left out; plural forms are not
// used by the program and are refused.
bool ReadPo(const std::string& path, std::vector<PoEntry>* entries) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
        return false;
    }
    PoEntry entry;
    std::string* field = nullptr;
    bool started = false;
    auto finish = [&] {
        if (started && !entry.id.empty())
            entries->push_back(entry);
        entry = PoEntry();
        field = nullptr;
        started = false;
    };
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto fail = [&](const char* why) {
            std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), number, why);
            return false;
        };
        if (line.empty()) {
            finish();
            continue;
        }
        if (line.starts_with("#~"))
            continue;
        if (line[0] == '#') {
            if (started && field != nullptr && field != &entry.context)
                finish();  // comments start the next entry
            if (line.starts_with("#,") && line.find("fuzzy") != std::string::npos)
                entry.fuzzy = true;
            continue;
        }
        std::string* target = nullptr;
        std::string rest;
        if (line.starts_with("msgctxt ")) {
            if (started && field != &entry.context)
                finish();
            target = &entry.context;
        } else if (line.starts_with("msgid_plural") || line.starts_with("msgstr[")) {
            return fail("plural forms are not used by Quillet's texts");
        } else if (line.starts_with("msgid ")) {
            if (started && field == &entry.text)
                finish();
            target = &entry.id;
        } else if (line.starts_with("msgstr ")) {
            if (field != &entry.id)
                return fail("msgstr without msgid");
            target = &entry.text;
        } else if (line[0] == '"') {
            if (field == nullptr)
                return fail("a continued string outside an entry");
            if (!Unquote(line, field))
                return fail("a string that does not parse");
            continue;
        } else {
            return fail("a line that is not part of a catalogue");
        }
        if (!started)
            entry.line = number;
        started = true;
        field = target;
        if (!Unquote(line, field))
            return fail("a string that does not parse");
    }
    finish();
    return true;
}

// The arguments a printf format takes, in order: each conversion's length and letter ("d",
// "lu", "s"; '*' for a width or precision taken from the arguments). A translated format must
// take the same, or the program would read its arguments wrongly.
std::vector<std::string> FormatArguments(const std::string& format) {
    std::vector<std::string> args;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        std::string arg;
        std::size_t j = i + 1;
        while (j < format.size() && std::string("-+ #0").find(format[j]) != std::string::npos)
            ++j;
        for (; j < format.size(); ++j) {
            char c = format[j];
            if (c == '*') {
                args.push_back("*");
            } else if ((c >= '0' && c <= '9') || c == '.') {
                continue;
            } else if (std::string("hlLqjzt").find(c) != std::string::npos) {
                arg.push_back(c);
            } else {
                arg.push_back(c);
                break;
            }
        }
        args.push_back(arg);
        i = j;
    }
    return args;
}

int Count(const std::string& text, char c) {
    int n = 0;
    for (char t : text)
        n += t == c;
    return n;
}

// Why a translation cannot stand for its English text, or empty when it can.
std::string Mismatch(const std::string& english, const std::string& translated) {
    if (FormatArguments(english) != FormatArguments(translated))
        return "its printf conversions differ from the English text's";
    if (Count(english, '~') != Count(translated, '~'))
        return "its '~' mnemonic marks differ from the English text's";
    return std::string();
}

struct Text {
    std::string context;
    std::string english;
    // A text of the string (strings) or message table with its number; else a template's.
    bool numbered = false;
    std::int32_t number = 0;
    bool strings = false;
};

// The window templates' texts (TEMPLATES/*.json, menus.json with the menus), in file order.
bool AddTemplateTexts(const std::string& directory, [[maybe_unused]] std::vector<Text>* texts) {
    if (directory.empty())
        return true;
#ifdef QUILLET_NLS_TEMPLATES
    QDir dir(QString::fromStdString(directory));
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "%s: no templates\n", directory.c_str());
        return false;
    }
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        QJsonParseError error{};
        const QJsonDocument doc = file.open(QIODevice::ReadOnly)
                                      ? QJsonDocument::fromJson(file.readAll(), &error)
                                      : QJsonDocument();
        if (!doc.isObject()) {
            std::fprintf(stderr, "%s: not a template\n", file.fileName().toStdString().c_str());
            return false;
        }
        const std::vector<TemplateText> found = name == QLatin1String("menus.json")
                                                    ? MenuTexts(doc.object())
                                                    : DialogTexts(doc.object());
        for (const TemplateText& t : found)
            texts->push_back({t.place.toStdString(), t.english.toStdString()});
    }
    return true;
#else
    std::fprintf(stderr, "%s: this build reads no templates\n", directory.c_str());
    return false;
#endif
}

bool AllTexts(const std::string& templates, std::vector<Text>* texts) {
    for (const BuiltInText& t : BuiltInStrings())
        texts->push_back({ContextOf(t.number, true), t.text, true, t.number, true});
    for (const BuiltInText& t : BuiltInMessages())
        texts->push_back({ContextOf(t.number, false), t.text, true, t.number, false});
    return AddTemplateTexts(templates, texts);
}

// Every byte outside printable ASCII as an octal escape: the text is UTF-8 and must reach the
// program byte for byte.
std::string CQuote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c >= 0x7F || c == '?') {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

bool WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
        return false;
    }
    return true;
}

int WritePot(const std::string& path, const std::string& templates) {
    std::vector<Text> texts;
    if (!AllTexts(templates, &texts))
        return 1;
    std::ostringstream pot;
    pot << "# Texts of Quillet's string and message tables (resources/texts.cpp) and of its "
           "window\n"
           "# templates (resources/templates).\n"
           "# Generated by quillet-nlsgen: translate into po/LANG.po, do not edit.\n"
           "msgid \"\"\n"
           "msgstr \"\"\n"
           "\"Project-Id-Version: Quillet 2.00\\n\"\n"
           "\"MIME-Version: 1.0\\n\"\n"
           "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
           "\"Content-Transfer-Encoding: 8bit\\n\"\n";
    for (const Text& t : texts) {
        const std::string& english = t.english;
        pot << "\n";
        if (english.find('~') != std::string::npos)
            pot << "#. The letter after '~' is the mnemonic; keep exactly one '~'.\n";
        if (!FormatArguments(english).empty())
            pot << "#, c-format\n";
        pot << "msgctxt " << QuoteProfileText(t.context) << "\n"
            << "msgid " << QuoteProfileText(english) << "\n"
            << "msgstr \"\"\n";
    }
    return WriteFile(path, pot.str()) ? 0 : 1;
}

std::map<std::string, PoEntry> ByContext(const std::vector<PoEntry>& entries) {
    std::map<std::string, PoEntry> map;
    for (const PoEntry& e : entries)
        map.emplace(e.context, e);
    return map;
}

// The translation that stands for a text, or null: an entry that is untranslated, fuzzy or made
// for another English text does not.
const PoEntry* Usable(const std::map<std::string, PoEntry>& map, const Text& t) {
    auto it = map.find(t.context);
    if (it == map.end())
        return nullptr;
    const PoEntry& e = it->second;
    if (e.fuzzy || e.text.empty() || e.id != t.english)
        return nullptr;
    return &e;
}

// The texts to translate and a catalogue's entries by context; false, said, when either cannot
// be read.
bool LoadCatalogue(const std::string& poPath, const std::string& templates,
                   std::vector<Text>* texts, std::map<std::string, PoEntry>* map) {
    std::vector<PoEntry> entries;
    if (!AllTexts(templates, texts) || !ReadPo(poPath, &entries))
        return false;
    *map = ByContext(entries);
    return true;
}

int WriteLibrary(const std::string& poPath, const std::string& outPath,
                 const std::string& templates) {
    std::vector<Text> texts;
    std::map<std::string, PoEntry> map;
    if (!LoadCatalogue(poPath, templates, &texts, &map))
        return 1;
    std::ostringstream cpp;
    cpp << "// Generated by quillet-nlsgen from " << poPath << ": do not edit.\n"
        << "#include <cstdint>\n\n"
           "namespace {\n"
           "struct Entry {\n"
           "    std::int32_t number;\n"
           "    int strings;\n"
           "    const char* text;\n"
           "};\n"
           "constexpr Entry kTexts[] = {\n";
    int failures = 0;
    std::ostringstream placed;
    for (const Text& t : texts) {
        const PoEntry* e = Usable(map, t);
        if (e != nullptr) {
            std::string why = Mismatch(t.english, e->text);
            if (!why.empty()) {
                std::fprintf(stderr, "%s:%d: %s: the translation cannot be used: %s\n",
                             poPath.c_str(), e->line, e->context.c_str(), why.c_str());
                ++failures;
            }
        }
        if (t.numbered) {
            // A text without a usable translation stays English rather than "<null>".
            const std::string& text = e != nullptr ? e->text : t.english;
            cpp << "    {" << t.number << ", " << (t.strings ? 1 : 0) << ", " << CQuote(text)
                << "},\n";
        } else if (e != nullptr) {
            // Without one the program shows the template's own text.
            placed << "    {" << CQuote(t.context) << ", " << CQuote(t.english) << ", "
                   << CQuote(e->text) << "},\n";
        }
    }
    if (failures != 0)
        return 1;
    cpp << "};\n"
           "struct Placed {\n"
           "    const char* place;\n"
           "    const char* english;\n"
           "    const char* text;\n"
           "};\n"
           "constexpr Placed kPlaced[] = {\n"
        << placed.str()
        << "    {nullptr, nullptr, nullptr},\n"
           "};\n"
           "bool Same(const char* a, const char* b) {\n"
           "    while (*a != 0 && *a == *b) {\n"
           "        ++a;\n"
           "        ++b;\n"
           "    }\n"
           "    return *a == *b;\n"
           "}\n"
           "}  // namespace\n\n"
           "extern \"C\" {\n"
           "// Marks the library as one of Quillet's national-language libraries.\n"
           "__attribute__((visibility(\"default\"))) void resInit() {}\n\n"
           "__attribute__((visibility(\"default\"))) const char* resText(std::int32_t number, "
           "int strings) {\n"
           "    for (const Entry& e : kTexts) {\n"
           "        if (e.number == number && (e.strings != 0) == (strings != 0))\n"
           "            return e.text;\n"
           "    }\n"
           "    return nullptr;\n"
           "}\n\n"
           "// The translation of a window template's text, only for the English text it was made "
           "for.\n"
           "__attribute__((visibility(\"default\"))) const char* resTemplateText(const char* "
           "place, const char* english) {\n"
           "    for (const Placed* e = kPlaced; e->place != nullptr; ++e) {\n"
           "        if (Same(e->place, place) && Same(e->english, english))\n"
           "            return e->text;\n"
           "    }\n"
           "    return nullptr;\n"
           "}\n"
           "}\n";
    return WriteFile(outPath, cpp.str()) ? 0 : 1;
}

int Check(const std::string& poPath, const std::string& templates) {
    std::vector<Text> texts;
    std::map<std::string, PoEntry> map;
    if (!LoadCatalogue(poPath, templates, &texts, &map))
        return 1;
    int problems = 0;
    for (const Text& t : texts) {
        const std::string& context = t.context;
        auto it = map.find(context);
        const char* why = nullptr;
        if (it == map.end()) {
            why = "missing";
        } else if (it->second.id != t.english) {
            why = "made for another English text";
        } else if (it->second.fuzzy) {
            why = "fuzzy";
        } else if (it->second.text.empty()) {
            why = "untranslated";
        }
        std::string mismatch;
        if (why == nullptr) {
            mismatch = Mismatch(t.english, it->second.text);
            if (!mismatch.empty())
                why = mismatch.c_str();
        }
        if (why != nullptr) {
            std::printf("%s: %s: %s\n", poPath.c_str(), context.c_str(), why);
            ++problems;
        }
    }
    if (problems != 0)
        std::printf(
            "%d text(s) to translate: cmake --build build --target update-po, then edit %s\n",
            problems, poPath.c_str());
    return problems == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "pot" && (argc == 3 || argc == 4))
        return WritePot(argv[2], argc == 4 ? argv[3] : "");
    if (command == "library" && (argc == 4 || argc == 5))
        return WriteLibrary(argv[2], argv[3], argc == 5 ? argv[4] : "");
    if (command == "check" && (argc == 3 || argc == 4))
        return Check(argv[2], argc == 4 ? argv[3] : "");
    std::fprintf(stderr,
                 "usage: quillet-nlsgen pot OUT.pot [TEMPLATES]\n"
                 "       quillet-nlsgen library LANG.po OUT.cpp [TEMPLATES]\n"
                 "       quillet-nlsgen check LANG.po [TEMPLATES]\n");
    return 2;
}
