// Sector reads on a real image, the fault layer, and the read-with-retries sequence it shows.
#include <algorithm>
#include <cstring>
#include <functional>

#include "cdrom/paranoiaheap.h"
#include "cdtest.h"

namespace {

using cdtest::CdTest;

// Puts sector reads through a disc image of known bytes and compares what arrives with slices of
// the BIN. The fixture opens drive 0 before the fault layer is switched on, so a test that calls
// StartFaults sees only its own requests. Rules then make chosen requests fail, shift or damage
// their data. Sequence() turns the recorded requests into one line of text, which pins both the
// order and the answers of the retry loop. The last tests cover the text form of the rules and
// their way into a command-line tool through environment variables.
std::vector<std::uint32_t> g_waits;
// Stands in as the sleep hook: it notes the milliseconds and returns at once, so a retry with 500
// ms waits costs the test no time.
void RecordWait(std::uint32_t ms) {
    g_waits.push_back(ms);
}

class SectorReads : public CdTest {
  protected:
    void SetUp() override {
        CdTest::SetUp();
        g_waits.clear();
        cue_ = MakeDisc("disc", "--lengths 120,200,90 --first-frame 182");
        bin_ = cdtest::ReadFile(dir_ + "/disc.bin");
        ASSERT_EQ(UseDrives({cue_}), CDU_OK);
        ASSERT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
        ASSERT_EQ(_CduOpenDrive(0, &handle_), CDU_OK);
    }
    void TearDown() override {
        _CduCloseDrive(handle_);
        CdTest::TearDown();
    }
    // The BIN holds the 32 frames before track 1, then sector 0 onwards.
    std::string Sectors(std::uint32_t first, std::uint32_t count) const {
        return bin_.substr((first + 32) * 2352, count * 2352);
    }
    // The request kinds recorded since the drive was opened, as a compact text.
    static std::string Sequence() {
        std::string s;
        for (const RequestRecord& r : RecordedRequests()) {
            s += (s.empty() ? "" : " ");
            s += DeviceRequestName(r.kind);
            if (r.kind == DeviceRequestKind::Wait) {
                s += "(" + std::to_string(r.count) + ")";
            } else if (r.kind == DeviceRequestKind::ReadLong || r.kind == DeviceRequestKind::Seek) {
                s += "(" + std::to_string(r.sector) + ")";
            }
            s += "=" + std::to_string(r.result);
        }
        return s;
    }
    // Sectors first to first + count - 1 through a secure reader; `beforeClose` sees the reader
    // once they are read.
    std::string ReadSecurely(std::uint32_t first, std::uint32_t count,
                             const std::function<void(SecureReader*)>& beforeClose = nullptr) {
        SecureReader* reader = nullptr;
        EXPECT_EQ(_CduOpenSecureReader(handle_, first, first + count, SecureReadOptions{}, &reader),
                  CDU_OK);
        if (reader == nullptr)
            return {};
        std::string got;
        std::vector<char> sector(2352);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t rc = _CduSecureReadSector(reader, sector.data());
            EXPECT_EQ(rc, 0u) << "sector " << first + i;
            if (rc != 0)
                break;
            got.append(sector.data(), sector.size());
        }
        if (beforeClose)
            beforeClose(reader);
        _CduCloseSecureReader(reader);
        return got;
    }
    void StartFaults(const std::vector<FaultRule>& rules) {
        EnableFaultLayer(true);
        SetSleepHook(RecordWait);
        for (const FaultRule& r : rules) {
            AddFault(r);
        }
    }
    std::string cue_, bin_;
    CdHandle* handle_ = nullptr;
};

