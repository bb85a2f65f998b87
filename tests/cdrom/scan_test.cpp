// The scan posting its track list to a window, and the read-error report through the prompt
// service and the status line.
#include <filesystem>
#include <functional>

#include "cdtest.h"
#include "settings/keys.h"
#include "settings/profile.h"

namespace {

using cdtest::CdTest;
using testsupport::QueueWindow;
using testsupport::ScriptedPrompt;
using testsupport::StatusCapture;

// Keeps the window last handed to the reset hook. SetUp zeroes it, so a handle left by an earlier
// test cannot satisfy a later comparison.
Hwnd g_reset = 0;
void RecordReset(Hwnd window) {
    g_reset = window;
}

// Each test scans through the same sink_, which gathers status entries until a test clears it. A
// test that scans more than once therefore has to clear it or count the entries of the earlier
// scans too.
class Scan : public CdTest {
  protected:
    void SetUp() override {
        CdTest::SetUp();
        g_reset = 0;
        SetTrackListResetHook(RecordReset);
    }
    void TearDown() override {
        // The hook is global state: left installed, RecordReset would still be called for scans in
        // tests outside this fixture.
        SetTrackListResetHook(nullptr);
        CdTest::TearDown();
    }
    // Stores the zero-based drive index as the raw bytes of a 32-bit integer, so 1 names the
    // second drive. The assertions return from this helper only; the calling test runs on after a
    // failure here.
    void ChooseDrive(std::int32_t drive) {
        HINI ini = OpenSettings(kProfileName);
        ASSERT_NE(ini, 0u);
        ASSERT_TRUE(WriteSetting(ini, "General", "CD-ROM", &drive, sizeof drive));
        CloseSettings(ini);
    }
    // The door is open for the user again after every scan.
    void ExpectUnlocked(std::uint32_t drive) {
        std::uint32_t status = 0;
        ASSERT_EQ(_CduGetCDROMStatus(drive, &status), CDU_OK);
        // Masking with the flag compares this one bit and leaves any other status bits out of the
        // test.
        EXPECT_EQ(status & CDS_DOOR_UNLOCKED, CDS_DOOR_UNLOCKED);
    }
    StatusCapture sink_;
};

TEST_F(Scan, PostsTheTrackListOfTheConfiguredDrive) {
    // The two discs differ in track count, 2 against 3, so the count checked below also proves
    // which drive was read.
    ASSERT_EQ(UseDrives({MakeDisc("a", "--tracks 2 --sectors 80"),
                         MakeDisc("b", "--lengths 100,150,75 --first-frame 182")}),
              CDU_OK);
    ChooseDrive(1);
    QueueWindow window;
    StartScan(window.hwnd);
    EXPECT_EQ(g_reset, window.hwnd);
    ASSERT_EQ(window.Messages().size(), 1u);
    const PostedMessage m = window.Messages()[0];
    EXPECT_EQ(m.msg, UM_TRACKS_READY);
    // The second message parameter carries the index of the drive that was scanned, here the
    // configured 1.
    EXPECT_EQ(m.mp2, 1u);
    const TrackListBlock* block = PayloadOf<TrackListBlock, TrackListBlockFree>(m);
    ASSERT_EQ(TrackListCount(block), 3u);
    // Starts count from the first track, so the first frame of 182 does not show in them: 0, then
    // 0 + 100 = 100, then 100 + 150 = 250. Sizes are whole raw sectors, 100 * 2352 = 235200 bytes
    // for the first track.
    const std::uint32_t starts[] = {0, 100, 250};
    const std::uint32_t counts[] = {100, 150, 75};
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(block->tracks[i]->startSector, starts[i]);
        EXPECT_EQ(block->tracks[i]->sectorCount, counts[i]);
        EXPECT_EQ(block->tracks[i]->size, counts[i] * 2352);
    }
    EXPECT_TRUE(sink_.Entries().empty());
    ExpectUnlocked(1);
}

TEST_F(Scan, FailuresPostTheirTextAndUnlock) {
    // The first rule fails the open itself, the second a track query made once the disc is open.
    // Both have to surface as the same "no disc" text.
    struct Case {
        const char* name;
        std::vector<FaultRule> rules;
        std::uint32_t code;
    } cases[] = {
        {"no disc", {{DeviceRequestKind::Open, 0, kAnySector, 1, 1, ""}}, CDU_NO_DISC},
        {"disc stops answering",
         {{DeviceRequestKind::TrackInfo, 0, kAnySector, 1, 1, ""}},
         CDU_NO_DISC},
    };
    ASSERT_EQ(UseDrives({MakeDisc("a", "--tracks 2 --sectors 80")}), CDU_OK);
    EnableFaultLayer(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_.Clear();
        // The layer is enabled once before the loop but reset for each case, so that a case runs
        // under its own rules.
        ResetFaultLayer();
        for (const FaultRule& r : c.rules) {
            AddFault(r);
        }
        QueueWindow window;
        StartScan(window.hwnd);
        EXPECT_TRUE(window.Messages().empty());
        ASSERT_EQ(sink_.Entries().size(), 1u);
        EXPECT_TRUE(sink_.Entries()[0].posted);
        EXPECT_EQ(sink_.Entries()[0].text, Text(c.code));
        std::vector<RequestRecord> r = RecordedRequests();
        ASSERT_FALSE(r.empty());
        // The last request has to be the unlock, even in the case where the open was made to fail:
        // a scan that gives up early must still release the door.
        EXPECT_EQ(r.back().kind, DeviceRequestKind::LockDoor);
        EXPECT_EQ(r.back().sector, 0u);  // unlocked
    }
}

