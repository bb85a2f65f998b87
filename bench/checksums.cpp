// Throughput of a track's checksums (CRC32 and AccurateRip v1 and v2, grab/checksums.cpp) over a
// four-minute track of random samples, fed as the grab feeds them (27-sector bursts) and in one
// piece, beside libdeflate's CRC32 alone, which tells how the time splits; and the AccurateRip
// offset search of the same track, as a run makes it (the edges kept from the bursts, the start
// from the checksums, every offset of +-2940 samples compared) and over the track in memory
// (ArFindOffsets, which sums the samples itself).
//
//   build/bench/checksums_bench [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "accuraterip/accuraterip.h"
#include "grab/checksums.h"

namespace {

constexpr std::uint32_t kSectorBytes = 2352;
constexpr std::uint32_t kTrackSectors = 4 * 60 * 75;  // 18000 sectors, 42336000 bytes
constexpr std::uint32_t kBurstSectors = 27;

const std::vector<std::uint8_t>& Track() {
    static const std::vector<std::uint8_t> track = [] {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kTrackSectors) * kSectorBytes);
        std::mt19937 random(1);
        for (std::uint8_t& b : bytes)
            b = static_cast<std::uint8_t>(random());
        return bytes;
    }();
    return track;
}

// The first and last track of a disc, so both skipped areas are on the way.
void TrackChecksumsInPieces(benchmark::State& state) {
    const std::vector<std::uint8_t>& track = Track();
    const std::size_t piece = static_cast<std::size_t>(state.range(0)) * kSectorBytes;
    for (auto _ : state) {
        ChecksumAccumulator sums(kTrackSectors, true, true);
        for (std::size_t at = 0; at < track.size(); at += piece)
            sums.Add(track.data() + at, std::min(piece, track.size() - at));
        benchmark::DoNotOptimize(sums.Result());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * track.size()));
}
BENCHMARK(TrackChecksumsInPieces)->Arg(kBurstSectors)->Arg(kTrackSectors)->ArgName("sectors");

void Crc32Alone(benchmark::State& state) {
    const std::vector<std::uint8_t>& track = Track();
    const std::size_t piece = static_cast<std::size_t>(kBurstSectors) * kSectorBytes;
    for (auto _ : state) {
        std::uint32_t crc = 0;
        for (std::size_t at = 0; at < track.size(); at += piece)
            crc = libdeflate_crc32(crc, track.data() + at, std::min(piece, track.size() - at));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * track.size()));
}
BENCHMARK(Crc32Alone);

// The database's entries for the track: three checksums, none of them the track's.
std::vector<ArEntry> Entries() {
    std::vector<ArEntry> entries(3);
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        entries[i].tracks.push_back({5, 0x12345678u + i, 0});
    return entries;
}

void OffsetSearchAsARunMakesIt(benchmark::State& state) {
    const std::vector<std::uint8_t>& track = Track();
    const std::vector<std::uint8_t> beside(static_cast<std::size_t>(kArOffsetRange) * 4, 0);
    const std::size_t piece = static_cast<std::size_t>(kBurstSectors) * kSectorBytes;
    ChecksumAccumulator sums(kTrackSectors, false, false);
    sums.Add(track.data(), track.size());
    const TrackChecksums own = sums.Result();
    const std::vector<ArEntry> entries = Entries();
    for (auto _ : state) {
        ArOffsetScan scan;
        ArStartOffsetScan(kTrackSectors * (kSectorBytes / 4), false, false, kArOffsetRange, &scan,
                          false);
        ArFeedOffsetScan(&scan, beside.data(), beside.size());
        for (std::size_t at = 0; at < track.size(); at += piece)
            ArFeedOffsetScan(&scan, track.data() + at, std::min(piece, track.size() - at));
        ArFeedOffsetScan(&scan, beside.data(), beside.size());
        ArSetOffsetScanSums(&scan, own.accurateRipV1, own.accurateRipSamples);
        std::vector<ArOffsetMatch> matches;
        ArOffsetScanMatches(scan, entries, 0, &matches);
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * track.size()));
}
BENCHMARK(OffsetSearchAsARunMakesIt);

void OffsetSearchInMemory(benchmark::State& state) {
    const std::vector<std::uint8_t>& track = Track();
    std::vector<std::uint8_t> audio(track.size() + 2 * std::size_t{kArOffsetRange} * 4, 0);
    std::copy(track.begin(), track.end(), audio.begin() + std::size_t{kArOffsetRange} * 4);
    ArTrackAudio in;
    in.data = audio.data();
    in.samples = audio.size() / 4;
    in.margin = kArOffsetRange;
    const std::vector<ArEntry> entries = Entries();
    for (auto _ : state) {
        std::vector<ArOffsetMatch> matches;
        ArFindOffsets(in, entries, 0, kArOffsetRange, &matches);
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * track.size()));
}
BENCHMARK(OffsetSearchInMemory);

}  // namespace

BENCHMARK_MAIN();
