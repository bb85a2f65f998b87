/*
 * Grabs tracks of generated discs through the fixture and compares what comes out with the disc's
 * BIN bytes, the device requests the fault layer recorded, the status texts and the message boxes.
 * Each grab test makes its disc first and switches the fault layer on before the grab whose
 * requests it counts. The failure tests plant a fault rule, or act from inside a progress report,
 * and then check both what is kept on disk and how the user is told. Text parsing and thread
 * priorities are tested without a disc.
 */
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "grab/priority.h"
#include "grab/runsettings.h"
#include "grab/wavfile.h"
#include "tests/grab/grab_fixture.h"

namespace {

// The sector count is passed apart from the data so that an empty pcm gives the bare header, which
// the partial-file check needs.
std::string Wav(const std::string& pcm, std::uint32_t sectors) {
    auto h = BuildWavHeader(sectors);
    return std::string(reinterpret_cast<const char*>(h.data()), h.size()) + pcm;
}

// Bursts read for a track: (first sector, count) of every read-long request.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Reads(const std::vector<RequestRecord>& rs) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const RequestRecord& r : rs)
        out.emplace_back(r.sector, r.count);
    return out;
}

TEST_F(GrabTest, WavAndRawAreTheTrackSectorsByteForByte) {
    const std::string bin = UseDisc("--lengths 100,130,77");
    // A burst of 27 divides none of the three lengths, so each track ends in a short burst: 100 =
    // 3 x 27 + 19, 130 = 4 x 27 + 22, 77 = 2 x 27 + 23.
    SetInt(SettingId::AdvancedSecBurst, 27);
    EnableFaultLayer(true);
    using Bursts = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    const struct {
        std::uint32_t track;
        Bursts bursts;
    } cases[] = {
        {0, {{0, 27}, {27, 27}, {54, 27}, {81, 19}}},
        {1, {{100, 27}, {127, 27}, {154, 27}, {181, 27}, {208, 22}}},
        // The last track: the final burst stops at the lead-out (sector 307).
        {2, {{230, 27}, {257, 27}, {284, 23}}},
    };
    for (const auto& c : cases) {
        const std::string pcm = TrackBytes(bin, c.track);
        const std::uint32_t sectors = static_cast<std::uint32_t>(pcm.size() / kAudioSectorBytes);
        // Drops the requests of earlier grabs, so the burst list below is that of this WAV grab
        // alone.
        ClearRecordedRequests();
        bool complete = false;
        ASSERT_EQ(Grab(c.track, kGrabWav, "track", 0, nullptr, nullptr, nullptr, &complete), 0);
        EXPECT_TRUE(complete);
        EXPECT_EQ(Reads(Requests(DeviceRequestKind::ReadLong)), c.bursts) << c.track;
        EXPECT_TRUE(DoorUnlocked());
        EXPECT_EQ(ReadFile(out_ + "/track.WAV"), Wav(pcm, sectors)) << c.track;
        ASSERT_EQ(Grab(c.track, kGrabRaw, "track"), 0);
        EXPECT_EQ(ReadFile(out_ + "/track.RAW"), pcm) << c.track;
        // Real readers agree.
        EXPECT_EQ(
            testsupport::RunCommand("soxi -s " + testsupport::ShellQuote(out_ + "/track.WAV")),
            std::to_string(sectors * 588) + "\n");
        int status = 0;
        // A RAW file has no header, so sox must be told the sample format; its stat report goes to
        // stderr, hence the redirection.
        std::string stat = testsupport::RunCommand(
            "sox -t raw -r 44100 -e signed -b 16 -c 2 " +
                testsupport::ShellQuote(out_ + "/track.RAW") + " -n stat 2>&1",
            &status);
        EXPECT_EQ(status, 0);
        const std::size_t at = stat.find("Samples read:");
        ASSERT_NE(at, std::string::npos) << stat;
        // soxi counts samples per channel, 588 to a sector, while stat counts both channels, 1176
        // to a sector: 100 sectors give 58800 and 117600. The 13 skips the label "Samples read:".
        EXPECT_EQ(std::stoul(stat.substr(at + 13)), sectors * 1176ul) << stat;
        // The next case writes the same names; a file left here would bring up the overwrite box,
        // and the test ends by checking that no box was shown.
        std::remove((out_ + "/track.WAV").c_str());
        std::remove((out_ + "/track.RAW").c_str());
    }
    EXPECT_TRUE(prompt_.Boxes().empty());
}

