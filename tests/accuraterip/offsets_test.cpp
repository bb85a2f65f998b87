// The checksums at any offset of a track's audio and the offsets the database confirms: against
// the grab's own checksum accumulator, at every offset of a window, and on a generated disc
// whose audio a drive delivered shifted.
#include <algorithm>
#include <cstring>
#include <random>

#include "artest.h"
#include "grab/checksums.h"

namespace {

constexpr std::uint32_t kSector = 588;

std::vector<std::uint8_t> RandomSamples(std::size_t samples, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(samples * 4);
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint32_t word = rng();
        std::memcpy(bytes.data() + 4 * i, &word, 4);
    }
    return bytes;
}

ArTrackAudio AudioOf(const std::vector<std::uint8_t>& bytes, std::uint32_t margin, bool first,
                     bool last) {
    ArTrackAudio audio;
    audio.data = bytes.data();
    audio.samples = bytes.size() / 4;
    audio.margin = margin;
    audio.firstTrack = first;
    audio.lastTrack = last;
    return audio;
}

// The grab's checksums of `sectors` sectors starting at sample `from` of bytes.
TrackChecksums GrabSums(const std::vector<std::uint8_t>& bytes, std::size_t from,
                        std::uint32_t sectors, bool first, bool last) {
    ChecksumAccumulator sums(sectors, first, last);
    sums.Add(bytes.data() + 4 * from, std::size_t{sectors} * kSector * 4);
    return sums.Result();
}

struct Flags {
    bool first;
    bool last;
};
const Flags kFlags[] = {{false, false}, {true, false}, {false, true}, {true, true}};

TEST(ArOffsetSums, EqualTheGrabsChecksumsAtEachOffset) {
    const std::uint32_t sectors = 12;
    const std::uint32_t margin = 700;
    const std::vector<std::uint8_t> bytes = RandomSamples(sectors * kSector + 2 * margin, 11);
    for (const Flags& f : kFlags) {
        for (std::int32_t offset : {-700, -1, 0, 1, 37, 588, 700}) {
            SCOPED_TRACE(::testing::Message() << f.first << f.last << " offset " << offset);
            ArSums sums;
            ASSERT_EQ(ArChecksumsAt(AudioOf(bytes, margin, f.first, f.last), offset, &sums), kArOk);
            const TrackChecksums grab = GrabSums(bytes, margin + offset, sectors, f.first, f.last);
            EXPECT_EQ(sums.v1, grab.accurateRipV1);
            EXPECT_EQ(sums.v2, grab.accurateRipV2);
        }
    }
}

TEST(ArOffsetSums, SlidingSumEqualsTheDirectOneAtEveryOffset) {
    // Every v1 of the window is put in the database; the one pass must find each offset, with
    // the checksums computed directly there.
    const std::int32_t range = 300;
    struct Track {
        std::size_t samples;
        Flags flags;
    };
    std::vector<Track> tracks;
    for (const Flags& f : kFlags) {
        tracks.push_back({7001, f});
    }
    tracks.push_back({5000, {true, true}});  // shorter than both skipped stretches: sums 0
    tracks.push_back({1, {false, false}});
    for (const Track& t : tracks) {
        SCOPED_TRACE(::testing::Message()
                     << t.samples << " samples " << t.flags.first << t.flags.last);
        const std::vector<std::uint8_t> bytes = RandomSamples(t.samples + 2 * range, 5);
        const ArTrackAudio audio = AudioOf(bytes, range, t.flags.first, t.flags.last);
        std::vector<ArSums> direct;
        std::vector<ArEntry> entries;
        for (std::int32_t o = -range; o <= range; ++o) {
            ArSums sums;
            ASSERT_EQ(ArChecksumsAt(audio, o, &sums), kArOk);
            direct.push_back(sums);
            ArEntry entry;
            entry.tracks.push_back({static_cast<std::uint32_t>(1 + (o + range) % 200), sums.v1, 0});
            entries.push_back(entry);
        }
        std::vector<ArOffsetMatch> matches;
        ASSERT_EQ(ArFindOffsets(audio, entries, 0, range, &matches), kArOk);
        ASSERT_EQ(matches.size(), direct.size());
        for (std::size_t i = 0; i < matches.size(); ++i) {
            EXPECT_EQ(matches[i].offset, static_cast<std::int32_t>(i) - range);
            EXPECT_EQ(matches[i].sums.v1, direct[i].v1) << matches[i].offset;
            EXPECT_EQ(matches[i].sums.v2, direct[i].v2) << matches[i].offset;
            EXPECT_GT(matches[i].v1Confidence, 0u);
        }
    }
}

