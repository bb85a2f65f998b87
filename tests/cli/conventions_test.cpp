// Every tool answers --help, --version and a wrong option the same way, in a directory of its
// own where no profile exists (none is made by asking).
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/support/run_command.h"
#include "tests/support/scratch.h"

namespace {

// One program under test. The two flags say where the tools differ, and the tests read them to
// decide what to expect.
struct Tool {
    const char* name;
    const char* path;
    bool trace;     // has -v
    bool operands;  // takes arguments besides its options
};

// GoogleTest finds this by its name and prints the tool's name in failures in place of the raw
// bytes of the struct.
void PrintTo(const Tool& tool, std::ostream* os) {
    *os << tool.name;
}

const Tool kTools[] = {
    {"quillet-cdinfo", QUILLET_CDINFO, true, false},
    {"quillet-settings", QUILLET_SETTINGS, false, true},
    {"quillet-grab", QUILLET_GRAB, true, true},
    {"quillet-cddb", QUILLET_CDDB, true, false},
};

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class ToolConventions : public ::testing::TestWithParam<Tool> {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.Enter("quillet-cli")); }
    // Runs the tool through the shell, so args may hold several words. Standard output comes back
    // from RunCommand, error output goes through err.txt, which each start overwrites, and the
    // empty input keeps a tool that reads from waiting.
    Outcome Start(const std::string& args) {
        Outcome r;
        r.out = testsupport::RunCommand(
            testsupport::ShellQuote(GetParam().path) + " " + args + " </dev/null 2>err.txt",
            &r.status);
        r.err = testfiles::ReadFile("err.txt");
        return r;
    }
    testfiles::ScratchDir dir_;
};

// Both spellings of each option must succeed with nothing on standard error. rfind with position 0
// tests for the start of the text.
TEST_P(ToolConventions, HelpAndVersionGoToStandardOutput) {
    const std::string name = GetParam().name;
    for (const char* option : {"--help", "-h"}) {
        Outcome r = Start(option);
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out.rfind("Usage: " + name + " ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Exit status:\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  2  wrong usage"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("-v, --verbose") != std::string::npos, GetParam().trace) << r.out;
        EXPECT_EQ(r.err, "");
    }
    for (const char* option : {"--version", "-V"}) {
        Outcome r = Start(option);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(name + " (Quillet) ", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    // Checked after all four starts: asking for help or the version must not create a profile.
    EXPECT_FALSE(std::filesystem::exists("QUILLET.INI"));
}

// A refusal is exit status 2, nothing on standard output and two exact lines on standard error.
TEST_P(ToolConventions, WrongOptionsAreRefusedWithExitTwo) {
    const std::string name = GetParam().name;
    struct Case {
        const char* args;
        const char* said;
    };
    // "-hV" shows that short options cannot be joined: it is refused as a whole and its h does not
    // print the help.
    const Case cases[] = {
        {"--bogus", "unknown option '--bogus'"},
        {"-q", "unknown option '-q'"},
        {"--help=yes", "option '--help' takes no value"},
        {"-hV", "unknown option '-hV'"},
    };
    for (const Case& c : cases) {
        Outcome r = Start(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err,
                  name + ": " + c.said + "\nTry '" + name + " --help' for more information.\n");
    }
    // A tool without tracing has to refuse -v like an option it never heard of.
    if (!GetParam().trace) {
        EXPECT_EQ(Start("-v").status, 2);
    }
    if (!GetParam().operands) {
        Outcome r = Start("stray");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, name + ": unexpected argument 'stray'\nTry '" + name +
                             " --help' for more information.\n");
    }
}

// Test names may not contain a hyphen, so "quillet-cdinfo" is listed as "cdinfo".
INSTANTIATE_TEST_SUITE_P(Tools, ToolConventions, ::testing::ValuesIn(kTools), [](const auto& info) {
    std::string name = info.param.name;
    return name.substr(name.find('-') + 1);
});

}  // namespace