TEST_F(SectorReads, ReadsTheImageBytesCountedFromTheOrigin) {
    // 27 sectors is the largest read the layer accepts, so this buffer fits each case that
    // succeeds.
    std::vector<char> buffer(27 * 2352);
    struct Case {
        std::uint32_t first, count, result;
    } cases[] = {
        {0, 1, 0},   {0, 27, 0},  {119, 2, 0},  {383, 27, 0}, {409, 1, 0},
        {409, 2, 8}, {410, 1, 8}, {5000, 3, 8}, {0, 28, 19},  {0, 0, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
        // The filler wipes the bytes of the case before, so a read that reports success without
        // writing can not pass on old data.
        std::memset(buffer.data(), 0x55, buffer.size());
        ASSERT_EQ(_CduReadSectors(handle_, c.first, c.count, buffer.data()), c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::string(buffer.data(), c.count * 2352), Sectors(c.first, c.count));
        }
    }
    EXPECT_EQ(_CduReadSectors(handle_, 0, 1, nullptr), DEV_BAD_PARAMETER);
    EXPECT_EQ(_CduReadSectors(nullptr, 0, 1, buffer.data()), DEV_NOT_READY);
}

// A shifted read delivers the bytes from further on (or back), silence outside the disc; a
// damaged read differs from the disc once, and the next read is good.
TEST_F(SectorReads, ShiftedAndDamagedReadsDeliverWhatADriveDoes) {
    // Code 0 lets the read succeed; the effect set below changes what it delivers. The rule names
    // sector 100 alone and fires once.
    FaultRule shift{DeviceRequestKind::ReadLong, 100, 100, 0, 1, ""};
    shift.effect = FaultEffect::Shift;
    shift.shiftBytes = 2352 + 400;
    // The copy takes over the kind, the effect and the single firing, so just the sector and the
    // distance need changing.
    FaultRule back = shift;
    back.firstSector = back.lastSector = 0;
    back.shiftBytes = -8;
    FaultRule damage{DeviceRequestKind::ReadLong, 51, 51, 0, 1, ""};
    damage.effect = FaultEffect::Damage;
    StartFaults({shift, back, damage});
    std::vector<char> buffer(3 * 2352);
    ASSERT_EQ(_CduReadSectors(handle_, 99, 2, buffer.data()), 0u);
    // The read covers 99 and 100, and touching 100 shifts the whole burst, sector 99 included.
    // 2752 bytes further on is one sector and 400 bytes, so the data starts 400 bytes into sector
    // 100.
    EXPECT_EQ(std::string(buffer.data(), 2 * 2352), bin_.substr((99 + 32) * 2352 + 2752, 2 * 2352));
    ASSERT_EQ(_CduReadSectors(handle_, 0, 1, buffer.data()), 0u);
    // Shifted back by 8, the read begins before sector 0: eight zero bytes come first, then the
    // first 2352 - 8 = 2344 bytes of the sector.
    EXPECT_EQ(std::string(buffer.data(), 2352),
              std::string(8, '\0') + Sectors(0, 1).substr(0, 2344));
    ASSERT_EQ(_CduReadSectors(handle_, 50, 3, buffer.data()), 0u);
    const std::string once(buffer.data(), 3 * 2352);
    // Damage stays inside the sector the rule names: 50 and 52 arrive intact although they share
    // the burst with 51.
    EXPECT_EQ(once.substr(0, 2352), Sectors(50, 1));
    EXPECT_NE(once.substr(2352, 2352), Sectors(51, 1));
    EXPECT_EQ(once.substr(2 * 2352), Sectors(52, 1));
    ASSERT_EQ(_CduReadSectors(handle_, 50, 3, buffer.data()), 0u);
    EXPECT_EQ(std::string(buffer.data(), 3 * 2352), Sectors(50, 3));
}