// The BIN still begins at frame 150, so the first track's data lies 32 sectors into it (182 -
// 150). A grab that took the track's start for the BIN's start would return the wrong bytes.
TEST_F(GrabTest, DiscWhoseFirstTrackStartsAtFrame182) {
    const std::string bin = UseDisc("--lengths 100,50 --first-frame 182");
    DiscInfo disc;
    ASSERT_EQ(_CduGetDiscInfo(0, &disc), 0u);
    ASSERT_EQ(disc.origin, 182u);
    for (std::uint32_t track : {0u, 1u}) {
        ASSERT_EQ(Grab(track, kGrabRaw, "t"), 0);
        EXPECT_EQ(ReadFile(out_ + "/t.RAW"), TrackBytes(bin, track)) << track;
        std::remove((out_ + "/t.RAW").c_str());
    }
}

// The leading number counts: blanks before it and text after it are ignored. Text without a number
// and negative numbers give 0, and a number too large stops at 0xFFFF.
TEST(GrabSettings, BitrateText) {
    EXPECT_EQ(GrabBitrateOf("128"), 128u);
    EXPECT_EQ(GrabBitrateOf("VBR"), 0u);
    EXPECT_EQ(GrabBitrateOf(""), 0u);
    EXPECT_EQ(GrabBitrateOf("320k"), 320u);
    EXPECT_EQ(GrabBitrateOf(" 192"), 192u);
    EXPECT_EQ(GrabBitrateOf("-64"), 0u);
    EXPECT_EQ(GrabBitrateOf("99999999999"), 0xFFFFu);
}

