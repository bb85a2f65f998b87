// Secure reading, checksums, test and copy and the rip log, on generated discs with the faults a
// real drive has: reads that come back shifted, damaged once, or never.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "grab/riplog.h"
#include "grab/wavfile.h"
#include "tests/grab/grab_fixture.h"
#include "tests/support/run_command.h"

namespace {

constexpr std::uint32_t kTrack2 = 200;  // first sector of track 2 on the --lengths 200,300,200 disc

FaultRule ReadFault(std::uint32_t first, std::uint32_t last, FaultEffect effect,
                    std::uint32_t times, std::int32_t shift = 0) {
    FaultRule r;
    r.kind = DeviceRequestKind::ReadLong;
    r.firstSector = first;
    r.lastSector = last;
    r.effect = effect;
    r.code = effect == FaultEffect::Fail ? DEV_SECTOR_NOT_FOUND : 0;
    r.times = times;
    r.shiftBytes = shift;
    return r;
}

// The first sector (counted after the WAV header) where two files differ; -1 when they are equal,
// -2 when only their lengths differ. Keeps a failure's message short.
long FirstDifference(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return i < kWavHeaderBytes
                       ? 0
                       : static_cast<long>((i - kWavHeaderBytes) / kAudioSectorBytes);
    }
    return a.size() == b.size() ? -1 : -2;
}

class SecureGrab : public GrabTest {
  protected:
    void SetUp() override {
        GrabTest::SetUp();
        bin_ = UseDisc("--lengths 200,300,200");
        EnableFaultLayer(true);
    }
    void Faults(std::initializer_list<FaultRule> rules) {
        ResetFaultLayer();
        SetSleepHook([](std::uint32_t) {});
        for (const FaultRule& r : rules)
            AddFault(r);
    }
    // Track 2 as a WAV file, and what became of it: the file the report names (the final name
    // for a good copy, else the partial one), which is the only one in the directory.
    std::string GrabTrack2(TrackReport* report, bool* complete = nullptr) {
        std::filesystem::remove(out_ + "/t.WAV");
        std::filesystem::remove(out_ + "/t.partial.WAV");
        EXPECT_EQ(GrabTrack(0, 1, out_.c_str(), "t", nullptr, kGrabWav, kOwner, 0, nullptr, nullptr,
                            complete, report),
                  0);
        const std::string kept =
            out_ + (VerdictIsGood(report->verdict) ? "/t.WAV" : "/t.partial.WAV");
        EXPECT_EQ(report->file, kept);
        EXPECT_EQ(OutputNames(), std::vector<std::string>{kept.substr(out_.size() + 1)});
        return ReadFile(kept);
    }
    std::string Expected() const {
        auto h = BuildWavHeader(300);
        return std::string(reinterpret_cast<const char*>(h.data()), h.size()) + TrackBytes(bin_, 1);
    }
    std::string bin_;
};

// The faults bite a plain grab; the secure read writes the track exactly as it is on the disc and
// says what it corrected.
TEST_F(SecureGrab, ShiftedAndOnceDamagedReadsAreMended) {
    const struct {
        const char* what;
        std::initializer_list<FaultRule> rules;
        bool jitter;  // corrections show as jitter fixes (else as re-reads or fixes)
    } cases[] = {
        {"shifted back",
         {ReadFault(kTrack2 + 100, kTrack2 + 110, FaultEffect::Shift, 2, -48)},
         true},
        {"shifted on", {ReadFault(kTrack2 + 30, kTrack2 + 31, FaultEffect::Shift, 1, 1176)}, true},
        {"damaged once", {ReadFault(kTrack2 + 150, kTrack2 + 152, FaultEffect::Damage, 1)}, false},
        {"both",
         {ReadFault(kTrack2 + 10, kTrack2 + 12, FaultEffect::Damage, 1),
          ReadFault(kTrack2 + 250, kTrack2 + 260, FaultEffect::Shift, 3, 8)},
         false},
    };
    for (const auto& c : cases) {
        SetInt(SettingId::AdvancedJitterOpts, 0);
        Faults(c.rules);
        TrackReport plain;
        EXPECT_NE(FirstDifference(GrabTrack2(&plain), Expected()), -1) << c.what;
        EXPECT_FALSE(plain.secure);

        SetInt(SettingId::AdvancedJitterOpts, 1);
        Faults(c.rules);
        TrackReport secure;
        bool complete = false;
        EXPECT_EQ(FirstDifference(GrabTrack2(&secure, &complete), Expected()), -1) << c.what;
        EXPECT_TRUE(complete) << c.what;
        EXPECT_TRUE(secure.secure);
        EXPECT_EQ(secure.verdict, TrackVerdict::Good) << c.what;
        EXPECT_EQ(secure.counts.skippedSectors, 0u) << c.what;
        if (c.jitter)
            EXPECT_GT(secure.counts.jitterFixes, 0u) << c.what;
        else
            EXPECT_GT(secure.counts.jitterFixes + secure.counts.reReads, 0u) << c.what;
        // The plain grab's checksum is of what it wrote, so the two differ.
        EXPECT_NE(plain.sums.crc32, secure.sums.crc32) << c.what;
    }
    // Without faults there is nothing to correct.
    Faults({});
    TrackReport clean;
    EXPECT_EQ(FirstDifference(GrabTrack2(&clean), Expected()), -1);
    EXPECT_EQ(clean.counts.jitterFixes + clean.counts.reReads + clean.counts.skippedSectors, 0u);
}