// A drive with a read offset delivers the disc's samples late (or early) by that many samples,
// silence where its stream leaves the disc; the CD layer's read offset takes them from where the
// drive put them, reading one sector more on that side, so the two cancel out.
TEST_F(SectorReads, ReadOffsetCorrectsTheDrivesOffset) {
    StartFaults({});
    const std::size_t disc = 410 * 2352;
    const std::string audio = bin_.substr(32 * 2352, disc);
    // What the two give: the drive's stream holds sample j - drive of the disc at j, within
    // the disc only; a read corrected by correction takes sample k + correction of that stream,
    // silence where that is outside the disc.
    auto expected = [&](std::int64_t drive, std::int64_t correction) {
        const std::int64_t samples = static_cast<std::int64_t>(disc / 4);
        std::string out(disc, '\0');
        for (std::int64_t k = 0; k < samples; ++k) {
            const std::int64_t j = k + correction;
            const std::int64_t from = j - drive;
            if (j >= 0 && j < samples && from >= 0 && from < samples)
                std::memcpy(out.data() + k * 4, audio.data() + from * 4, 4);
        }
        return out;
    };
    const struct {
        std::int32_t drive;       // the fault layer's drive offset
        std::int32_t correction;  // the handle's read offset
    } cases[] = {
        {30, 0},    {-30, 0},   {30, 30},       {-30, -30},   {0, 30},   {0, -667},
        {667, 667}, {588, 588}, {-2940, -2940}, {2940, 2940}, {0, 2940}, {100, -100},
    };
    std::vector<char> buffer(27 * 2352);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "drive " << c.drive << " correction " << c.correction);
        SetDriveOffset(c.drive);
        ASSERT_EQ(_CduSetReadOffset(handle_, c.correction), 0u);
        const std::string want = expected(c.drive, c.correction);
        // Whole disc in bursts, in order.
        std::string got;
        for (std::uint32_t s = 0; s < 410; s += 27) {
            const std::uint32_t n = std::min<std::uint32_t>(27, 410 - s);
            ASSERT_EQ(_CduReadSectors(handle_, s, n, buffer.data()), 0u) << s;
            got.append(buffer.data(), n * 2352);
        }
        EXPECT_TRUE(got == want);
        // Corrected, the disc is as it is, but for what the drive could not deliver near its
        // ends.
        if (c.drive == c.correction) {
            EXPECT_TRUE(got.substr(5 * 2352, 400 * 2352) == audio.substr(5 * 2352, 400 * 2352));
        }
        // Single sectors out of order read the same.
        for (std::uint32_t s : {409u, 0u, 200u, 199u, 1u}) {
            ASSERT_EQ(_CduReadSectors(handle_, s, 1, buffer.data()), 0u) << s;
            EXPECT_TRUE(std::string(buffer.data(), 2352) == want.substr(s * 2352, 2352)) << s;
        }
        // The disc's bounds stay where they are.
        EXPECT_EQ(_CduReadSectors(handle_, 409, 2, buffer.data()), 8u);
    }
    EXPECT_EQ(_CduSetReadOffset(handle_, 2941), DEV_BAD_PARAMETER);
    EXPECT_EQ(_CduSetReadOffset(handle_, -2941), DEV_BAD_PARAMETER);
    EXPECT_EQ(_CduSetReadOffset(nullptr, 0), DEV_BAD_PARAMETER);
}

// Read in order, the sector one read ends in is where the next one starts: a track costs one
// sector more, and no request asks for more than a burst.
TEST_F(SectorReads, CorrectedReadsInOrderReadEachSectorOnce) {
    StartFaults({});
    ASSERT_EQ(_CduSetReadOffset(handle_, 30), 0u);
    ClearRecordedRequests();
    std::vector<char> buffer(27 * 2352);
    for (std::uint32_t s = 100; s < 208; s += 27)
        ASSERT_EQ(_CduReadSectors(handle_, s, 27, buffer.data()), 0u);
    std::uint32_t next = 100;
    for (const RequestRecord& r : RecordedRequests()) {
        ASSERT_EQ(r.kind, DeviceRequestKind::ReadLong);
        EXPECT_EQ(r.sector, next);
        EXPECT_LE(r.count, 27u);
        next = r.sector + r.count;
    }
    EXPECT_EQ(next, 209u);
    // A read again of the same sectors goes to the drive again, whole.
    ClearRecordedRequests();
    ASSERT_EQ(_CduReadSectors(handle_, 181, 27, buffer.data()), 0u);
    std::uint32_t sectors = 0;
    for (const RequestRecord& r : RecordedRequests())
        sectors += r.count;
    EXPECT_EQ(sectors, 28u);
}

