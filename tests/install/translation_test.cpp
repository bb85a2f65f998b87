// The translations as the program gets them: the built German library against the English
// tables, and what the catalogue compiler makes of catalogues with faults.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "resources/texts.h"
#include "services/textstore.h"
#include "tests/support/scratch.h"

namespace {

// The arguments a printf format takes, in order (length and conversion letter; '*' for a width
// or precision from the arguments). Written apart from the compiler's own check on purpose.
std::vector<std::string> Conversions(const std::string& format) {
    // A format such as "%-5.*ld" gives "*" and then "ld": flags, digits and the point are dropped,
    // so a translation may change a width or precision written in the text but not what is read
    // from the argument list.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        // For a '%' at the very end this reads the terminating null, which std::string allows at
        // index size(). The inner loop then does not run and an empty entry is recorded, so a
        // stray '%' still makes the lists differ.
        if (format[i + 1] == '%') {
            ++i;
            continue;
        }
        std::string conv;
        std::size_t j = i + 1;
        for (; j < format.size(); ++j) {
            char c = format[j];
            // The star is recorded before the letter because printf takes the width or precision
            // from the arguments first. It is also in the skip list below, so it never becomes
            // part of conv.
            if (c == '*')
                out.push_back("*");
            if (std::string("-+ #0123456789.*").find(c) != std::string::npos)
                continue;
            conv.push_back(c);
            // Length letters are collected and the scan goes on; the first other character is
            // taken as the conversion and ends it. "%lu" gives "lu", so a change to "%u" is
            // noticed.
            if (std::string("hlLqjzt").find(c) == std::string::npos)
                break;
        }
        out.push_back(conv);
        // Leaves i on the conversion letter; the loop's own ++i then steps past it.
        i = j;
    }
    return out;
}

// Counts the mnemonic marks, so that a lost one and a doubled one both show as a different number.
int Tildes(const std::string& text) {
    int n = 0;
    for (char c : text)
        n += c == '~';
    return n;
}

// Opens the built library anew for each test and closes it afterwards. Texts returned by lookup_
// are used only inside the test body, while the library is still loaded.
class GermanLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail here, with a message from dlerror, instead of
        // in the middle of a test.
        library_ = ::dlopen(QUILLET_DE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << ::dlerror();
        ASSERT_NE(::dlsym(library_, kNationalMarker), nullptr) << "no marker entry";
        lookup_ = reinterpret_cast<NationalTextLookup>(::dlsym(library_, kNationalLookup));
        ASSERT_NE(lookup_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when there may be no handle to
        // close.
        if (library_ != nullptr)
            ::dlclose(library_);
    }
    void* library_ = nullptr;
    // Takes a number and a flag, 1 for strings and 0 for messages, and answers null where the
    // library has no such text.
    NationalTextLookup lookup_ = nullptr;
};

TEST_F(GermanLibrary, HasEveryTextWithTheSameFormatsAndMnemonics) {
    for (int strings : {1, 0}) {
        for (const BuiltInText& t : strings ? BuiltInStrings() : BuiltInMessages()) {
            SCOPED_TRACE(std::to_string(t.number));
            const char* german = lookup_(t.number, strings);
            // Must stop the test on null, since the lines below build a std::string from the
            // pointer.
            ASSERT_NE(german, nullptr);
            EXPECT_STRNE(german, "");
            // The limit is in bytes, not characters: an umlaut in UTF-8 counts as two.
            EXPECT_LE(std::string(german).size(), 255u) << german;
            // Order matters here as well as kind: "%s %d" translated as "%d %s" has the same
            // conversions but would read the wrong arguments, and the lists differ.
            EXPECT_EQ(Conversions(german), Conversions(t.text)) << german;
            EXPECT_EQ(Tildes(german), Tildes(t.text)) << german;
        }
    }
    // Strings and messages are told apart; numbers outside the tables have no text.
    EXPECT_EQ(lookup_(3003, 0), nullptr);
    // 301 is the number of a message, so asking for it as a string must find nothing.
    EXPECT_EQ(lookup_(301, 1), nullptr);
    EXPECT_EQ(lookup_(9999, 0), nullptr);
}

