// The track checksums against a plain computation from their definition, over random and
// extreme samples, fed in pieces that end on every kind of edge: the skipped areas at the start
// of the first and the end of the last audio track, and the blocks of the vector loop.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "grab/checksums.h"

namespace {

constexpr std::uint32_t kSamplesPerSector = 588;
constexpr std::uint32_t kSkipped = 5 * kSamplesPerSector;  // 2940

std::uint32_t BitwiseCrc32(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Sample i (from 0) has the multiplier i + 1. The first audio track leaves out its first five
// sectors but one sample (multipliers 1 to 2939), the last one its last five sectors.
TrackChecksums Reference(const std::vector<std::uint32_t>& samples, std::uint32_t sectors,
                         bool first, bool last) {
    const std::uint64_t trackSamples = static_cast<std::uint64_t>(sectors) * kSamplesPerSector;
    TrackChecksums sums;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint64_t k = i + 1;
        if ((first && k < kSkipped) || (last && k + kSkipped > trackSamples))
            continue;
        const std::uint64_t product = samples[i] * k;
        const auto low = static_cast<std::uint32_t>(product);
        const auto high = static_cast<std::uint32_t>(product >> 32);
        sums.accurateRipV1 += low;
        sums.accurateRipV2 += low + high;
    }
    std::vector<std::uint8_t> bytes(samples.size() * 4);
    if (!bytes.empty())
        std::memcpy(bytes.data(), samples.data(), bytes.size());
    sums.crc32 = BitwiseCrc32(bytes);
    return sums;
}

struct Case {
    const char* what;
    std::uint32_t sectors;
    bool first, last;
    // Where each Add ends, in samples from the track's start; the last one is all that is fed
    // (the whole track unless the case says less).
    std::vector<std::uint32_t> ends;
};

std::vector<Case> Cases() {
    const std::uint32_t s20 = 20 * kSamplesPerSector;  // 11760
    const std::uint32_t end20 = s20 - kSkipped;        // 8820: the last counted multiplier
    std::vector<std::uint32_t> bursts;                 // 27-sector bursts, as the grab reads
    for (std::uint32_t at = 27 * kSamplesPerSector; at < 300 * kSamplesPerSector;
         at += 27 * kSamplesPerSector)
        bursts.push_back(at);
    bursts.push_back(300 * kSamplesPerSector);
    return {
        {"middle track, one piece", 20, false, false, {s20}},
        {"first and last, one piece", 20, true, true, {s20}},
        {"first track, pieces end around its first counted sample",
         20,
         true,
         false,
         {2938, 2939, 2940, 2941, s20}},
        {"last track, pieces end around its last counted sample",
         20,
         false,
         true,
         {end20 - 1, end20, end20 + 1, s20}},
        {"one sample, then one piece over both skipped areas", 20, true, true, {1, s20}},
        {"pieces wholly inside the skipped areas",
         20,
         true,
         true,
         {100, 2000, 2939, 8821, 9000, s20}},
        {"empty pieces on each edge", 20, true, true, {0, 2939, 2939, 8820, 8820, s20, s20}},
        {"counted stretches one short of, at and one past a block",
         20,
         true,
         false,
         {2939 + 255, 2939 + 255 + 256, 2939 + 255 + 256 + 257, 2939 + 1535, 2939 + 1536, s20}},
        {"middle track, stretches around blocks from the first sample",
         20,
         false,
         false,
         {1, 256, 257, 768, 1025, s20}},
        {"bursts of a 300-sector track", 300, true, true, bursts},
        {"partial first and last track: fed to inside the end area", 20, true, true, {9000}},
        {"partial: fed to inside the start area", 20, true, true, {1000}},
        {"first and last of 10 sectors: one counted sample", 10, true, true, {2939, 2940, 5880}},
        {"first and last of 9 sectors: nothing counted", 9, true, true, {5292}},
        {"first of 4 sectors: nothing counted", 4, true, false, {2352}},
        {"last of 5 sectors: nothing counted", 5, false, true, {2940}},
        {"last of 6 sectors", 6, false, true, {587, 588, 589, 3528}},
        {"empty track", 0, true, true, {0}},
    };
}

std::vector<std::uint32_t> Samples(std::size_t n, int kind) {
    std::vector<std::uint32_t> out(n);
    std::mt19937 random(12345);
    for (std::uint32_t& s : out)
        s = kind == 0 ? static_cast<std::uint32_t>(random()) : 0xFFFFFFFFu;
    return out;
}

TEST(ChecksumAccumulator, EqualsThePlainComputationWhereverThePiecesEnd) {
    for (const Case& c : Cases()) {
        for (int kind : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (kind == 0 ? ", random samples" : ", all ones"));
            const std::vector<std::uint32_t> samples = Samples(c.ends.back(), kind);
            // One byte in, so no piece starts on an aligned word.
            std::vector<std::uint8_t> bytes(1 + samples.size() * 4);
            if (!samples.empty())
                std::memcpy(bytes.data() + 1, samples.data(), samples.size() * 4);
            ChecksumAccumulator sums(c.sectors, c.first, c.last);
            std::uint32_t at = 0;
            for (std::uint32_t end : c.ends) {
                sums.Add(bytes.data() + 1 + at * 4, (end - at) * 4u);
                at = end;
            }
            sums.Add(nullptr, 0);  // nothing, not a new start
            const TrackChecksums want = Reference(samples, c.sectors, c.first, c.last);
            const TrackChecksums got = sums.Result();
            EXPECT_EQ(got.crc32, want.crc32);
            EXPECT_EQ(got.accurateRipV1, want.accurateRipV1);
            EXPECT_EQ(got.accurateRipV2, want.accurateRipV2);
        }
    }
}

}  // namespace