// The secure reader's requests are the read request's, so its audio is corrected too.
TEST_F(SectorReads, SecureReaderReadsCorrectedAudio) {
    StartFaults({});
    SetDriveOffset(-100);
    ASSERT_EQ(_CduSetReadOffset(handle_, -100), 0u);
    EXPECT_TRUE(ReadSecurely(100, 40) == Sectors(100, 40));
}

// Paranoia's blocks come from the reader's heap while a reader reads, and the heap holds
// nothing once the reader closes; the same again for a second reader.
TEST_F(SectorReads, SecureReaderHoldsParanoiasBlocksOnlyWhileItReads) {
    StartFaults({});
    for (int pass = 0; pass < 2; ++pass) {
        ParanoiaHeapState reading;
        const std::string got =
            ReadSecurely(100, 200, [&](SecureReader*) { reading = ParanoiaHeapStateNow(); });
        const ParanoiaHeapState closed = ParanoiaHeapStateNow();
        EXPECT_TRUE(got == Sectors(100, 200)) << "pass " << pass;
#if defined(__x86_64__) || defined(__aarch64__)
        ASSERT_TRUE(reading.installed);
#else
        if (!reading.installed)
            GTEST_SKIP() << "the reader's heap knows no import slots of this machine";
#endif
        // At least a read block's samples and flags (1200 sectors each).
        EXPECT_GE(reading.bytesInUse, 1200u * 2352 * 3 / 2) << "pass " << pass;
        EXPECT_EQ(closed.blocksInUse, 0u) << "pass " << pass;
        EXPECT_EQ(closed.bytesInUse + closed.bytesKept, 0u) << "pass " << pass;
    }
}

// The secure reader counts sectors from the disc's origin like every other read (this disc's
// track 1 starts at frame 182), and its reads are the CD layer's read requests.
TEST_F(SectorReads, SecureReaderReadsThroughTheReadRequest) {
    StartFaults({});
    SecureReadCounts counts;
    const std::string got = ReadSecurely(100, 40, [&](SecureReader* reader) {
        std::vector<char> sector(2352);
        EXPECT_EQ(_CduSecureReadSector(reader, sector.data()), DEV_BAD_PARAMETER);  // past the end
        counts = _CduSecureReadCounts(reader);
    });
    EXPECT_EQ(got, Sectors(100, 40));
    EXPECT_EQ(counts.jitterFixes + counts.reReads + counts.skippedSectors, 0u);
    std::uint32_t covered = 0;
    for (const RequestRecord& r : RecordedRequests()) {
        EXPECT_EQ(r.kind, DeviceRequestKind::ReadLong);
        EXPECT_LE(r.count, 27u);
        if (r.sector <= 100 && r.sector + r.count > 100)
            ++covered;
    }
    EXPECT_GE(covered, 1u);
    SecureReader* reader = nullptr;
    EXPECT_EQ(_CduOpenSecureReader(handle_, 5, 5, SecureReadOptions{}, &reader), CDU_INTERNAL);
    EXPECT_EQ(reader, nullptr);
}

