/*
 * Folds a track's PCM into a CRC32 and two position-weighted sums as it arrives in pieces. The
 * constructor fixes the range of sample positions that count, and Add carries the position of the
 * next sample from call to call. Pieces must therefore come in track order and without gaps; how
 * the track is cut into them does not change the result.
 */
#include "grab/checksums.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "samples are read as host words");

namespace {

constexpr std::uint32_t kSamplesPerSector = 588;
constexpr std::uint32_t kSkippedSamples = 5 * kSamplesPerSector;

}  // namespace

ChecksumAccumulator::ChecksumAccumulator(std::uint32_t sectors, bool firstTrack, bool lastTrack) {
    const std::uint32_t samples = sectors * kSamplesPerSector;
    // Positions start at 1, so a first track counts from position 2940 on. A last track of 10
    // sectors (5880 samples) ends at 5880 - 2940 = 2940; one of five sectors or fewer gets 0 and
    // counts nothing.
    from_ = firstTrack ? kSkippedSamples : 1;
    to_ = lastTrack ? (samples > kSkippedSamples ? samples - kSkippedSamples : 0) : samples;
    sums_.crc32 = static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0));
}

void ChecksumAccumulator::Add(const std::uint8_t* data, std::size_t bytes) {
    const std::uint8_t* p = data;
    std::size_t left = bytes;
    uLong crc = sums_.crc32;
    while (left > 0) {
        // zlib takes the length as a uInt, which can be narrower than size_t.
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        crc = ::crc32(crc, p, chunk);
        p += chunk;
        left -= chunk;
    }
    sums_.crc32 = static_cast<std::uint32_t>(crc);

    std::uint32_t v1 = sums_.accurateRipV1;
    std::uint32_t v2 = sums_.accurateRipV2;
    const std::size_t words = bytes / 4;
    const std::uint32_t m = next_;
    // Only the counted multipliers [from_, to_] of this stretch are visited.
    const std::uint64_t first = std::max<std::uint64_t>(m, from_);
    const std::uint64_t last =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(m) + words - 1, to_);
    for (std::uint64_t k = first; words > 0 && k <= last; ++k) {
        // One stereo sample as a little-endian word (the byte order of every host this builds
        // for): left in the low half, right in the high.
        std::uint32_t word;
        std::memcpy(&word, data + (k - m) * 4, sizeof word);
        // The product needs 64 bits: v1 adds its low half, v2 both halves. Word 0x80000000 at
        // position 2 adds 0 to v1 and 1 to v2.
        const std::uint64_t product = static_cast<std::uint64_t>(word) * k;
        v1 += static_cast<std::uint32_t>(product);
        v2 += static_cast<std::uint32_t>(product) + static_cast<std::uint32_t>(product >> 32);
    }
    sums_.accurateRipV1 = v1;
    sums_.accurateRipV2 = v2;
    next_ = m + static_cast<std::uint32_t>(words);
}
