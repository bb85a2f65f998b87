// The drive list built from QUILLET_CDROM, the drive queries, preparing and releasing a drive,
// playing a track, and the quillet-cdinfo tool over them.
#include <cstring>

#include "cdtest.h"
#include "settings/profile.h"

namespace {

using cdtest::CdTest;

using DriveList = CdTest;

// Runs the drive layer on generated disc images, from building the list to the command line tool
// that prints it. MakeDisc writes an image, and UseDrives puts the paths into QUILLET_CDROM and
// starts the layer; drives and tracks are then addressed by index from 0. The preparing and
// playing tests switch on the fault layer after that, to read back the requests a call issued or
// to make chosen ones fail. Playing needs _CduReadTOC first. The tool runs as a process of its own
// and finds its drives through the environment and its chosen drive through the settings file.
TEST_F(DriveList, EntriesInTheOrderOfTheVariable) {
    std::string a = MakeDisc("a", "--sectors 80");
    std::string b = MakeDisc("b", "--sectors 80");
    // Empty entries are skipped; a path that does not exist is still a drive.
    ::setenv("QUILLET_CDROM", (b + "::" + a + ":" + dir_ + "/gone.cue:").c_str(), 1);
    ASSERT_EQ(_CduInit(), CDU_OK);
    std::uint32_t count = 0;
    // The first argument works both ways: without a buffer it receives the number of drives, with
    // one it selects the drive to name.
    ASSERT_EQ(_CduGetCDROMName(&count, nullptr, 0), CDU_OK);
    ASSERT_EQ(count, 3u);
    const std::string expected[] = {b, a, dir_ + "/gone.cue"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        char name[512];
        std::uint32_t index = i;
        ASSERT_EQ(_CduGetCDROMName(&index, name, sizeof name), CDU_OK);
        EXPECT_EQ(name, expected[i]);
        CdDrive entry;
        ASSERT_EQ(_CduGetCDROM(i, &entry), CDU_OK);
        EXPECT_EQ(entry.name, expected[i]);
    }
    std::uint32_t index = 3;
    char name[16];
    EXPECT_EQ(_CduGetCDROMName(&index, name, sizeof name), CDU_INVALID_DISK);
    CdDrive entry;
    EXPECT_EQ(_CduGetCDROM(3, &entry), CDU_INVALID_DISK);
    // A name longer than the buffer is cut, never overrun.
    index = 0;
    ASSERT_EQ(_CduGetCDROMName(&index, name, sizeof name), CDU_OK);
    // A buffer of 16 holds 15 characters of the path and the terminator.
    EXPECT_EQ(std::string(name), b.substr(0, sizeof name - 1));
}

TEST_F(DriveList, ImageDescriptionAndStatus) {
    ASSERT_EQ(UseDrives({MakeDisc("a", "--sectors 80"), dir_ + "/gone.cue"}), CDU_OK);
    std::uint32_t length = 0;
    ASSERT_EQ(_CduGetCDROMDesc(0, nullptr, &length), CDU_OK);
    // The reported length leaves out the terminator, so the buffer needs one byte more.
    std::vector<char> text(length + 1, 'x');
    ASSERT_EQ(_CduGetCDROMDesc(0, text.data(), &length), CDU_OK);
    EXPECT_STREQ(text.data(), "libcdio CDRWIN 2.1.");
    // Less room than the description: cut to the room, the byte after it untouched.
    std::vector<char> small(10, 'x');
    // The room is also counted without the terminator: 7 gives seven characters, the terminator
    // goes to small[7], and small[8] must keep its filler.
    length = 7;
    ASSERT_EQ(_CduGetCDROMDesc(0, small.data(), &length), CDU_OK);
    EXPECT_STREQ(small.data(), "libcdio");
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(small[8], 'x');
    EXPECT_EQ(_CduGetCDROMDesc(0, text.data(), nullptr), CDU_INTERNAL);
    EXPECT_EQ(_CduGetCDROMDesc(2, nullptr, &length), CDU_INVALID_DISK);
    // A drive whose image is gone still answers, with an empty description instead of an error.
    ASSERT_EQ(_CduGetCDROMDesc(1, nullptr, &length), CDU_OK);
    EXPECT_EQ(length, 0u);

    CdDrive entry;
    ASSERT_EQ(_CduGetCDROM(0, &entry), CDU_OK);
    EXPECT_EQ(entry.statusValid, 1u);
    ASSERT_EQ(_CduGetCDROM(1, &entry), CDU_OK);
    EXPECT_EQ(entry.statusValid, 0u);

    std::uint32_t status = 0;
    ASSERT_EQ(_CduGetCDROMStatus(0, &status), CDU_OK);
    EXPECT_EQ(status, CDS_DOOR_UNLOCKED | CDS_RAW_READ | CDS_RED_BOOK | CDS_CDDA);
    EXPECT_EQ(_CduGetCDROMStatus(0, nullptr), CDU_INTERNAL);
    ASSERT_EQ(_CduLockCDROM(0), CDU_OK);
    ASSERT_EQ(_CduGetCDROMStatus(0, &status), CDU_OK);
    EXPECT_EQ(status & CDS_DOOR_UNLOCKED, 0u);
    // The lock must show in the drive's list entry as well as in the status query.
    ASSERT_EQ(_CduGetCDROM(0, &entry), CDU_OK);
    EXPECT_EQ(entry.status & CDS_DOOR_UNLOCKED, 0u);
    ASSERT_EQ(_CduUnlockCDROM(0), CDU_OK);
    ASSERT_EQ(_CduGetCDROMStatus(0, &status), CDU_OK);
    EXPECT_EQ(status & CDS_DOOR_UNLOCKED, CDS_DOOR_UNLOCKED);
}

TEST_F(DriveList, NoDrivesAtAll) {
    ASSERT_EQ(UseDrives({}), CDU_OK);
    // Starts at 99 so that the 0 below proves the count is written even though the call fails.
    std::uint32_t count = 99;
    EXPECT_EQ(_CduGetCDROMName(&count, nullptr, 0), CDU_NO_DEVICE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(_CduReadTOC(0, nullptr), CDU_INVALID_DISK);
    EXPECT_EQ(_CduLockCDROM(0), CDU_INVALID_DISK);
}

using Preparing = CdTest;

TEST_F(Preparing, LockClosesTheTrayLocksAndReadsTheStatus) {
    ASSERT_EQ(UseDrives({MakeDisc("a", "--sectors 80")}), CDU_OK);
    // Switched on after UseDrives, because the expected list begins with the first request of the
    // lock itself.
    EnableFaultLayer(true);
    ASSERT_EQ(_CduLockCDROM(0), CDU_OK);
    ASSERT_EQ(_CduUnlockCDROM(0), CDU_OK);
    std::vector<std::string> kinds;
    for (const RequestRecord& r : RecordedRequests()) {
        // For a lockdoor request the sector field carries the wanted state: 1 from _CduLockCDROM,
        // 0 from _CduUnlockCDROM.
        kinds.push_back(std::string(DeviceRequestName(r.kind)) + ":" + std::to_string(r.sector) +
                        "=" + std::to_string(r.result));
    }
    // An image has no tray (no spin-up wait follows).
    EXPECT_EQ(kinds, (std::vector<std::string>{"closetray:0=3", "open:0=0", "lockdoor:1=0",
                                               "status:0=0", "open:0=0", "lockdoor:0=0"}));
}

TEST_F(Preparing, FailuresOfThePreparation) {
    ASSERT_EQ(UseDrives({MakeDisc("a", "--sectors 80")}), CDU_OK);
    EnableFaultLayer(true);
    // A failing lock request or status request is not the caller's concern.
    AddFault({DeviceRequestKind::LockDoor, 0, kAnySector, 1, 2, ""});
    AddFault({DeviceRequestKind::Status, 0, kAnySector, 1, 1, ""});
    EXPECT_EQ(_CduLockCDROM(0), CDU_OK);
    EXPECT_EQ(_CduUnlockCDROM(0), CDU_OK);
    // A count of 0 keeps the rule in force, so the three calls that follow all fail to open the
    // drive.
    AddFault({DeviceRequestKind::Open, 0, kAnySector, 1, 0, ""});
    EXPECT_EQ(_CduLockCDROM(0), CDU_NO_DISC);
    EXPECT_EQ(_CduUnlockCDROM(0), CDU_NO_DISC);
    // Starts at 5 to show that a failed query sets the status to 0 and does not leave the old
    // value.
    std::uint32_t status = 5;
    EXPECT_EQ(_CduGetCDROMStatus(0, &status), CDU_NO_DISC);
    EXPECT_EQ(status, 0u);
}

// The eject after a run: a disc image has no tray to open, and every refusal says why in words.
TEST_F(Preparing, EjectOfAnImageOrADriveThatRefusesSaysWhy) {
    ASSERT_EQ(UseDrives({MakeDisc("a", "--sectors 80"), dir_ + "/gone.cue"}), CDU_OK);
    EnableFaultLayer(true);
    const struct {
        const char* what;
        std::uint32_t drive;
        std::uint32_t fault;  // the eject request fails with it; 0 for none
        std::uint32_t result;
        const char* reason;
    } cases[] = {
        {"an image", 0, 0, DEV_UNKNOWN_COMMAND, "it is a disc image, which has no tray"},
        {"a missing image", 1, 0, DEV_UNKNOWN_COMMAND, "it is a disc image, which has no tray"},
        {"a refusal", 0, 2, 2, "the request failed with code 2"},
        {"no such drive", 2, 0, CDU_INVALID_DISK, "it is not in the drive list"},
    };
    for (const auto& c : cases) {
        ResetFaultLayer();
        EnableFaultLayer(true);
        if (c.fault != 0)
            AddFault({DeviceRequestKind::Eject, 0, kAnySector, c.fault, 0, ""});
        std::string reason;
        EXPECT_EQ(_CduEjectDisc(c.drive, &reason), c.result) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
    // The request is recorded under its name, as QUILLET_FAULTS names it.
    ResetFaultLayer();
    EnableFaultLayer(true);
    EXPECT_EQ(_CduEjectDisc(0), DEV_UNKNOWN_COMMAND);
    ASSERT_EQ(RecordedRequests().size(), 1u);
    EXPECT_STREQ(DeviceRequestName(RecordedRequests()[0].kind), "eject");
    _CduTerm();
    EXPECT_EQ(_CduEjectDisc(0), CDU_NOT_INITIALIZED);
}

using Playing = CdTest;

TEST_F(Playing, DrivesWithoutOrRefusingAudioPlayArePlayedByTheLayer) {
    ASSERT_EQ(UseDrives({MakeDisc("a", "--tracks 3 --sectors 80")}), CDU_OK);
    EXPECT_EQ(_CduPlayTrack(0, 0), CDU_NO_TOC);
    ASSERT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
    EnableFaultLayer(true);
    // An image has no audio play of its own ("unsupported"): the layer opens the drive again
    // to play the samples itself, through a sound output this test does not have.
    EXPECT_EQ(_CduPlayTrack(0, 1), CDU_NO_SOUND);
    std::vector<RequestRecord> r = RecordedRequests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1].kind, DeviceRequestKind::StopAudio);
    EXPECT_EQ(r[1].result, 0u);
    EXPECT_EQ(r[2].kind, DeviceRequestKind::PlayAudio);
    EXPECT_EQ(r[2].sector, 230u);  // track 2: frames 230 to 310
    EXPECT_EQ(r[2].count, 80u);
    EXPECT_EQ(r[2].result, DEV_UNKNOWN_COMMAND);
    EXPECT_EQ(r[3].kind, DeviceRequestKind::Open);
    ClearRecordedRequests();
    // A drive that refuses the play (answers 13) is played by the layer too, whatever the stop
    // said; a drive that is not ready for it is in use.
    AddFault({DeviceRequestKind::PlayAudio, 0, kAnySector, 13, 1, ""});
    EXPECT_EQ(_CduPlayTrack(0, 0), CDU_NO_SOUND);
    AddFault({DeviceRequestKind::StopAudio, 0, kAnySector, 13, 1, ""});
    AddFault({DeviceRequestKind::PlayAudio, 0, kAnySector, 13, 1, ""});
    EXPECT_EQ(_CduPlayTrack(0, 0), CDU_NO_SOUND);
    // Only the not-ready answer is passed on as CDU_IN_USE; the refusal with 13 above led to the
    // layer's own playing.
    AddFault({DeviceRequestKind::PlayAudio, 0, kAnySector, DEV_NOT_READY, 1, ""});
    EXPECT_EQ(_CduPlayTrack(0, 0), CDU_IN_USE);
    AddFault({DeviceRequestKind::Open, 0, kAnySector, 1, 1, ""});
    EXPECT_EQ(_CduPlayTrack(0, 0), CDU_NO_DISC);
    // The list has only drive 0. Playing on a missing drive reports the missing table of contents,
    // where _CduReadTOC reports CDU_INVALID_DISK.
    EXPECT_EQ(_CduPlayTrack(1, 0), CDU_NO_TOC);
}

using CdInfoTool = CdTest;

TEST_F(CdInfoTool, PrintsDrivesTableAndIdentity) {
    std::string cue = MakeDisc("sample", "--tracks 3 --seconds 2 --data-track");
    ASSERT_EQ(UseDrives({cue}), CDU_OK);
    // Read in this process to get the id and the query line that the tool must print for the same
    // image.
    ASSERT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
    DiscInfo disc;
    ASSERT_EQ(_CduGetDiscInfo(0, &disc), CDU_OK);
    char id[16];
    std::snprintf(id, sizeof id, "%08x", disc.discId);

    int status = 0;
    std::string out =
        testsupport::RunCommand("QUILLET_CDROM=" + testsupport::ShellQuote(cue) + " " +
                                    testsupport::ShellQuote(QUILLET_CDINFO) + " 2>&1",
                                &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("0  " + cue + "  \"libcdio CDRWIN 2.1.\"  status 0x40000206"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Kind: 2"), std::string::npos) << out;
    EXPECT_NE(out.find("Disc id: " + std::string(id) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Query line: " + disc.queryLine), std::string::npos) << out;
    EXPECT_EQ(out.find("WARN"), std::string::npos) << out;
    EXPECT_NE(out.find("      4  00:10:00  0x40"), std::string::npos) << out;
}

TEST_F(CdInfoTool, ConfiguredDriveAndItsFailure) {
    std::string good = MakeDisc("good", "--tracks 2 --sectors 80");
    std::string data = MakeDisc("data", "--data-only");
    // The settings file is created in the test's own directory, which is current, and the tool
    // started from there picks it up.
    HINI ini = OpenSettings(kProfileName);
    ASSERT_NE(ini, 0u);
    // Index 1 selects the second entry, the disc without audio; the good disc comes first, so a
    // tool that ignored the setting would succeed.
    std::int32_t drive = 1;
    ASSERT_TRUE(WriteSetting(ini, "General", "CD-ROM", &drive, sizeof drive));
    CloseSettings(ini);
    int status = 0;
    const std::string command = "QUILLET_CDROM=" + testsupport::ShellQuote(good + ":" + data) +
                                " " + testsupport::ShellQuote(QUILLET_CDINFO);
    std::string out = testsupport::RunCommand(command + " 2>err.txt", &status);
    // The listing is still printed when the chosen disc fails, and only the exit status and
    // standard error tell of it.
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("Disc in drive 1:"), std::string::npos) << out;
    // The listing on standard output, the reason on standard error.
    EXPECT_EQ(out.find(Text(CDU_NO_AUDIO)), std::string::npos) << out;
    // Comparing the whole file also shows that nothing else was written to standard error.
    EXPECT_EQ(cdtest::ReadFile("err.txt"), "quillet-cdinfo: 304: " + Text(CDU_NO_AUDIO) + "\n");
}

}  // namespace