// The search fed as a grab reads, in pieces of any size, finds what it finds over the audio in
// memory, v1 alone; past the stream's end nothing is taken, and a stream cut short finds nothing.
TEST(ArOffsetScan, FedInPiecesFindsWhatTheWholeAudioGives) {
    const std::int32_t range = 400;
    for (const Flags& f : kFlags) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{255},
                                  std::size_t{588 * 27}, std::size_t{1} << 20}) {
            SCOPED_TRACE(::testing::Message() << f.first << f.last << " piece " << piece);
            const std::size_t samples = 9000;
            const std::vector<std::uint8_t> bytes = RandomSamples(samples + 2 * range, 8);
            const ArTrackAudio audio = AudioOf(bytes, range, f.first, f.last);
            // Entries with the v1 at a few offsets.
            std::vector<ArEntry> entries(1);
            for (std::int32_t o : {-400, -37, 0, 1, 399, 400}) {
                ArSums sums;
                ASSERT_EQ(ArChecksumsAt(audio, o, &sums), kArOk);
                entries[0].tracks.assign(1, {7, sums.v1, 0});
                entries.push_back(entries[0]);
            }
            std::vector<ArOffsetMatch> whole;
            ASSERT_EQ(ArFindOffsets(audio, entries, 0, range, &whole), kArOk);
            ArOffsetScan scan;
            ASSERT_EQ(ArStartOffsetScan(samples, f.first, f.last, range, &scan), kArOk);
            for (std::size_t at = 0; at < bytes.size(); at += piece * 4)
                ArFeedOffsetScan(&scan, bytes.data() + at, std::min(piece * 4, bytes.size() - at));
            ASSERT_TRUE(ArOffsetScanWhole(scan));
            ArFeedOffsetScan(&scan, bytes.data(), 400);  // past the end: not taken
            std::vector<ArOffsetMatch> fed;
            ASSERT_EQ(ArOffsetScanMatches(scan, entries, 0, &fed), kArOk);
            ASSERT_EQ(fed.size(), whole.size());
            for (std::size_t i = 0; i < fed.size(); ++i) {
                EXPECT_EQ(fed[i].offset, whole[i].offset);
                EXPECT_EQ(fed[i].sums.v1, whole[i].sums.v1);
                EXPECT_EQ(fed[i].v1Confidence, whole[i].v1Confidence);
                EXPECT_EQ(fed[i].v2Confidence, 0u);
            }
        }
    }
    ArOffsetScan cut;
    ASSERT_EQ(ArStartOffsetScan(1000, false, false, 10, &cut), kArOk);
    const std::vector<std::uint8_t> bytes = RandomSamples(1019, 2);
    ArFeedOffsetScan(&cut, bytes.data(), bytes.size());
    EXPECT_FALSE(ArOffsetScanWhole(cut));
    std::vector<ArOffsetMatch> matches;
    EXPECT_EQ(ArOffsetScanMatches(cut, {}, 0, &matches), kArBadAudio);
    ArOffsetScan refused;
    EXPECT_EQ(ArStartOffsetScan(0, false, false, 10, &refused), kArBadAudio);
    EXPECT_EQ(ArStartOffsetScan(10, false, false, kArOffsetRange + 1, &refused), kArBadAudio);
    EXPECT_EQ(ArStartOffsetScan(10, false, false, -1, &refused), kArBadAudio);
}