TEST_F(GrabTest, RetriesWaitsAndSeeksAfterSectorNotFound) {
    UseDisc("--lengths 100 --first-frame 182");
    SetInt(SettingId::AdvancedSecBurst, 27);
    EnableFaultLayer(true);
    const struct {
        // secRetry is the total number of reads, not the number of extra ones: 3 gives three
        // reads, and 0 still gives one. With retries allowed, a wait follows every failed read,
        // the last included, so 3 also gives three waits.
        std::int32_t secRetry, spinDelay;
        std::uint32_t code;
        std::size_t reads;  // of the failing burst
        std::size_t waits;
    } cases[] = {
        {3, 500, 8, 3, 3},
        {0, 500, 8, 1, 0},
        {20, 500, 2, 1, 0},  // not "sector not found": no retry
        {1, 0, 8, 1, 1},
    };
    for (const auto& c : cases) {
        SetInt(SettingId::AdvancedSecRetry, c.secRetry);
        SetInt(SettingId::AdvancedSpinDelay, c.spinDelay);
        // The counts below are exact, so each case must start without the previous rule and
        // records. The empty sleep hook is set again after the reset so that a 500 ms delay is
        // recorded but not slept.
        ResetFaultLayer();
        SetSleepHook([](std::uint32_t) {});
        EnableFaultLayer(true);
        FaultRule rule;
        rule.kind = DeviceRequestKind::ReadLong;
        rule.firstSector = rule.lastSector = 60;  // inside the third burst
        rule.code = c.code;
        AddFault(rule);
        status_.Clear();
        // Boxes add up over the cases, so the new one is counted from here.
        const std::size_t boxesBefore = prompt_.Boxes().size();
        // Starts as true so that the grab itself has to clear it; the return value stays 0 for a
        // track that started but broke off.
        bool complete = true;
        ASSERT_EQ(Grab(0, kGrabWav, "t", 0, nullptr, nullptr, nullptr, &complete), 0);
        EXPECT_FALSE(complete);

        auto reads = Requests(DeviceRequestKind::ReadLong);
        // The bursts at 0 and 27 succeed, then come the tries of the third: with secRetry 3 that
        // makes five reads.
        ASSERT_EQ(reads.size(), 2 + c.reads) << c.secRetry;
        // A retry repeats the whole burst from 54, not just the bad sector 60. Sectors are counted
        // from the disc's origin, so the first frame of 182 does not shift them.
        for (std::size_t i = 2; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].sector, 54u);
            EXPECT_EQ(reads[i].result, c.code);
        }
        auto waits = Requests(DeviceRequestKind::Wait);
        auto seeks = Requests(DeviceRequestKind::Seek);
        // Each wait is paired with one seek, and a delay of 0 still makes both requests.
        EXPECT_EQ(waits.size(), c.waits) << c.secRetry;
        EXPECT_EQ(seeks.size(), c.waits) << c.secRetry;
        for (const auto& w : waits)
            EXPECT_EQ(w.count, static_cast<std::uint32_t>(c.spinDelay));
        for (const auto& s : seeks)
            EXPECT_EQ(s.sector, 182u);  // the origin's number spins the drive up

        auto boxes = prompt_.Boxes();
        ASSERT_EQ(boxes.size(), boxesBefore + 1);
        const MessageBoxRequest& box = boxes.back();
        EXPECT_EQ(box.owner, kOwner);
        EXPECT_EQ(box.caption, "Fatal Error");
        CdDrive entry;
        ASSERT_EQ(_CduGetCDROM(0, &entry), 0u);
        EXPECT_EQ(box.text, "Fatal error on your CD-ROM (" + entry.description + ")\n" +
                                "Description\n" + DeviceErrorDescription(c.code));
        const std::string partial = out_ + "/t.partial.WAV";
        EXPECT_EQ(status_.Texts(),
                  (std::vector<std::string>{
                      "Fatal error. Drive " + entry.description + " can not grabs the sectors",
                      "Track 1 was not written completely: 54 of 100 sectors kept in " + partial}));
        // What was read before the failing burst stays, under the partial name, and its header
        // announces just that.
        EXPECT_EQ(OutputNames(), std::vector<std::string>{"t.partial.WAV"});
        std::string file = ReadFile(partial);
        // The failing burst adds nothing: 44 + 54 x 2352 = 127052 bytes.
        EXPECT_EQ(file.size(), 44u + 54 * kAudioSectorBytes);
        EXPECT_EQ(file.substr(0, 44), Wav("", 54));
        EXPECT_TRUE(DoorUnlocked());
        std::remove(partial.c_str());
    }
}

// Shared between the tests and the progress functions, which receive only the window and the
// progress. Each test that uses them must reset them first.
std::atomic<bool> g_cancel{false};
int g_progressCalls = 0;
// Progress is reported before each burst, so the second report comes with 27 sectors done. The
// burst that follows is still read and written, which leaves 54 sectors.
void CancelOnSecondBurst(Hwnd, const GrabProgress&) {
    if (++g_progressCalls == 2)
        g_cancel.store(true);
}

TEST_F(GrabTest, CancelKeepsTheBurstInProgress) {
    const std::string bin = UseDisc("--lengths 100");
    SetInt(SettingId::AdvancedSecBurst, 27);
    EnableFaultLayer(true);
    g_cancel = false;
    g_progressCalls = 0;
    bool complete = true;
    ASSERT_EQ(Grab(0, kGrabRaw, "t", 0, nullptr, &g_cancel, CancelOnSecondBurst, &complete), 0);
    EXPECT_FALSE(complete);
    EXPECT_EQ(Requests(DeviceRequestKind::ReadLong).size(), 2u);
    EXPECT_EQ(OutputNames(), std::vector<std::string>{"t.partial.RAW"});
    EXPECT_EQ(ReadFile(out_ + "/t.partial.RAW"),
              TrackBytes(bin, 0).substr(0, 54 * kAudioSectorBytes));
    EXPECT_EQ(g_progressCalls, 3);  // two bursts and the end
    EXPECT_TRUE(DoorUnlocked());
}