// An image that cannot be opened is a file the user named: the status line names it and why,
// after the layer's own "no disc" text; once it is whole again, nothing is left of the reason.
TEST_F(Scan, ImageThatCannotBeOpenedIsNamedWithItsReason) {
    const std::string cue = MakeDisc("a", "--tracks 3 --sectors 300");
    const std::string bin = dir_ + "/a.bin";
    // Keeps the undamaged bytes in memory, because two cases cut the BIN and one removes it; the
    // end of the loop body writes them back.
    const std::string whole = testfiles::ReadFile(bin);
    // The damage is held as a function so that it happens when its case runs, not while the table
    // is built. The lambdas capture the paths and the saved bytes by reference.
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* reason;
    } cases[] = {
        {"image gone", [&] { std::filesystem::rename(cue, cue + ".away"); },
         "No such file or directory"},
        {"BIN gone", [&] { std::filesystem::remove(bin); }, "No such file or directory"},
        {"BIN cut inside a sector", [&] { testfiles::WriteFile(bin, whole.substr(0, 100000)); },
         "not multiple of blocksize"},
        {"BIN shorter than the cue sheet",
         [&] { testfiles::WriteFile(bin, whole.substr(0, 500 * kAudioSectorBytes)); },
         "the image is shorter than its cue sheet says"},
    };
    ASSERT_EQ(UseDrives({cue}), CDU_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        sink_.Clear();
        QueueWindow window;
        StartScan(window.hwnd);
        EXPECT_TRUE(window.Messages().empty());
        ASSERT_EQ(sink_.Entries().size(), 1u);
        const std::string text = sink_.Entries()[0].text;
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the text begins with this prefix.
        EXPECT_EQ(text.rfind(Text(CDU_NO_DISC) + " (" + cue + ": ", 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        // Only the first case moves the cue sheet away, hence the test for the renamed file. The
        // repair has to be complete before the next case, which expects to damage a whole image.
        if (std::filesystem::exists(cue + ".away"))
            std::filesystem::rename(cue + ".away", cue);
        testfiles::WriteFile(bin, whole);
        EXPECT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
        // The successful read just above is what has to clear the reason kept from the failed
        // scan.
        EXPECT_EQ(CduOpenFailureReason(), "");
    }
}

// Here the disc opens and reads without an error, yet there is nothing to list: the scan reports
// the missing audio as a status text, posts no message and still unlocks the door.
TEST_F(Scan, DataOnlyDiscPostsNoList) {
    ASSERT_EQ(UseDrives({MakeDisc("d", "--data-only")}), CDU_OK);
    QueueWindow window;
    StartScan(window.hwnd);
    EXPECT_TRUE(window.Messages().empty());
    ASSERT_EQ(sink_.Entries().size(), 1u);
    EXPECT_EQ(sink_.Entries()[0].text, Text(CDU_NO_AUDIO));
    ExpectUnlocked(0);
}

TEST_F(Scan, DriveOutOfRangeAndNoDrives) {
    ASSERT_EQ(UseDrives({MakeDisc("a", "--sectors 80"), MakeDisc("b", "--sectors 80")}), CDU_OK);
    // With two drives the valid indexes are 0 and 1, so 2 is the first one out of range. The
    // setting stays at 2 for the rest of the test.
    ChooseDrive(2);
    {
        QueueWindow window;
        StartScan(window.hwnd);
        EXPECT_TRUE(window.Messages().empty());
        ASSERT_EQ(sink_.Entries().size(), 1u);
        EXPECT_EQ(sink_.Entries()[0].text, Text(CDU_INVALID_DISK));
    }
    // With one drive the setting does not count.
    ASSERT_EQ(UseDrives({MakeDisc("c", "--sectors 80")}), CDU_OK);
    sink_.Clear();
    {
        QueueWindow window;
        StartScan(window.hwnd);
        ASSERT_EQ(window.Messages().size(), 1u);
        EXPECT_EQ(window.Messages()[0].mp2, 0u);
    }
    ASSERT_EQ(UseDrives({}), CDU_OK);
    {
        QueueWindow window;
        StartScan(window.hwnd);
        EXPECT_TRUE(window.Messages().empty());
        // The sink was not cleared after the one-drive scan, so a count of two also shows that the
        // successful scan added no text.
        ASSERT_EQ(sink_.Entries().size(), 2u);
        EXPECT_FALSE(sink_.Entries()[0].posted);  // red, in the calling thread
        EXPECT_EQ(sink_.Entries()[0].rgb, kStatusRed);
        EXPECT_EQ(sink_.Entries()[0].text, Text(CDU_NO_DEVICE));
        EXPECT_EQ(sink_.Entries()[1].text, Text(CDU_INVALID_DISK));
    }
}

TEST_F(Scan, PlayFindsTheDiscOfTheScansDrive) {
    ASSERT_EQ(UseDrives({MakeDisc("a", "--sectors 80"), MakeDisc("b", "--sectors 80")}), CDU_OK);
    ChooseDrive(1);
    // With two drives present the setting decides, so the scan's drive is 1.
    EXPECT_EQ(ScanDrive(), 1u);
    // One drive left and a setting that names a second one: the scan reads the one drive, and
    // a play of its list must go there too, not to the drive the setting names.
    ASSERT_EQ(UseDrives({MakeDisc("c", "--sectors 80")}), CDU_OK);
    QueueWindow window;
    StartScan(window.hwnd);
    ASSERT_EQ(window.Messages().size(), 1u);
    EXPECT_EQ(ScanDrive(), 0u);
    // The raw setting still says 1, but the table of contents held is the one read from drive 0,
    // so a play addressed by the setting is refused.
    EXPECT_EQ(_CduPlayTrack(static_cast<std::uint32_t>(QueryDriveIndex(kProfileName)), 0),
              CDU_NO_TOC);
    // It reaches the player, which finds no sound server in the tests.
    EXPECT_EQ(_CduPlayTrack(ScanDrive(), 0), CDU_NO_SOUND);
}

TEST_F(Scan, ListForAWindowThatIsGoneIsReleased) {
    ASSERT_EQ(UseDrives({MakeDisc("a", "--tracks 5 --sectors 80")}), CDU_OK);
    // Only the handle value outlives the inner scope; the window behind it is destroyed before the
    // scan starts.
    Hwnd gone = 0;
    {
        QueueWindow window;
        gone = window.hwnd;
    }
    StartScan(gone);  // the leak check of the sanitizer build sees a block left behind
    EXPECT_TRUE(sink_.Entries().empty());
}

using ReadError = CdTest;

TEST_F(ReadError, BoxAndStatusTextForEachDeviceCode) {
    ScriptedPrompt prompt;
    StatusCapture sink;
    struct Case {
        std::uint32_t code;
        const char* description;
    } cases[] = {
        {2, "Device not ready:  The drive is not ready, or the controller  does not respond."},
        {3, "Unknown command:  The drive does not support this request."},
        {8,
         "Sector not found:  The requested sector is not on the disc.\nData address cannot be "
         "found\nor if the minutes/seconds/frame address cannot be found."},
        {16, "Uncertain media."},
        {19, "Unsupported parameter:\nThe addressing mode is out of range\n or not supported"},
        {20, "Device already in use."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Both captures are emptied for each code, so the counts of one below belong to this
        // report alone.
        prompt.Clear();
        sink.Clear();
        // The 77 is an arbitrary window handle that has to come back as the owner of the box.
        ReportReadError(77, c.code, "HL-DT-ST DVDRAM GH24NSD1 LG00");
        ASSERT_EQ(prompt.Boxes().size(), 1u);
        const MessageBoxRequest box = prompt.Boxes()[0];
        EXPECT_EQ(box.owner, 77u);
        EXPECT_EQ(box.caption, "Fatal Error");
        EXPECT_EQ(box.text, std::string("Fatal error on your CD-ROM (HL-DT-ST DVDRAM GH24NSD1 "
                                        "LG00)\nDescription\n") +
                                c.description);
        EXPECT_EQ(box.style, MB_OK | MB_ERROR | MB_MOVEABLE);
        ASSERT_EQ(sink.Entries().size(), 1u);
        EXPECT_EQ(sink.Entries()[0].text,
                  "Fatal error. Drive HL-DT-ST DVDRAM GH24NSD1 LG00 can not grabs the sectors");
    }
    // Another code: no box, the status text still.
    prompt.Clear();
    sink.Clear();
    // A null drive description is accepted and printed as nothing, which leaves two spaces after
    // "Drive" in the status text.
    ReportReadError(77, 1, nullptr);
    EXPECT_TRUE(prompt.Boxes().empty());
    ASSERT_EQ(sink.Entries().size(), 1u);
    EXPECT_EQ(sink.Entries()[0].text, "Fatal error. Drive  can not grabs the sectors");
    // No description: empty parentheses.
    ReportReadError(77, 8, "");
    // The report with code 1 added no box, so the single box counted here comes from the call with
    // the empty description.
    ASSERT_EQ(prompt.Boxes().size(), 1u);
    EXPECT_EQ(prompt.Boxes()[0].text.rfind("Fatal error on your CD-ROM ()\nDescription\n", 0), 0u);
    // A code without a description yields null, not an empty string.
    EXPECT_EQ(DeviceErrorDescription(13), nullptr);
}

}  // namespace