TEST_F(SectorReads, SectorNeverFoundIsReadWaitedAndSoughtEachTry) {
    // The burst 90+27 covers sectors 90 to 116, so a fault on sector 100 alone fails it whole on
    // each of the three tries. The wait and the seek follow the last failure too.
    StartFaults({{DeviceRequestKind::ReadLong, 100, 100, 8, 0, ""}});
    std::vector<char> buffer(27 * 2352);
    EXPECT_EQ(_CduReadSectorsRetry(handle_, 90, 27, buffer.data(), 3, 500), DEV_SECTOR_NOT_FOUND);
    // The seek goes to the sector numbered like the origin (182).
    EXPECT_EQ(Sequence(),
              "readlong(90)=8 wait(500)=0 seek(182)=0 readlong(90)=8 wait(500)=0 seek(182)=0 "
              "readlong(90)=8 wait(500)=0 seek(182)=0");
    EXPECT_EQ(g_waits, (std::vector<std::uint32_t>{500, 500, 500}));
}

TEST_F(SectorReads, RetryThatSucceedsReturnsTheData) {
    // The rule fires twice and is then spent, so the third of up to five tries gets the data. No
    // wait or seek follows a success.
    StartFaults({{DeviceRequestKind::ReadLong, 0, kAnySector, 8, 2, ""}});
    std::vector<char> buffer(10 * 2352);
    ASSERT_EQ(_CduReadSectorsRetry(handle_, 200, 10, buffer.data(), 5, 40), 0u);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), Sectors(200, 10));
    EXPECT_EQ(Sequence(),
              "readlong(200)=8 wait(40)=0 seek(182)=0 readlong(200)=8 wait(40)=0 seek(182)=0 "
              "readlong(200)=0");
}

// Only answer 8 from a read leads to another try. Other failures end the call at once with their
// own code, and a seek that fails with 2 replaces the read's 8 as the result.
TEST_F(SectorReads, RetrySequencesOfOtherAnswers) {
    struct Case {
        const char* name;
        std::vector<FaultRule> rules;
        std::uint32_t tries;
        std::uint32_t result;
        const char* sequence;
    } cases[] = {
        {"not ready is not retried",
         {{DeviceRequestKind::ReadLong, 0, kAnySector, 2, 0, ""}},
         20,
         2,
         "readlong(0)=2"},
        {"one try still waits and seeks",
         {{DeviceRequestKind::ReadLong, 0, kAnySector, 8, 0, ""}},
         1,
         8,
         "readlong(0)=8 wait(7)=0 seek(182)=0"},
        {"a failing seek ends the retries",
         {{DeviceRequestKind::ReadLong, 0, kAnySector, 8, 0, ""},
          {DeviceRequestKind::Seek, 0, kAnySector, 2, 0, ""}},
         5,
         2,
         "readlong(0)=8 wait(7)=0 seek(182)=2"},
        {"a seek answering not found goes on",
         {{DeviceRequestKind::ReadLong, 0, kAnySector, 8, 1, ""},
          {DeviceRequestKind::Seek, 0, kAnySector, 8, 0, ""}},
         5,
         0,
         "readlong(0)=8 wait(7)=0 seek(182)=8 readlong(0)=0"},
        {"a fault outside the burst does not touch it",
         {{DeviceRequestKind::ReadLong, 27, 30, 8, 0, ""}},
         3,
         0,
         "readlong(0)=0"},
        {"a fault for another drive does not touch it",
         {{DeviceRequestKind::ReadLong, 0, kAnySector, 8, 0, "/elsewhere.cue"}},
         3,
         0,
         "readlong(0)=0"},
        {"uncertain media is not retried",
         {{DeviceRequestKind::ReadLong, 26, 26, 16, 0, ""}},
         3,
         16,
         "readlong(0)=16"},
    };
    std::vector<char> buffer(27 * 2352);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the rules and the record of the case before. Without it, a rule with no limit
        // would go on answering and Sequence() would begin with old requests.
        ResetFaultLayer();
        StartFaults(c.rules);
        EXPECT_EQ(_CduReadSectorsRetry(handle_, 0, 27, buffer.data(), c.tries, 7), c.result);
        EXPECT_EQ(Sequence(), c.sequence);
    }
}