// A grab feeds the edges alone and hands in its own checksum and plain sum of the track: the
// search then starts where one that summed every sample itself does, for tracks long and short
// (shorter than the range, shorter than the stretches the first and last tracks leave out).
TEST(ArOffsetScan, EdgesAndTheGrabsChecksumsStartWhereTheFullSumsDo) {
    const std::int32_t range = 700;
    for (const Flags& f : kFlags) {
        for (std::uint32_t sectors : {16u, 9u, 6u, 2u, 1u}) {
            SCOPED_TRACE(::testing::Message() << f.first << f.last << " " << sectors);
            const std::uint32_t samples = sectors * kSector;
            const std::vector<std::uint8_t> bytes = RandomSamples(samples + 2 * range, 17);
            ArOffsetScan full, edges;
            ASSERT_EQ(ArStartOffsetScan(samples, f.first, f.last, range, &full), kArOk);
            ASSERT_EQ(ArStartOffsetScan(samples, f.first, f.last, range, &edges, false), kArOk);
            ArFeedOffsetScan(&full, bytes.data(), bytes.size());
            ArFeedOffsetScan(&edges, bytes.data(), bytes.size());
            std::vector<ArOffsetMatch> matches;
            EXPECT_EQ(ArOffsetScanMatches(edges, {}, 0, &matches), kArBadAudio);  // no sums yet
            // The grab's checksums of the track as read (offset 0), and the plain sum of the
            // samples they count, computed here one by one.
            const TrackChecksums grab = GrabSums(bytes, range, sectors, f.first, f.last);
            std::uint32_t plain = 0;
            const std::uint32_t from = f.first ? 2940 : 1;
            const std::uint32_t to = f.last ? (samples > 2940 ? samples - 2940 : 0) : samples;
            for (std::uint32_t k = from; k <= to; ++k) {
                std::uint32_t x;
                std::memcpy(&x, bytes.data() + 4 * (range + k - 1), 4);
                plain += x;
            }
            EXPECT_EQ(grab.accurateRipSamples, plain);
            ASSERT_EQ(ArSetOffsetScanSums(&edges, grab.accurateRipV1, grab.accurateRipSamples),
                      kArOk);
            EXPECT_EQ(edges.sum, full.sum);
            EXPECT_EQ(edges.plain, full.plain);
        }
    }
    ArOffsetScan cut;
    ASSERT_EQ(ArStartOffsetScan(100, false, false, 10, &cut, false), kArOk);
    EXPECT_EQ(ArSetOffsetScanSums(&cut, 0, 0), kArBadAudio);
}

// The offsets of a disc's tracks, grouped: most tracks first, each offset's lowest confidence.
TEST(ArOffsetFindings, GroupTheTracksThatMatchAtEachOffset) {
    auto match = [](std::int32_t offset, std::uint32_t v1, std::uint32_t v2) {
        ArOffsetMatch m;
        m.offset = offset;
        m.v1Confidence = v1;
        m.v2Confidence = v2;
        return m;
    };
    const std::vector<ArTrackOffsets> tracks = {
        {0, {match(30, 5, 0), match(-12, 2, 0)}},
        {2, {match(30, 0, 9)}},
        {1, {match(30, 4, 7), match(700, 1, 0)}},
        {3, {match(-12, 3, 3)}},
    };
    const std::vector<ArOffsetFinding> found = ArGroupOffsets(tracks);
    ASSERT_EQ(found.size(), 3u);
    std::vector<std::string> texts;
    for (const ArOffsetFinding& f : found)
        texts.push_back(ArOffsetText(f));
    EXPECT_EQ(texts, (std::vector<std::string>{"offset +30: tracks 1, 2, 3, confidence 5",
                                               "offset -12: tracks 1, 4, confidence 2",
                                               "offset +700: track 2, confidence 1"}));
    ArOffsetFinding zero;
    zero.tracks = {4};
    EXPECT_EQ(ArOffsetText(zero), "offset +0: track 5, confidence 0");
    EXPECT_TRUE(ArGroupOffsets({}).empty());
}