// A stretch that never reads: filled, counted and reported as partial with ContAfterFail 1; the
// end of the track, as a plain grab's failed burst, with ContAfterFail 0.
TEST_F(SecureGrab, AStretchThatNeverReads) {
    SetInt(SettingId::AdvancedJitterOpts, 1);
    const std::uint32_t bad = 50;  // sectors 50..52 of track 2
    for (int contAfterFail : {1, 0}) {
        SetInt(SettingId::AdvancedContAfterFail, contAfterFail);
        Faults({ReadFault(kTrack2 + bad, kTrack2 + bad + 2, FaultEffect::Fail, 0)});
        const std::size_t boxes = prompt_.Boxes().size();
        TrackReport report;
        bool complete = true;
        const std::string wav = GrabTrack2(&report, &complete);
        const std::string expected = Expected();
        EXPECT_FALSE(complete);
        EXPECT_TRUE(OutputIsPartial(report));
        if (contAfterFail == 1) {
            ASSERT_EQ(wav.size(), expected.size());
            const std::size_t at = kWavHeaderBytes + bad * kAudioSectorBytes;
            const std::size_t n = 3 * kAudioSectorBytes;
            std::string filled = expected;
            filled.replace(at, n, std::string(n, '\0'));
            EXPECT_EQ(FirstDifference(wav, filled), -1);
            EXPECT_EQ(report.counts.skippedSectors, 3u);
            EXPECT_EQ(report.verdict, TrackVerdict::Partial);
            EXPECT_EQ(report.sectorsWritten, 300u);
            EXPECT_EQ(prompt_.Boxes().size(), boxes);
            auto texts = status_.Texts();
            ASSERT_FALSE(texts.empty());
            EXPECT_NE(texts.back().find("3 sectors could not be read"), std::string::npos);
            EXPECT_NE(texts.back().find("is partial"), std::string::npos);
        } else {
            // The sectors before the bad one are kept, under a header that announces just those.
            EXPECT_EQ(wav.size(), kWavHeaderBytes + bad * kAudioSectorBytes);
            auto h = BuildWavHeader(bad);
            EXPECT_EQ(wav.substr(0, kWavHeaderBytes),
                      std::string(reinterpret_cast<const char*>(h.data()), h.size()));
            EXPECT_EQ(wav.substr(kWavHeaderBytes),
                      expected.substr(kWavHeaderBytes, bad * kAudioSectorBytes));
            EXPECT_EQ(report.verdict, TrackVerdict::ReadFailed);
            EXPECT_EQ(report.sectorsWritten, bad);
            ASSERT_EQ(prompt_.Boxes().size(), boxes + 1);
            EXPECT_EQ(prompt_.Boxes().back().caption, "Fatal Error");
        }
    }
}

// Whatever the re-read limit, a sector that never reads ends its track (or is filled) after a
// bounded number of requests: paranoia compares its count with the limit only every fifth re-read.
TEST_F(SecureGrab, ASectorThatNeverReadsEndsForEveryRetryLimit) {
    SetInt(SettingId::AdvancedJitterOpts, 1);
    for (int retries : {0, 1, 4, 10}) {
        for (int contAfterFail : {0, 1}) {
            SetInt(SettingId::AdvancedJittRetry, retries);
            SetInt(SettingId::AdvancedContAfterFail, contAfterFail);
            Faults({ReadFault(kTrack2 + 100, kTrack2 + 100, FaultEffect::Fail, 0)});
            TrackReport report;
            GrabTrack2(&report);
            const std::string what = "JittRetry " + std::to_string(retries) + ", ContAfterFail " +
                                     std::to_string(contAfterFail);
            EXPECT_EQ(report.verdict,
                      contAfterFail != 0 ? TrackVerdict::Partial : TrackVerdict::ReadFailed)
                << what;
            EXPECT_EQ(report.sectorsWritten, contAfterFail != 0 ? 300u : 100u) << what;
            EXPECT_LT(Requests(DeviceRequestKind::ReadLong).size(), 20000u) << what;
        }
    }
}

