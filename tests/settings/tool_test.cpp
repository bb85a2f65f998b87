/*
 * Runs the settings tool as a separate process in the scratch directory of the test and judges it
 * by its exit status, its output and the profile it leaves behind. Most tests go through one
 * helper that quotes the arguments, runs the command in a shell and merges both output streams.
 * The expected statuses are 0 for success, 1 for a key or profile that is absent, 2 for arguments
 * that are refused and 3 for a profile that cannot be read or changed.
 */
#include <sys/stat.h>

#include <string>

#include "profile_dir.h"
#include "settings/profile.h"
#include "tests/support/run_command.h"

namespace {

// The text holds standard output and standard error together, so an expected empty text also means
// that no message was printed.
struct Result {
    int status;
    std::string out;
};

// Runs quillet-settings in the current directory.
Result Tool(std::initializer_list<std::string> args) {
    // Each argument is quoted separately, so an empty text still arrives as an argument and spaces
    // or quotation marks reach the tool unchanged.
    std::string command = testsupport::ShellQuote(QUILLET_SETTINGS_TOOL);
    for (const auto& a : args)
        command += " " + testsupport::ShellQuote(a);
    Result r{-1, {}};
    r.out = testsupport::RunCommand(command + " 2>&1", &r.status);
    return r;
}

using SettingsTool = ProfileDir;

TEST_F(SettingsTool, SetGetListDelete) {
    EXPECT_EQ(Tool({"set", "Advanced", "SecBurst", "int", "12"}).status, 0);
    EXPECT_EQ(Tool({"set", "General", "UserName", "text", "jo \"q\""}).status, 0);
    EXPECT_EQ(Tool({"set", "Mine", "Empty", "text", ""}).status, 0);
    EXPECT_EQ(Tool({"get", "Advanced", "SecBurst"}).out, "12\n");
    EXPECT_EQ(Tool({"get", "General", "UserName"}).out, "jo \"q\"\n");
    // The listing puts texts in quotation marks and escapes those inside, which tells a text from
    // a number and shows an empty one; get prints the bare value.
    Result list = Tool({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out,
              "[Advanced] SecBurst = 12\n[General] UserName = \"jo \\\"q\\\"\"\n"
              "[Mine] Empty = \"\"\n");
    // What the tool wrote is what the program reads.
    HINI hini = OpenSettings(kProfileName);
    std::int32_t v = 0;
    EXPECT_TRUE(QueryIntValue(hini, "Advanced", "SecBurst", v));
    EXPECT_EQ(v, 12);
    CloseSettings(hini);
    EXPECT_EQ(Tool({"delete", "Advanced", "SecBurst"}).status, 0);
    Result absent = Tool({"get", "Advanced", "SecBurst"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.out, "");
    // Options end at the command, so a value may begin with "-".
    EXPECT_EQ(Tool({"set", "Mine", "Negative", "int", "-5"}).status, 0);
    EXPECT_EQ(Tool({"set", "Mine", "Dash", "text", "--help"}).status, 0);
    EXPECT_EQ(Tool({"get", "Mine", "Negative"}).out, "-5\n");
    EXPECT_EQ(Tool({"get", "Mine", "Dash"}).out, "--help\n");
}

// Arguments are refused before anything is stored. The integer cases cover trailing characters
// (12x), a number too large for 32 bits (4294967296 is 2 to the power 32) and a value above the
// range of the setting (SecBurst ends at 27). The tool is stricter here than WriteIntSetting,
// which stores 28 and leaves the range to the reader.
TEST_F(SettingsTool, ErrorsGiveUsageAndNonZeroExit) {
    const std::initializer_list<std::string> bad[] = {
        {},
        {"frobnicate"},
        {"get", "General"},
        {"set", "General", "CD-ROM", "int"},
        {"set", "General", "CD-ROM", "float", "1"},
        {"set", "General", "CD-ROM", "int", "12x"},
        {"set", "General", "CD-ROM", "int", "4294967296"},
        {"set", "General", "CD-ROM", "text", "1"},
        {"set", "General", "UserName", "int", "1"},
        {"set", "Advanced", "SecBurst", "int", "28"},
        {"set", "Bad]", "Key", "int", "1"},
        {"list", "extra"},
        {"-v", "list"},
    };
    for (const auto& args : bad) {
        Result r = Tool(args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_FALSE(r.out.empty());
    }
    // None of the refused commands may have created a profile. The directory made next under that
    // name gives a profile that exists but cannot be read, hence status 3 and not 1.
    EXPECT_FALSE(std::filesystem::exists(kProfileName));
    std::filesystem::create_directory(kProfileName);
    Result unreadable = Tool({"list"});
    EXPECT_EQ(unreadable.status, 3);
    EXPECT_NE(unreadable.out.find("QUILLET.INI"), std::string::npos);
}

// list where there is no profile says where it looked, on standard error, and exits 1; an
// empty profile lists nothing and succeeds.
TEST_F(SettingsTool, ListWithoutAProfileSaysWhereItLooked) {
    int status = -1;
    // The command is built here and not by Tool, because the streams must stay apart: the message
    // belongs in stderr.txt and standard output must be empty.
    const std::string command = testsupport::ShellQuote(QUILLET_SETTINGS_TOOL) + " list";
    std::string out = testsupport::RunCommand(command + " 2>stderr.txt", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(testfiles::ReadFile("stderr.txt"), "quillet-settings: no profile QUILLET.INI in " +
                                                     std::filesystem::current_path().string() +
                                                     "\n");
    EXPECT_FALSE(std::filesystem::exists(kProfileName));
    WriteFile("");
    out = testsupport::RunCommand(command + " 2>stderr.txt", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(testfiles::ReadFile("stderr.txt"), "");
}

// A profile that cannot be changed names the file and the reason, not the key names, and is
// left byte for byte as it was.
TEST_F(SettingsTool, ProfileThatCannotBeChangedSaysWhy) {
    // The makers capture nothing and so convert to plain function pointers; they can call
    // WriteFile because it is static in the fixture.
    struct Case {
        const char* what;
        void (*make)();
        const char* reason;
    };
    const Case cases[] = {
        {"read-only file",
         [] {
             WriteFile("[General]\nFormat = \"WAV\"\n");
             ::chmod(kProfileName, 0444);
         },
         "Permission denied"},
        {"file too large",
         [] { WriteFile("[General]\nFormat = \"WAV\"\n" + std::string(5 << 20, '#')); },
         "File too large"},
        {"directory", [] { std::filesystem::create_directory(kProfileName); }, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        // A directory has no content to compare, so an empty text stands in and the comparison
        // below is skipped for it.
        std::string before = std::filesystem::is_directory(kProfileName) ? "" : ReadFile();
        for (auto args :
             {std::initializer_list<std::string>{"set", "General", "Format", "text", "MP3"},
              std::initializer_list<std::string>{"delete", "General", "Format"}}) {
            Result r = Tool(args);
            EXPECT_EQ(r.status, 3) << r.out;
            EXPECT_NE(r.out.find("QUILLET.INI"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("names may not"), std::string::npos) << r.out;
        }
        if (!std::filesystem::is_directory(kProfileName)) {
            EXPECT_EQ(ReadFile(), before);
        }
        // The name must be free before the next maker runs, as the read-only file could not be
        // rewritten in place. Removing that file works despite its mode, since deletion depends on
        // the permissions of the directory.
        std::filesystem::remove(kProfileName);
    }
}

}  // namespace