// The directory the second progress report removes the track's file from.
std::string g_removeIn;
// Empties the directory instead of naming a file, because the track is written under a temporary
// name until it ends.
void RemoveFileOnSecondBurst(Hwnd, const GrabProgress&) {
    if (++g_progressCalls == 2)
        for (const auto& e : std::filesystem::directory_iterator(g_removeIn))
            std::filesystem::remove(e.path());
}

// A file removed while it is written holds nothing anyone can find: the track ends as a write
// failure at the next burst, no file is kept under any name, and the status line says why.
TEST_F(GrabTest, FileRemovedWhileWrittenIsAFailure) {
    UseDisc("--lengths 100");
    SetInt(SettingId::AdvancedSecBurst, 27);
    EnableFaultLayer(true);
    g_progressCalls = 0;
    g_removeIn = out_;
    bool complete = true;
    TrackReport report;
    ASSERT_EQ(
        Grab(0, kGrabWav, "t", 0, nullptr, nullptr, RemoveFileOnSecondBurst, &complete, &report),
        0);
    EXPECT_FALSE(complete);
    // The verdict sets this apart from a cancelled or partly read track, which would leave a
    // .partial file.
    EXPECT_EQ(report.verdict, TrackVerdict::WriteFailed);
    EXPECT_FALSE(OutputIsPartial(report));
    EXPECT_EQ(Requests(DeviceRequestKind::ReadLong).size(), 2u);  // nothing read for nothing
    EXPECT_EQ(OutputNames(), std::vector<std::string>{});
    EXPECT_EQ(status_.Last(),
              "Can not write file " + out_ + "/t.WAV (it was removed while it was written)");
    EXPECT_TRUE(DoorUnlocked());
}

TEST_F(GrabTest, OverwriteYesReplacesNoKeepsTheFile) {
    const std::string bin = UseDisc("--lengths 40");
    EnableFaultLayer(true);
    const std::string path = out_ + "/t.RAW";
    // Longer than the 40 sectors that replace it (94080 bytes), so a file overwritten without
    // being cut short would show old bytes at its end.
    const std::string old(200000, 'o');

    cdtest::WriteFile(path, old);
    prompt_.Answer(MBID_NO);
    EXPECT_EQ(Grab(0, kGrabRaw, "t"), -1);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(status_.Last(), "File " + path + " exist. User canceled acction");
    // The question comes before the first read but after the door was locked, so declining has to
    // unlock it again.
    EXPECT_TRUE(Requests(DeviceRequestKind::ReadLong).empty());
    EXPECT_TRUE(DoorUnlocked());
    ASSERT_EQ(prompt_.Boxes().size(), 1u);
    const MessageBoxRequest box = prompt_.Boxes()[0];
    EXPECT_EQ(box.text, "File " + path + " exist, Overwrite it?");
    EXPECT_EQ(box.caption, "File Exist");
    EXPECT_EQ(box.style, MB_YESNO | MB_QUERY | MB_MOVEABLE);
    EXPECT_EQ(box.owner, kOwner);

    prompt_.Answer(MBID_YES);
    EXPECT_EQ(Grab(0, kGrabRaw, "t"), 0);
    EXPECT_EQ(ReadFile(path), TrackBytes(bin, 0));  // shorter than the old file: nothing of it left
}