TEST_F(SectorReads, FaultLayerOffRecordsNothing) {
    // The rule would fail each read, but with the layer off it is not consulted and the read
    // succeeds.
    AddFault({DeviceRequestKind::ReadLong, 0, kAnySector, 8, 0, ""});
    std::vector<char> buffer(2352);
    EXPECT_EQ(_CduReadSectors(handle_, 0, 1, buffer.data()), 0u);
    EXPECT_TRUE(RecordedRequests().empty());
}

TEST(FaultRules, ParseTheEnvironmentForm) {
    std::vector<FaultRule> rules;
    FaultOptions options;
    ASSERT_TRUE(
        ParseFaultRules("readlong:100-199:8:3;seek:*:2@/dev/sr1;nowait;open", &rules, &options));
    EXPECT_TRUE(options.noWait);
    EXPECT_EQ(options.readRate, 0u);
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].kind, DeviceRequestKind::ReadLong);
    EXPECT_EQ(rules[0].firstSector, 100u);
    EXPECT_EQ(rules[0].lastSector, 199u);
    EXPECT_EQ(rules[0].code, 8u);
    EXPECT_EQ(rules[0].times, 3u);
    EXPECT_EQ(rules[1].kind, DeviceRequestKind::Seek);
    EXPECT_EQ(rules[1].lastSector, kAnySector);
    EXPECT_EQ(rules[1].code, 2u);
    EXPECT_EQ(rules[1].drive, "/dev/sr1");
    EXPECT_EQ(rules[2].kind, DeviceRequestKind::Open);
    EXPECT_TRUE(ParseFaultRules("playaudio:5:13", &rules, &options));
    EXPECT_EQ(rules[0].firstSector, 5u);
    EXPECT_EQ(rules[0].lastSector, 5u);
    // What a drive does besides failing: a shifted read and a read damaged once.
    ASSERT_TRUE(ParseFaultRules("readlong:7-9:shift=-12:2;readlong:4:damage", &rules, &options));
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].effect, FaultEffect::Shift);
    EXPECT_EQ(rules[0].shiftBytes, -12);
    EXPECT_EQ(rules[0].times, 2u);
    EXPECT_EQ(rules[1].effect, FaultEffect::Damage);
    EXPECT_EQ(rules[1].firstSector, 4u);
    for (const char* bad : {"read:1:8", "readlong:9-3:8", "readlong:x:8", "readlong:1:8:2:9",
                            "seek:*:99999999999", "seek@", "readlong:-5", "seek:1:damage",
                            "readlong:1:shift=0", "readlong:1:shift=x", "readlong:1:shift=-"}) {
        EXPECT_FALSE(ParseFaultRules(bad, &rules, &options)) << bad;
    }
}

TEST(FaultRules, DriveOffsetEntry) {
    std::vector<FaultRule> rules;
    FaultOptions options;
    ASSERT_TRUE(ParseFaultRules("offset=30", &rules, &options));
    EXPECT_EQ(options.driveOffset, 30);
    EXPECT_TRUE(rules.empty());
    ASSERT_TRUE(ParseFaultRules("readlong:5:damage;offset=-667;nowait", &rules, &options));
    EXPECT_EQ(options.driveOffset, -667);
    EXPECT_EQ(rules.size(), 1u);
    ASSERT_TRUE(ParseFaultRules("offset=58800", &rules, &options));
    EXPECT_EQ(options.driveOffset, 58800);
    ASSERT_TRUE(ParseFaultRules("open", &rules, &options));
    EXPECT_EQ(options.driveOffset, 0);
    for (const char* bad :
         {"offset", "offset=", "offset=x", "offset=-", "offset=58801", "offset=--3",
          "offset=1;offset=2", "offset=+3", "readlong:1:offset=3"}) {
        EXPECT_FALSE(ParseFaultRules(bad, &rules, &options)) << bad;
    }
}