// A cancel reaches a read that is stuck inside paranoia on a long unreadable stretch: the track
// ends as cancelled within a few requests of it.
TEST_F(SecureGrab, ACancelStopsAReadStuckOnUnreadableSectors) {
    SetInt(SettingId::AdvancedJitterOpts, 1);
    SetInt(SettingId::AdvancedJittRetry, 999);
    SetInt(SettingId::AdvancedContAfterFail, 1);
    Faults({ReadFault(kTrack2 + 10, kTrack2 + 299, FaultEffect::Fail, 0)});
    std::atomic<bool> cancel{false};
    std::atomic<std::size_t> atCancel{0};
    std::thread canceller([&] {
        // Cancel once the reader has failed on the stretch many times over.
        while (Requests(DeviceRequestKind::ReadLong).size() < 3000)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        atCancel = Requests(DeviceRequestKind::ReadLong).size();
        cancel = true;
    });
    TrackReport report;
    EXPECT_EQ(GrabTrack(0, 1, out_.c_str(), "t", nullptr, kGrabWav, kOwner, 0, nullptr, &cancel,
                        nullptr, &report),
              0);
    canceller.join();
    EXPECT_EQ(report.verdict, TrackVerdict::Cancelled);
    EXPECT_LT(report.sectorsWritten, 300u);
    EXPECT_LT(Requests(DeviceRequestKind::ReadLong).size(), atCancel + 100);
}

// Every read that touches a track's first sector comes back shifted. Paranoia places each read by
// its overlap with what it has, so the first one decides where the whole track lands: the read
// starts in the track before, and where there is none (track 1) the start is checked.
TEST_F(SecureGrab, AShiftAtTheTracksStartIsFoundOrCorrected) {
    SetInt(SettingId::AdvancedJitterOpts, 1);
    const struct {
        const char* what;
        FaultRule rule;
        std::uint32_t track;
        TrackVerdict verdict;
    } cases[] = {
        {"first sector of track 2, on", ReadFault(kTrack2, kTrack2, FaultEffect::Shift, 0, 588), 1,
         TrackVerdict::Good},
        {"around track 2's start, back",
         ReadFault(kTrack2 - 5, kTrack2 + 5, FaultEffect::Shift, 0, -1176), 1, TrackVerdict::Good},
        {"first sector of track 1", ReadFault(0, 0, FaultEffect::Shift, 0, 588), 0,
         TrackVerdict::Unplaced},
        {"track 1's first sectors, back", ReadFault(0, 3, FaultEffect::Shift, 0, -2352), 0,
         TrackVerdict::Unplaced},
        {"no fault on track 1", ReadFault(699, 699, FaultEffect::Fail, 1), 0, TrackVerdict::Good},
    };
    for (const auto& c : cases) {
        Faults({c.rule});
        std::filesystem::remove_all(out_);
        std::filesystem::create_directories(out_);
        TrackReport report;
        bool complete = true;
        ASSERT_EQ(GrabTrack(0, c.track, out_.c_str(), "t", nullptr, kGrabWav, kOwner, 0, nullptr,
                            nullptr, &complete, &report),
                  0);
        EXPECT_EQ(report.verdict, c.verdict) << c.what;
        EXPECT_EQ(complete, c.verdict == TrackVerdict::Good) << c.what;
        auto h = BuildWavHeader(c.track == 0 ? 200 : 300);
        const std::string expected =
            std::string(reinterpret_cast<const char*>(h.data()), h.size()) +
            TrackBytes(bin_, c.track);
        if (c.verdict == TrackVerdict::Good) {
            EXPECT_EQ(report.file, out_ + "/t.WAV") << c.what;
            EXPECT_EQ(FirstDifference(ReadFile(out_ + "/t.WAV"), expected), -1) << c.what;
        } else {
            // Never under the final name, and the log says why.
            EXPECT_EQ(report.file, out_ + "/t.partial.WAV") << c.what;
            EXPECT_EQ(OutputNames(), std::vector<std::string>{"t.partial.WAV"}) << c.what;
            EXPECT_TRUE(report.counts.startUnverified) << c.what;
        }
    }
}