TEST_F(GrabTest, FailuresBeforeReading) {
    UseDisc("--lengths 40");
    EnableFaultLayer(true);
    // The drive entry and the track entry.
    EXPECT_EQ(GrabTrack(3, 0, out_.c_str(), "t", nullptr, kGrabWav, kOwner, 0, nullptr, nullptr),
              302);
    EXPECT_EQ(status_.Last(), "Can not get inforation about CD-ROM (_CduGetCDROM rc=302)");
    // This text shows the 0-based index it was given, whereas the incomplete-track text counts
    // from 1.
    EXPECT_EQ(Grab(5, kGrabWav), 303);
    EXPECT_EQ(status_.Last(), "Can not get inforation about track 5 (_CduGetTrack rc=303)");
    // Both entries are looked up before the door is touched. The empty list also means that the
    // unlock checked next belongs to the failed open.
    EXPECT_TRUE(Requests(DeviceRequestKind::LockDoor).empty());

    // The drive cannot be opened.
    FaultRule open;
    open.kind = DeviceRequestKind::Open;
    open.code = 2;
    open.times = 2;  // the lock's open and the grab's own
    AddFault(open);
    EXPECT_EQ(Grab(0, kGrabWav), 301);
    EXPECT_EQ(status_.Last(), "Fatal Error - No CD? (DosOpen rc=301 [cdutils at line 2202])");
    EXPECT_TRUE(DoorUnlocked());

    // The output cannot be created: the status line names the path and the reason.
    status_.Clear();
    // The open rule is used up by now, so the drive opens and the output file is what fails. The
    // code is 301 again; only the status text tells the two apart.
    EXPECT_EQ(GrabTrack(0, 0, (out_ + "/missing").c_str(), "t", nullptr, kGrabWav, kOwner, 0,
                        nullptr, nullptr),
              301);
    EXPECT_EQ(status_.Last(),
              "Can not create file " + out_ + "/missing/t.WAV (No such file or directory)");
    EXPECT_TRUE(DoorUnlocked());
    EXPECT_TRUE(std::filesystem::is_empty(out_));

    // A path longer than 259 characters.
    std::string longName(300, 'n');
    EXPECT_EQ(Grab(0, kGrabWav, longName.c_str()), 301);
    EXPECT_NE(status_.Last().find("longer than 259"), std::string::npos);
}

TEST_F(GrabTest, DriveWithoutCddaWritesNothing) {
    std::string base = (dir_ / "disc").string();
    UseDisc("--lengths 40");
    // UseDisc has already set up the drive list. It is dropped and built again with the fault in
    // place, so that the failing status request leaves the drive entry without CDS_CDDA.
    _CduTerm();
    EnableFaultLayer(true);
    FaultRule status;
    status.kind = DeviceRequestKind::Status;
    status.code = 3;
    AddFault(status);
    ASSERT_EQ(_CduInit(), 0u);
    ASSERT_EQ(_CduReadTOC(0, nullptr), 0u);
    CdDrive entry;
    ASSERT_EQ(_CduGetCDROM(0, &entry), 0u);
    ASSERT_EQ(entry.status & CDS_CDDA, 0u);
    EXPECT_EQ(Grab(0, kGrabWav), 313);
    EXPECT_EQ(status_.Last(), "Disk can not grab audio disks");
    EXPECT_TRUE(std::filesystem::is_empty(out_));
}

TEST(GrabPriority, ClassesActOnTheCallingThreadOnly) {
    const int processNice = ::getpriority(PRIO_PROCESS, 0);
    // Start values that no successful call gives, so a result never stored fails the checks.
    int idlePolicy = -1, regularNice = -100, mainPolicy = -1;
    // The changes are made on a thread of their own, which ends with them; on Linux, nice values
    // and scheduling policies belong to single threads.
    std::thread([&] {
        SetThreadPriority(kPriorityRegular, -31);
        regularNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        SetThreadPriority(kPriorityNoChange, 31);
        SetThreadPriority(kPriorityIdle, 0);
        idlePolicy = sched_getscheduler(0);
    }).join();
    mainPolicy = sched_getscheduler(0);
    EXPECT_EQ(regularNice, std::max(19, processNice));
    EXPECT_EQ(idlePolicy, SCHED_IDLE);
    EXPECT_EQ(mainPolicy, SCHED_OTHER);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), processNice);
    // Deltas from -31 to 31 map onto nice values from 19 to -20, with the sign turned round.
    // Fractions are dropped: 15 x 20 / 31 is 9.67, which gives -9.
    EXPECT_EQ(NiceForDelta(0), 0);
    EXPECT_EQ(NiceForDelta(31), -20);
    EXPECT_EQ(NiceForDelta(-31), 19);
    EXPECT_EQ(NiceForDelta(15), -9);
}

}  // namespace