TEST(FaultRules, ReadRateEntry) {
    std::vector<FaultRule> rules;
    FaultOptions options;
    ASSERT_TRUE(ParseFaultRules("rate=7000000", &rules, &options));
    EXPECT_EQ(options.readRate, 7000000u);
    EXPECT_TRUE(rules.empty());
    EXPECT_FALSE(options.noWait);
    ASSERT_TRUE(ParseFaultRules("readlong:5:8;rate=1;nowait", &rules, &options));
    EXPECT_EQ(options.readRate, 1u);
    EXPECT_TRUE(options.noWait);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].firstSector, 5u);
    ASSERT_TRUE(ParseFaultRules("rate=4294967295", &rules, &options));
    EXPECT_EQ(options.readRate, 4294967295u);
    // A parse starts from no rate.
    ASSERT_TRUE(ParseFaultRules("open", &rules, &options));
    EXPECT_EQ(options.readRate, 0u);
    for (const char* bad :
         {"rate", "rate=", "rate=0", "rate=x", "rate=-7", "rate=7e6", "rate=4294967296", "rate= 7",
          "rate=7000000@/dev/sr0", "rate=7:1", "rate=1;rate=2", "readlong:1:rate=5"}) {
        EXPECT_FALSE(ParseFaultRules(bad, &rules, &options)) << bad;
    }
}

// The read rate's clock and wait: time moves only by what the layer asks to wait, and by the
// host's work a test puts between reads.
std::uint64_t g_clock = 0;
std::vector<std::uint64_t> g_paceWaits;
std::uint64_t FakeClock() {
    return g_clock;
}
void FakeWait(std::uint64_t nanoseconds) {
    g_paceWaits.push_back(nanoseconds);
    g_clock += nanoseconds;
}

class ReadRate : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetFaultLayer();
        g_clock = 1'000'000'000;
        g_paceWaits.clear();
        EnableFaultLayer(true);
        SetPaceHooks(FakeClock, FakeWait);
    }
    void TearDown() override {
        ResetFaultLayer();
        EnableFaultLayer(false);
    }
    static std::uint64_t TotalWait() {
        std::uint64_t total = 0;
        for (std::uint64_t w : g_paceWaits)
            total += w;
        return total;
    }
};

std::vector<std::uint64_t> Repeat(std::uint64_t first, std::size_t n, std::uint64_t later) {
    std::vector<std::uint64_t> v(n, later);
    v.front() = first;
    return v;
}

