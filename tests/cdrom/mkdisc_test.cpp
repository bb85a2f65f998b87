// The test-disc maker refuses layouts it cannot make with a message and exit status 2, and makes
// exactly the tracks it was asked for.
#include <string>

#include "cdtest.h"

namespace {

using TestDiscMaker = cdtest::CdTest;

TEST_F(TestDiscMaker, RefusesLayoutsItCannotMake) {
    // A CD numbers its tracks 1 to 99, so 0 and 100 fall just outside on either side.
    const char* bad[] = {
        "--tracks 0",
        "--tracks 100",
        "--sectors 0",
        "--lengths 100,,150",
        "--lengths 10,x",
        "--lengths 100,",
        "--lengths -5,10",
        "--first-frame 10",
        "--data-first --data-track",
        "--data-first --data-only",
        "--data-first --toc",
    };
    for (const char* options : bad) {
        SCOPED_TRACE(options);
        int status = 0;
        // The options stay unquoted so that the shell splits them into separate arguments; 2>&1
        // brings the error text into out.
        std::string out = testsupport::RunCommand(
            std::string("python3 ") + testsupport::ShellQuote(QUILLET_MKDISC) + " " + options +
                " " + testsupport::ShellQuote(dir_ + "/d") + " 2>&1",
            &status);
        EXPECT_EQ(status, 2) << out;
        EXPECT_NE(out.find("mkdisc.py: error:"), std::string::npos) << out;
        // An uncaught Python exception would print a traceback, so this tells a deliberate refusal
        // from a crash.
        EXPECT_EQ(out.find("Traceback"), std::string::npos) << out;
        // Every case shares this path, so a cue sheet left by one would fail the later ones too.
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/d.cue"));
    }
}

TEST_F(TestDiscMaker, LengthsGiveOneTrackEach) {
    ASSERT_EQ(UseDrives({MakeDisc("d", "--lengths 10,20,30")}), CDU_OK);
    std::uint32_t id = 0, count = 0;
    // The tracks are counted through the CD layer, so the image must also open and give a readable
    // table.
    ASSERT_EQ(_CduReadTOC(0, &id), CDU_OK);
    ASSERT_EQ(_CduGetTrackCount(0, &count), CDU_OK);
    EXPECT_EQ(count, 3u);
}

}  // namespace
