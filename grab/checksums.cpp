#include "grab/checksums.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "samples are read as host words");

namespace {

constexpr std::uint32_t kSamplesPerSector = 588;
constexpr std::uint32_t kSkippedSamples = 5 * kSamplesPerSector;
// Samples per block of the AccurateRip loop. GCC vectorises at -O2 only loops whose vector code
// replaces the scalar one whole and pays off within one vector step: hence a fixed trip count
// and two samples a step (check with -fopt-info-vec-optimized; docs/performance.md).
constexpr std::size_t kBlockSamples = 256;

// One stereo sample as a little-endian word (the byte order of every host this builds for):
// left in the low half, right in the high.
inline std::uint32_t SampleAt(const std::uint8_t* data, std::size_t i) {
    std::uint32_t word;
    std::memcpy(&word, data + i * 4, sizeof word);
    return word;
}

// The 64-bit products of a sample with its multiplier, summed as their low and their high
// halves (each modulo 2^32): v1 is the sum of the low halves, v2 that of both.
struct ProductSums {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::uint32_t plain = 0;  // the samples themselves
};

inline void AddProduct(std::uint32_t sample, std::uint32_t multiplier, ProductSums* sums) {
    const std::uint64_t product = static_cast<std::uint64_t>(sample) * multiplier;
    sums->low += static_cast<std::uint32_t>(product);
    sums->high += static_cast<std::uint32_t>(product >> 32);
    sums->plain += sample;
}

// n samples with the multipliers k, k + 1, ...: whole blocks through the vector loop, the rest
// one by one.
ProductSums SumProducts(const std::uint8_t* data, std::size_t n, std::uint32_t k) {
    ProductSums sums;
    std::size_t i = 0;
    for (; i + kBlockSamples <= n; i += kBlockSamples) {
        const std::uint8_t* block = data + i * 4;
        const auto base = static_cast<std::uint32_t>(k + i);
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        std::uint32_t plain = 0;
        for (std::uint32_t j = 0; j < kBlockSamples; j += 2) {
            const std::uint32_t x = SampleAt(block, j);
            const std::uint32_t y = SampleAt(block, j + 1);
            const std::uint64_t a = static_cast<std::uint64_t>(x) * (base + j);
            const std::uint64_t b = static_cast<std::uint64_t>(y) * (base + j + 1);
            low += static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b);
            high += static_cast<std::uint32_t>(a >> 32) + static_cast<std::uint32_t>(b >> 32);
            plain += x + y;
        }
        sums.low += low;
        sums.high += high;
        sums.plain += plain;
    }
    for (; i < n; ++i)
        AddProduct(SampleAt(data, i), static_cast<std::uint32_t>(k + i), &sums);
    return sums;
}

}  // namespace

ChecksumAccumulator::ChecksumAccumulator(std::uint32_t sectors, bool firstTrack, bool lastTrack) {
    const std::uint32_t samples = sectors * kSamplesPerSector;
    from_ = firstTrack ? kSkippedSamples : 1;
    to_ = lastTrack ? (samples > kSkippedSamples ? samples - kSkippedSamples : 0) : samples;
}

void ChecksumAccumulator::Add(const std::uint8_t* data, std::size_t bytes) {
    // libdeflate answers a null pointer with the initial value, which would lose the sum so far.
    if (bytes == 0)
        return;
    sums_.crc32 = libdeflate_crc32(sums_.crc32, data, bytes);

    const std::size_t words = bytes / 4;
    const std::uint32_t m = next_;
    // Only the counted multipliers [from_, to_] of this stretch are visited.
    const std::uint64_t first = std::max<std::uint64_t>(m, from_);
    const std::uint64_t last =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(m) + words - 1, to_);
    if (words > 0 && first <= last) {
        const ProductSums sums =
            SumProducts(data + (first - m) * 4, static_cast<std::size_t>(last - first + 1),
                        static_cast<std::uint32_t>(first));
        sums_.accurateRipV1 += sums.low;
        sums_.accurateRipV2 += sums.low + sums.high;
        sums_.accurateRipSamples += sums.plain;
    }
    next_ = m + static_cast<std::uint32_t>(words);
}