// At 7,000,000 bytes a second a 27-sector read (63504 bytes) takes 9.072 ms, a sector 0.336 ms.
TEST_F(ReadRate, TheLayerAsksToWaitWhatTheBytesTakeAtTheRate) {
    constexpr std::uint64_t kBurst = 27 * 2352;
    const struct {
        const char* what;
        std::uint32_t rate;
        std::uint64_t bytes;  // of each read
        std::uint32_t reads;
        std::uint64_t hostWork;            // nanoseconds between reads
        std::vector<std::uint64_t> waits;  // what the layer asks for; no entry for no wait
    } cases[] = {
        {"one read of 270 sectors", 7000000, 10 * kBurst, 1, 0, {90720000}},
        {"ten bursts back to back", 7000000, kBurst, 10, 0, Repeat(9072000, 10, 9072000)},
        {"270 one-sector reads", 7000000, 2352, 270, 0, Repeat(336000, 270, 336000)},
        {"host work within the read-ahead counts as reading", 7000000, kBurst, 10, 2000000,
         Repeat(9072000, 10, 7072000)},
        {"a pause earns no more than the read-ahead",
         7000000,
         10 * kBurst,
         2,
         1000000000,
         {90720000, 80720000}},
        {"a pause longer than a read leaves nothing to wait",
         7000000,
         kBurst,
         2,
         1000000000,
         {9072000}},
        {"thirds of a second add up to a second", 3, 1, 3, 0, {333333333, 333333333, 333333334}},
        {"a read too large for bytes * 10^9 in 64 bits",
         7000000,
         40'000'000'000,
         1,
         0,
         {5714285714285}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetReadRate(c.rate);
        g_paceWaits.clear();
        const std::uint64_t start = g_clock;
        for (std::uint32_t i = 0; i < c.reads; ++i) {
            if (i > 0)
                g_clock += c.hostWork;
            PaceRead(c.bytes);
        }
        EXPECT_EQ(g_paceWaits, c.waits);
        // Back to back, or with host work the read-ahead covers, the reads end when the whole
        // of their bytes would at the rate.
        if (c.hostWork <= kReadAheadNanoseconds) {
            const std::uint64_t bytes = c.bytes * c.reads;
            EXPECT_EQ(g_clock - start,
                      bytes / c.rate * 1'000'000'000u + bytes % c.rate * 1'000'000'000u / c.rate);
        }
        g_clock += 10 * kReadAheadNanoseconds;  // the next case starts after a pause
    }
}

TEST_F(ReadRate, NoRateOrTheLayerOffIsNoWait) {
    PaceRead(27 * 2352);
    SetReadRate(7000000);
    EnableFaultLayer(false);
    PaceRead(27 * 2352);
    EnableFaultLayer(true);
    PaceRead(0);
    EXPECT_TRUE(g_paceWaits.empty());
    ResetFaultLayer();
    SetPaceHooks(FakeClock, FakeWait);
    PaceRead(27 * 2352);
    EXPECT_TRUE(g_paceWaits.empty());
}

// Reads of a real image through the CD layer are paced, failed reads and retries too, and still
// deliver the image's bytes.
TEST_F(SectorReads, ReadsArePacedAtTheReadRate) {
    StartFaults({{DeviceRequestKind::ReadLong, 300, 300, 8, 2, ""}});
    SetPaceHooks(FakeClock, FakeWait);
    g_paceWaits.clear();
    SetReadRate(7000000);
    std::vector<char> buffer(27 * 2352);
    for (std::uint32_t sector = 0; sector < 270; sector += 27) {
        ASSERT_EQ(_CduReadSectors(handle_, sector, 27, buffer.data()), 0u);
        EXPECT_EQ(std::string(buffer.data(), buffer.size()), Sectors(sector, 27));
    }
    // Fails twice, then reads: three reads of 27 sectors.
    ASSERT_EQ(_CduReadSectorsRetry(handle_, 290, 27, buffer.data(), 5, 40), 0u);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), Sectors(290, 27));
    EXPECT_EQ(g_paceWaits, std::vector<std::uint64_t>(13, 9072000));
    EXPECT_EQ(g_waits, (std::vector<std::uint32_t>{40, 40}));
}

// The command-line tools switch the layer on through the environment.
using FaultEnvironment = CdTest;

TEST_F(FaultEnvironment, ToolSeesInjectedFaultsAndLogsRequests) {
    std::string good = MakeDisc("good", "--tracks 2 --sectors 80");
    std::string log = dir_ + "/requests.log";
    // The variables are set for this one command. Quoting keeps the shell from reading the * of
    // the rule or characters in the paths as its own.
    std::string env = "QUILLET_CDROM=" + testsupport::ShellQuote(good) +
                      " QUILLET_FAULTS=" + testsupport::ShellQuote("discinfo:*:2:1@" + good) +
                      " QUILLET_FAULTS_LOG=" + testsupport::ShellQuote(log) + " ";
    int status = 0;
    std::string out =
        testsupport::RunCommand(env + testsupport::ShellQuote(QUILLET_CDINFO) + " 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find(Text(CDU_NO_DISC)), std::string::npos) << out;
    std::string requests = cdtest::ReadFile(log);
    // The third number is the answer, here the injected 2. The lockdoor line with sector 0 is the
    // unlocking, so the tool frees the door even after the failure.
    EXPECT_NE(requests.find("discinfo 0 0 2 " + good), std::string::npos) << requests;
    EXPECT_NE(requests.find("lockdoor 0 0 0 " + good), std::string::npos) << requests;
}

}  // namespace