TEST(ArOffsetSums, RefusesAudioWithoutRoomForTheOffsets) {
    const std::vector<std::uint8_t> bytes = RandomSamples(1000, 3);
    ArSums sums;
    std::vector<ArOffsetMatch> matches;
    const std::vector<ArEntry> none;
    EXPECT_EQ(ArChecksumsAt(AudioOf(bytes, 100, false, false), 101, &sums), kArBadAudio);
    EXPECT_EQ(ArChecksumsAt(AudioOf(bytes, 100, false, false), -101, &sums), kArBadAudio);
    EXPECT_EQ(ArChecksumsAt(AudioOf(bytes, 500, false, false), 0, &sums), kArBadAudio);  // no track
    EXPECT_EQ(ArChecksumsAt(AudioOf(bytes, 501, false, false), 0, &sums), kArBadAudio);
    EXPECT_EQ(ArChecksumsAt(AudioOf(bytes, 100, false, false), 0, nullptr), kArBadAudio);
    ArTrackAudio nothing = AudioOf(bytes, 100, false, false);
    nothing.data = nullptr;
    EXPECT_EQ(ArChecksumsAt(nothing, 0, &sums), kArBadAudio);
    EXPECT_EQ(ArFindOffsets(AudioOf(bytes, 100, false, false), none, 0, 101, &matches),
              kArBadAudio);
    EXPECT_EQ(ArFindOffsets(AudioOf(bytes, 100, false, false), none, 0, -1, &matches), kArBadAudio);
    EXPECT_EQ(ArFindOffsets(AudioOf(bytes, 100, false, false), none, 0, 100, &matches), kArOk);
    EXPECT_TRUE(matches.empty());
}

// A disc made by mkdisc.py, read as a drive with a read offset delivers it: every sample comes
// `shift` samples late (a positive shift) or early, silence past the disc's ends.
class ArShiftedDisc : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Make("quillet-aroffset"));
        const std::string base = (dir_.path() / "disc").string();
        artest::MakeImage(base, "--lengths 40,60,40 --seed 3");
        const std::string bin = testfiles::ReadFile(base + ".bin");
        disc_.assign(bin.begin(), bin.end());
        ASSERT_EQ(disc_.size(), std::size_t{140} * kSector * 4);
    }

    // The samples a drive with this shift delivers for [from, from + count) of the disc.
    std::vector<std::uint8_t> Delivered(std::int64_t from, std::size_t count, std::int32_t shift) {
        std::vector<std::uint8_t> out(count * 4, 0);
        const auto total = static_cast<std::int64_t>(disc_.size() / 4);
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t source = from + static_cast<std::int64_t>(i) - shift;
            if (source >= 0 && source < total) {
                std::memcpy(out.data() + 4 * i, disc_.data() + 4 * source, 4);
            }
        }
        return out;
    }

    testfiles::ScratchDir dir_;
    std::vector<std::uint8_t> disc_;
};

TEST_F(ArShiftedDisc, FindsTheDrivesShift) {
    struct Track {
        std::uint32_t place, start, sectors;
    };
    const Track tracks[] = {{0, 0, 40}, {1, 40, 60}, {2, 100, 40}};
    std::vector<ArEntry> entries(2);  // one with the v1 sums, one with the v2 sums
    for (const Track& t : tracks) {
        const TrackChecksums sums =
            GrabSums(disc_, std::size_t{t.start} * kSector, t.sectors, t.place == 0, t.place == 2);
        entries[0].tracks.push_back({5, sums.accurateRipV1, 0});
        entries[1].tracks.push_back({3, sums.accurateRipV2, 0});
    }
    for (std::int32_t shift : {30, -30, 0, 667, 2940, -2940}) {
        for (const Track& t : tracks) {
            SCOPED_TRACE(::testing::Message() << "shift " << shift << " track " << t.place + 1);
            const std::uint32_t margin = kArOffsetRange;
            const std::size_t samples = std::size_t{t.sectors} * kSector;
            const std::vector<std::uint8_t> audio =
                Delivered(std::int64_t{t.start} * kSector - margin, samples + 2 * margin, shift);
            std::vector<ArOffsetMatch> matches;
            ASSERT_EQ(ArFindOffsets(AudioOf(audio, margin, t.place == 0, t.place == 2), entries,
                                    t.place, kArOffsetRange, &matches),
                      kArOk);
            ASSERT_EQ(matches.size(), 1u);
            EXPECT_EQ(matches[0].offset, shift);
            EXPECT_EQ(matches[0].sums.v1, entries[0].tracks[t.place].checksum);
            EXPECT_EQ(matches[0].sums.v2, entries[1].tracks[t.place].checksum);
            EXPECT_EQ(matches[0].v1Confidence, 5u);
            EXPECT_EQ(matches[0].v2Confidence, 3u);
        }
    }
}

}  // namespace
