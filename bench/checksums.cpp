// Throughput of a track's checksums (CRC32 and AccurateRip v1 and v2, grab/checksums.cpp) over a
// four-minute track of random samples, fed as the grab feeds them (27-sector bursts) and in one
// piece, beside libdeflate's CRC32 alone, which tells how the time splits.
//
//   build/bench/checksums_bench [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
