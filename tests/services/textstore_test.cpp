#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/texts.h"
#include "services/textstore.h"

namespace {

// Null removes a variable while "" sets it to an empty value, so tests can tell the two apart. The
// change holds for the whole process and stays until the next call, so each test that depends on
// the locale sets its own.
void SetLocale(const char* all, const char* messages, const char* lang) {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    const char* values[] = {all, messages, lang};
    for (int i = 0; i < 3; ++i) {
        if (values[i] != nullptr) {
            ::setenv(names[i], values[i], 1);
        } else {
            ::unsetenv(names[i]);
        }
    }
}

// Swaps the program's file name for the given one: "/build/tests/run" and "de_DE.DLL" give
// "/build/tests/de_DE.DLL".
std::string BesideProgram(const char* name) {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink does not terminate the path. If it fails, the path becomes empty and the bare name
    // is returned, since rfind's npos plus 1 wraps to 0.
    path[n > 0 ? n : 0] = '\0';
    std::string dir(path);
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

// The library as already loaded in this process, or null; does not load it.
void* Loaded(const char* name) {
    // A handle returned here adds a reference to the library, so the caller must dlclose it or the
    // library stays loaded after the store is closed.
    return ::dlopen(BesideProgram(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
}

// LC_ALL goes before LC_MESSAGES and that before LANG, with an empty value treated as unset.
// Codeset and modifier are dropped, so "fr_FR.ISO-8859-1" gives "fr_FR.DLL". "C" and "POSIX" mean
// no library and also stop the search: LC_ALL "C" wins over LANG "de_DE". A value with a slash
// gives no name.
TEST(NationalLibraryName, ComesFromTheFirstLocaleVariableSet) {
    struct Case {
        const char *all, *messages, *lang, *expected;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "fr_FR", "it_IT", "de_DE.DLL"},
        {nullptr, "fr_FR.ISO-8859-1", "it_IT", "fr_FR.DLL"},
        {"", "", "it_IT", "it_IT.DLL"},
        {nullptr, nullptr, "sr_RS@latin", "sr_RS.DLL"},
        {nullptr, nullptr, nullptr, ""},
        {"C", nullptr, "de_DE", ""},
        {"POSIX", nullptr, nullptr, ""},
        {"C.UTF-8", nullptr, nullptr, ""},
        {"../../tmp/evil", nullptr, nullptr, ""},
        {"de_DE/x", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SetLocale(c.all, c.messages, c.lang);
        EXPECT_EQ(NationalLibraryName(), c.expected)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-");
    }
}

TEST(TextStore, OwnTablesGiveEveryBuiltInTextExactly) {
    SetLocale("C", nullptr, nullptr);
    TextStore* store = OpenTextStore();
    for (const BuiltInText& s : BuiltInStrings())
        EXPECT_STREQ(LoadText(store, s.number, 1), s.text);
    for (const BuiltInText& m : BuiltInMessages())
        EXPECT_STREQ(LoadText(store, m.number, 0), m.text);
    // A few as the user sees them, spelling and line breaks included.
    EXPECT_STREQ(LoadText(store, 3003, 1), "~File");
    EXPECT_STREQ(LoadText(store, 3102, 1), "Artist:");
    EXPECT_STREQ(LoadText(store, 2019, 0), "Another copy of Quillet is runing!");
    EXPECT_STREQ(LoadText(store, 309, 0),
                 "Error CDU009: Can not find any CD-ROM device!\n Click OK to Exit Quillet!");
    EXPECT_STREQ(LoadText(store, 313, 0),
                 "Error CDU013: Your CD-ROM dont accept CD-DA format!\nClick OK to Exit Quillet!");
    // Numbers without a text.
    EXPECT_STREQ(LoadText(store, 307, 0), "<null>");
    EXPECT_STREQ(LoadText(store, 3010, 1), "<null>");
    // Found texts are cached and live until the store closes.
    EXPECT_EQ(LoadText(store, 301, 0), LoadText(store, 301, 0));
    CloseTextStore(store);
    EXPECT_EQ(LoadText(nullptr, 301, 0), nullptr);
}

// The numbers are written out here because a loop over the tables, as in the test above, cannot
// notice an entry that has been removed.
TEST(TextStore, EveryNumberedTextIsInTheTables) {
    const int strings[] = {3003, 3004, 3006, 3007, 3008, 3009, 3101, 3102};
    const int messages[] = {301, 302, 303, 304,  305,  306,  308,  309,  311,
                            312, 313, 314, 2001, 2013, 2014, 2015, 2019, 2043};
    for (int n : strings)
        EXPECT_STRNE(FindBuiltInText(n, 1), "") << n;
    for (int n : messages)
        EXPECT_STRNE(FindBuiltInText(n, 0), "") << n;
}

TEST(TextStore, LibraryWithMarkerGivesItsTexts) {
    // LC_MESSAGES must win over LANG, so de_DE.DLL is the library expected.
    SetLocale(nullptr, "de_DE.UTF-8", "en_US.UTF-8");
    TextStore* store = OpenTextStore();
    void* lib = Loaded("de_DE.DLL");
    ASSERT_NE(lib, nullptr) << "the store did not load de_DE.DLL";
    // Points at the counter inside the loaded library, so *count follows the store's lookups as
    // they happen.
    auto* count = static_cast<int*>(::dlsym(lib, "testLookupCount"));
    ASSERT_NE(count, nullptr);

    EXPECT_STREQ(LoadText(store, 3003, 1), "~Datei");
    EXPECT_STREQ(LoadText(store, 301, 0), "Fehler CDU001: Keine CD im Laufwerk");
    int before = *count;
    EXPECT_STREQ(LoadText(store, 3003, 1), "~Datei");
    EXPECT_EQ(*count, before);  // from the cache
    // An empty text and a number the library lacks show "<null>" and are asked for again.
    EXPECT_STREQ(LoadText(store, 3004, 1), "<null>");
    EXPECT_STREQ(LoadText(store, 3004, 1), "<null>");
    EXPECT_STREQ(LoadText(store, 3101, 1), "<null>");
    // Two lookups of 3004 and one of 3101 make three; a cached "<null>" would have given fewer.
    EXPECT_EQ(*count, before + 3);
    // A text is at most 255 characters.
    EXPECT_EQ(std::strlen(LoadText(store, 3009, 1)), 255u);

    CloseTextStore(store);
    ::dlclose(lib);
    // The store's reference and the test's own are both gone by now, so a handle found here would
    // mean that the store kept another.
    EXPECT_EQ(Loaded("de_DE.DLL"), nullptr) << "closing the store must unload the library";
}

TEST(TextStore, TemplateTextsComeFromTheLibraryForTheirEnglishText) {
    SetLocale(nullptr, "de_DE.UTF-8", nullptr);
    TextStore* store = OpenTextStore();
    void* lib = Loaded("de_DE.DLL");
    ASSERT_NE(lib, nullptr);
    auto* count = static_cast<int*>(::dlsym(lib, "testTemplateLookupCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_STREQ(LoadTemplateText(store, "dialog 202 title", "Settings"), "Einstellungen");
    // Taken after the first lookup, so the repeat below must leave the count as it is.
    const int before = *count;
    EXPECT_STREQ(LoadTemplateText(store, "dialog 202 title", "Settings"), "Einstellungen");
    EXPECT_EQ(*count, before);  // from the cache
    // Another English text, an empty translation and an unknown place: the template's own text.
    EXPECT_EQ(LoadTemplateText(store, "dialog 202 title", "Preferences"), nullptr);
    // The library answers this place with an empty text, which counts as no translation. Here that
    // gives null, where LoadText would give "<null>".
    EXPECT_EQ(LoadTemplateText(store, "dialog 202 tab 0", "General"), nullptr);
    EXPECT_EQ(LoadTemplateText(store, "dialog 300 control 1", "~Test"), nullptr);
    // Closed before the test drops its own handle, so count stays readable as long as the test
    // uses it.
    CloseTextStore(store);
    ::dlclose(lib);
    // The program's own tables have no translations of the templates.
    SetLocale(nullptr, nullptr, nullptr);
    store = OpenTextStore();
    EXPECT_EQ(LoadTemplateText(store, "dialog 202 title", "Settings"), nullptr);
    CloseTextStore(store);
    EXPECT_EQ(LoadTemplateText(nullptr, "dialog 202 title", "Settings"), nullptr);
}

// Finding the file is not enough: a library without the marker entry is refused, and the store
// works as if there were none.
TEST(TextStore, LibraryWithoutMarkerIsUnloadedAndOwnTextsUsed) {
    SetLocale("fr_FR.UTF-8", nullptr, nullptr);
    // Makes sure the library is really there; if it were missing, the checks below would pass
    // without testing the refusal.
    ASSERT_EQ(::access(BesideProgram("fr_FR.DLL").c_str(), R_OK), 0);
    TextStore* store = OpenTextStore();
    EXPECT_EQ(Loaded("fr_FR.DLL"), nullptr);
    EXPECT_STREQ(LoadText(store, 3003, 1), "~File");
    CloseTextStore(store);

    SetLocale("es_ES.UTF-8", nullptr, nullptr);  // no library for this locale
    // A missing library is no error: the store still opens and uses the built-in texts.
    store = OpenTextStore();
    EXPECT_STREQ(LoadText(store, 3004, 1), "~Settings");
    CloseTextStore(store);
}

// The locale's full name is tried first, then the language alone: "it_CH" leads to it.DLL. A
// library without the marker does not end the search, so pt_BR.DLL is passed over for pt.DLL.
TEST(TextStore, LanguageLibraryStandsInForTheLocalesOwn) {
    struct Case {
        const char* lang;
        const char* loaded;     // the library the store must take
        const char* notLoaded;  // one it must not keep loaded, or null
    };
    const Case cases[] = {
        {"it_CH.UTF-8", "it.DLL", nullptr},      // no it_CH.DLL: the language's
        {"it", "it.DLL", nullptr},               // a language alone
        {"pt_BR.UTF-8", "pt.DLL", "pt_BR.DLL"},  // pt_BR.DLL lacks the marker
        {"de_DE.UTF-8", "de_DE.DLL", nullptr},   // the locale's own comes first
    };
    for (const Case& c : cases) {
        SetLocale(nullptr, nullptr, c.lang);
        TextStore* store = OpenTextStore();
        void* lib = Loaded(c.loaded);
        // Not an ASSERT, so the store is still closed and the remaining rows still run; that is
        // why lib is tested for null before dlclose.
        EXPECT_NE(lib, nullptr) << c.lang << ": " << c.loaded << " was not taken";
        if (c.notLoaded != nullptr) {
            EXPECT_EQ(Loaded(c.notLoaded), nullptr) << c.lang;
        }
        // Every row expects the same text, so it shows only that some library answered; which one
        // is checked through the handles above.
        EXPECT_STREQ(LoadText(store, 3003, 1), "~Datei") << c.lang;
        CloseTextStore(store);
        if (lib != nullptr)
            ::dlclose(lib);
    }
    // No library for the locale nor its language: the program's own texts.
    SetLocale(nullptr, nullptr, "es_ES.UTF-8");
    TextStore* store = OpenTextStore();
    EXPECT_STREQ(LoadText(store, 3003, 1), "~File");
    CloseTextStore(store);
}

// A formatted text is worded for who reads it: the user in the library's language, the rip log in
// the program's English, kept reasons and lists alike, and a long argument is not cut.
TEST(TextStore, MessagesAreWordedForTheirReader) {
    SetLocale(nullptr, "de_DE.UTF-8", nullptr);
    TextStore* store = OpenTextStore();
    void* lib = Loaded("de_DE.DLL");
    ASSERT_NE(lib, nullptr);
    SetProgramTextStore(store);
    const MessageText nested =
        Wording(kMsgListPair, {Literal("a"), Wording(kMsgListPair, {Literal("b"), Literal("c")})});
    struct Case {
        std::string got;
        const char* user;
        const char* log;
        std::string logGot;
    };
    const Case cases[] = {
        {JoinedList(TextReader::User, {"3", "5", "7"}), "3, 5 und 7", "3, 5 and 7",
         JoinedList(TextReader::Log, {"3", "5", "7"})},
        {JoinedList(TextReader::User, {"3", "5"}, false), "3, 5", "3, 5",
         JoinedList(TextReader::Log, {"3", "5"}, false)},
        {JoinedList(TextReader::User, {"3"}), "3", "3", JoinedList(TextReader::Log, {"3"})},
        {JoinedList(TextReader::User, {}), "", "", JoinedList(TextReader::Log, {})},
        {Worded(TextReader::User, nested), "a und b und c", "a and b and c",
         Worded(TextReader::Log, nested)},
        {FormatProgramMessage(301), "Fehler CDU001: Keine CD im Laufwerk",
         "Error CDU001: No CD disk in drive", FormatMessageFor(TextReader::Log, 301)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.user);
        EXPECT_EQ(c.logGot, c.log);
    }
    EXPECT_STREQ(ProgramMessage(301), "Fehler CDU001: Keine CD im Laufwerk");
    const std::string longPath(600, 'x');
    EXPECT_EQ(FormatProgramMessage(kMsgListPair, longPath.c_str(), "y"), longPath + " und y");
    SetProgramTextStore(nullptr);
    CloseTextStore(store);
    ::dlclose(lib);
    // Without a store the program's own table answers the user too.
    EXPECT_EQ(JoinedList(TextReader::User, {"3", "5"}), "3 and 5");
    SetLocale(nullptr, nullptr, nullptr);
}

TEST(TextStore, ProgramStoreIsWhatWasSet) {
    // Holds as long as earlier tests in this program leave no store set.
    EXPECT_EQ(ProgramTextStore(), nullptr);
    TextStore* store = OpenTextStore();
    SetProgramTextStore(store);
    EXPECT_EQ(ProgramTextStore(), store);
    // Cleared before closing, so that ProgramTextStore cannot return a closed store.
    SetProgramTextStore(nullptr);
    CloseTextStore(store);
}

}  // namespace