// Test and copy: the same audio twice is good; a read that was damaged once is caught by a plain
// grab's second read, and mended by a secure one.
TEST_F(SecureGrab, TestAndCopyComparesTheTwoReads) {
    SetInt(SettingId::AdvancedTestCopy, 1);
    const struct {
        int secure;
        bool damaged;
        TrackVerdict verdict;
    } cases[] = {
        {0, false, TrackVerdict::Good},
        {0, true, TrackVerdict::Mismatch},
        {1, true, TrackVerdict::Good},
    };
    for (const auto& c : cases) {
        SetInt(SettingId::AdvancedJitterOpts, c.secure);
        if (c.damaged)
            Faults({ReadFault(kTrack2 + 20, kTrack2 + 20, FaultEffect::Damage, 1)});
        else
            Faults({});
        TrackReport report;
        const std::string wav = GrabTrack2(&report);
        EXPECT_EQ(FirstDifference(wav, Expected()), -1) << c.secure << c.damaged;
        EXPECT_TRUE(report.tested);
        EXPECT_EQ(report.verdict, c.verdict) << c.secure << c.damaged;
        EXPECT_EQ(report.testCrc32 == report.sums.crc32, c.verdict == TrackVerdict::Good);
        // Both reads went to the drive.
        std::uint32_t sectors = 0;
        for (const RequestRecord& r : Requests(DeviceRequestKind::ReadLong)) {
            if (r.result == 0)
                sectors += r.count;
        }
        EXPECT_GE(sectors, 600u);
    }
    auto texts = status_.Texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("test and copy differ") != std::string::npos;
    }));
}

// The checksums of a track equal those of the reference tool and of zlib run by Python; the first
// and last audio track leave out their outer five sectors, which on short tracks leave little or
// nothing to count.
TEST_F(GrabTest, ChecksumsEqualTheReferenceTools) {
    const struct {
        const char* disc;
        std::uint32_t track;
        std::uint32_t audioTracks;
        int secure;
    } cases[] = {
        {"--lengths 300,200,250 --seed 3", 0, 3, 0},
        {"--lengths 300,200,250 --seed 3", 1, 3, 1},
        {"--lengths 300,200,250 --seed 3", 2, 3, 0},
        // An enhanced disc: the last audio track is the one before the data track.
        {"--lengths 120,150 --data-track --seed 5", 1, 2, 1},
        // One track, first and last at once.
        {"--lengths 400 --seed 7", 0, 1, 0},
        // A first track of 8 sectors, a last one of 7.
        {"--lengths 8,12,7 --seed 9", 0, 3, 0},
        {"--lengths 8,12,7 --seed 9", 2, 3, 1},
        // First and last of 10 sectors: one sample counted; of 9: none.
        {"--lengths 10 --seed 2", 0, 1, 0},
        {"--lengths 9 --seed 2", 0, 1, 0},
    };
    for (const auto& c : cases) {
        _CduTerm();
        UseDisc(c.disc);
        SetInt(SettingId::AdvancedJitterOpts, c.secure);
        TrackReport report;
        std::filesystem::remove(out_ + "/t.WAV");
        ASSERT_EQ(GrabTrack(0, c.track, out_.c_str(), "t", nullptr, kGrabWav, kOwner, 0, nullptr,
                            nullptr, nullptr, &report),
                  0);
        ASSERT_EQ(report.verdict, TrackVerdict::Good);
        const std::string wav = testsupport::ShellQuote(out_ + "/t.WAV");
        const std::string args =
            " " + wav + " " + std::to_string(c.track + 1) + " " + std::to_string(c.audioTracks);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X\n", report.sums.accurateRipV1);
        EXPECT_EQ(testsupport::RunCommand("accuraterip-checksum --accuraterip-v1" + args), hex)
            << c.disc;
        std::snprintf(hex, sizeof hex, "%08X\n", report.sums.accurateRipV2);
        EXPECT_EQ(testsupport::RunCommand("accuraterip-checksum --accuraterip-v2" + args), hex)
            << c.disc;
        std::snprintf(hex, sizeof hex, "%08X\n", report.sums.crc32);
        EXPECT_EQ(testsupport::RunCommand(
                      "python3 -c 'import sys, zlib; "
                      "print(\"%08X\" % zlib.crc32(open(sys.argv[1], \"rb\").read()[44:]))' " +
                      wav),
                  hex)
            << c.disc;
    }
}

}  // namespace