TEST_F(GermanLibrary, TextsArriveByteForByte) {
    // UTF-8, line breaks and the blank after one survive the compiler.
    EXPECT_STREQ(lookup_(313, 0),
                 "Fehler CDU013: Ihr CD-ROM-Laufwerk unterst\xC3\xBCtzt das CD-DA-Format "
                 "nicht!\nKlicken Sie auf OK, um Quillet zu beenden!");
    EXPECT_STREQ(lookup_(309, 0),
                 "Fehler CDU009: Kein CD-ROM-Laufwerk gefunden!\n Klicken Sie auf OK, um "
                 "Quillet zu beenden!");
    EXPECT_STREQ(lookup_(3003, 1), "~Datei");
}

// The window templates' texts: found by place, and only for the English text they were made
// for, so a template changed since the catalogue shows its own text rather than a stale one.
TEST_F(GermanLibrary, TemplateTextsAnswerTheirPlaceAndEnglishText) {
    using TemplateLookup = const char* (*)(const char*, const char*);
    auto lookup = reinterpret_cast<TemplateLookup>(::dlsym(library_, kNationalTemplateLookup));
    // The skip has to come before the null check, because a library built without the templates
    // need not have this entry point.
    if (std::string(QUILLET_NLS_TEMPLATES).empty())
        GTEST_SKIP() << "built without the desktop program";
    ASSERT_NE(lookup, nullptr);
    struct Case {
        const char* place;
        const char* english;
        const char* german;  // null: none
    };
    const Case cases[] = {
        {"dialog 202 title", "Settings", "Einstellungen"},
        {"dialog 202 tab 2", "Files & Dirs", "Dateien & Ordner"},
        {"dialog 204 title", "Writing track", "Titel wird geschrieben"},
        {"dialog 101 hint 509", "Search in CDDB base", "In der CDDB suchen"},
        {"menu 6663 item 513", "Write this track", "Diesen Titel schreiben"},
        {"dialog 202 title", "Preferences", nullptr},  // another English text
        {"dialog 999 title", "Settings", nullptr},     // no such place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        const char* got = lookup(c.place, c.english);
        if (c.german == nullptr)
            EXPECT_EQ(got, nullptr) << got;
        else
            EXPECT_STREQ(got, c.german);
    }
}

// The status is the exit code, or -1 when the pipe could not be opened or the command did not end
// by a normal exit. The output holds standard output and standard error together.
struct ToolRun {
    int status;
    std::string output;
};

ToolRun RunTool(const std::string& args) {
    // The command goes through the shell, which splits args at blanks and joins the error stream
    // to the one that is read, so complaints can be searched for.
    std::string command = std::string(QUILLET_NLSGEN) + " " + args + " 2>&1";
    ToolRun run{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[512];
    // Reads to the end before pclose waits for the command. Lines longer than 511 characters
    // arrive in pieces and are joined again by the appending.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        run.output += buffer;
    int status = ::pclose(pipe);
    // A tool that the shell cannot find gives the shell's 127, not -1, so it is not mistaken for
    // the tool's own status 1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const char* kHeader = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

TEST(CatalogueCompiler, RefusesTranslationsThatWouldMisreadArgumentsOrLoseTheMnemonic) {
    struct Case {
        const char* what;
        const char* entry;
        const char* complaint;
    };
    const Case cases[] = {
        {"a conversion added",
         "msgctxt \"message 301\"\nmsgid \"Error CDU001: No CD disk in "
         "drive\"\nmsgstr \"Fehler %s\"\n",
         "printf"},
        {"the mnemonic lost", "msgctxt \"string 3003\"\nmsgid \"~File\"\nmsgstr \"Datei\"\n",
         "mnemonic"},
        {"a second mnemonic", "msgctxt \"string 3003\"\nmsgid \"~File\"\nmsgstr \"~Da~tei\"\n",
         "mnemonic"},
    };
    testfiles::ScratchDir dir("quillet-nlsgen");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::WriteFile(dir.path() / "xx.po", std::string(kHeader) + c.entry);
        ToolRun run = RunTool("library " + (dir.path() / "xx.po").string() + " " +
                              (dir.path() / "xx.cpp").string());
        // Status 1 is the tool's own refusal; a crash would show as -1.
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.complaint), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("xx.po:5:"), std::string::npos) << run.output;
    }
}

TEST(CatalogueCompiler, TextsWithoutAUsableTranslationStayEnglish) {
    // Fuzzy, empty, made for another English text, or missing: the library gives the English
    // text, never nothing (which the program would show as "<null>").
    testfiles::ScratchDir dir("quillet-nlsgen");
    // 3003 has a good translation but is marked fuzzy, 3004 is empty, and 3006 was made for
    // "E~xit" while the English is "~Exit". 3101 and 309 are usable, and 2019 is left out.
    std::string po = std::string(kHeader) +
                     "#, fuzzy\nmsgctxt \"string 3003\"\nmsgid \"~File\"\nmsgstr \"~Datei\"\n\n"
                     "msgctxt \"string 3004\"\nmsgid \"~Settings\"\nmsgstr \"\"\n\n"
                     "msgctxt \"string 3006\"\nmsgid \"E~xit\"\nmsgstr \"Be~enden\"\n\n"
                     "msgctxt \"string 3101\"\nmsgid \"Title:\"\nmsgstr \"Titel:\"\n\n"
                     "msgctxt \"message 309\"\n"
                     "msgid \"\"\n\"Error CDU009: Can not find any CD-ROM device!\\n\"\n"
                     "\" Click OK to Exit Quillet!\"\n"
                     "msgstr \"\"\n\"Zeile \\\"eins\\\"\\n\"\n\" zwei\"\n";
    testfiles::WriteFile(dir.path() / "xx.po", po);
    ToolRun run = RunTool("library " + (dir.path() / "xx.po").string() + " " +
                          (dir.path() / "xx.cpp").string());
    ASSERT_EQ(run.status, 0) << run.output;
    std::string cpp = testfiles::ReadFile(dir.path() / "xx.cpp");
    EXPECT_NE(cpp.find("{3003, 1, \"~File\"}"), std::string::npos) << cpp;
    EXPECT_NE(cpp.find("{3004, 1, \"~Settings\"}"), std::string::npos);
    EXPECT_NE(cpp.find("{3006, 1, \"~Exit\"}"), std::string::npos);
    EXPECT_NE(cpp.find("{3101, 1, \"Titel:\"}"), std::string::npos);
    // The line break comes out as a three-digit octal escape. C++ reads at most three octal
    // digits, so a digit following in the text could not be drawn into it.
    EXPECT_NE(cpp.find("{309, 0, \"Zeile \\\"eins\\\"\\012 zwei\"}"), std::string::npos);
    EXPECT_NE(cpp.find("{2019, 0, \"Another copy of Quillet is runing!\"}"), std::string::npos);

    // The same catalogue that "library" accepted with status 0 fails "check": falling back to
    // English is fine for a build but still counts as incomplete.
    ToolRun check = RunTool("check " + (dir.path() / "xx.po").string());
    EXPECT_EQ(check.status, 1);
    for (const char* line : {"string 3003: fuzzy", "string 3004: untranslated",
                             "string 3006: made for another English text", "message 2019: missing"})
        EXPECT_NE(check.output.find(line), std::string::npos) << line << "\n" << check.output;
    // A finished translation must not be listed, or the report would not tell which entries need
    // work.
    EXPECT_EQ(check.output.find("string 3101"), std::string::npos);
}

TEST(CatalogueCompiler, TheGermanCatalogueTranslatesEveryText) {
    // With the desktop program built, its window templates' texts too.
    ToolRun check =
        RunTool(std::string("check ") + QUILLET_PO_DIR + "/de.po " + QUILLET_NLS_TEMPLATES);
    // When there are no templates the command merely ends in a blank, which the shell drops, so
    // only the catalogue is checked. On failure the output names the entries concerned.
    EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
