// The checksums of a track at any offset of its audio, and the offsets the database confirms.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "accuraterip/accuraterip.h"

static_assert(std::endian::native == std::endian::little, "samples are read as host words");

namespace {

constexpr std::uint32_t kSkippedSamples = 5 * 588;

// The counted multipliers first..last of a track of n samples; none when last < first.
struct Counted {
    std::uint32_t first = 1;
    std::uint32_t last = 0;
};

bool TrackOf(const ArTrackAudio& audio, std::uint32_t* samples, Counted* counted) {
    if (audio.data == nullptr || audio.samples / 2 < audio.margin) {
        return false;
    }
    const std::size_t n = audio.samples - 2 * static_cast<std::size_t>(audio.margin);
    if (n == 0 || n > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    *samples = static_cast<std::uint32_t>(n);
    counted->first = audio.firstTrack ? kSkippedSamples : 1;
    counted->last =
        !audio.lastTrack ? *samples : (*samples > kSkippedSamples ? *samples - kSkippedSamples : 0);
    return true;
}

bool Fits(const ArTrackAudio& audio, std::int32_t offset) {
    return offset >= -static_cast<std::int64_t>(audio.margin) &&
           offset <= static_cast<std::int64_t>(audio.margin);
}

std::uint32_t Word(const std::uint8_t* data, std::size_t index) {
    std::uint32_t word;
    std::memcpy(&word, data + index * 4, sizeof word);
    return word;
}

// The highest confidence above 0 with which an entry holds checksum for the track at place.
std::uint32_t ConfidenceOf(const std::vector<ArEntry>& entries, std::uint32_t place,
                           std::uint32_t checksum) {
    std::uint32_t best = 0;
    for (const ArEntry& entry : entries) {
        if (place < entry.tracks.size() && entry.tracks[place].checksum == checksum) {
            best = std::max(best, entry.tracks[place].confidence);
        }
    }
    return best;
}

}  // namespace

int ArChecksumsAt(const ArTrackAudio& audio, std::int32_t offset, ArSums* sums) {
    std::uint32_t n = 0;
    Counted counted;
    if (sums == nullptr || !TrackOf(audio, &n, &counted) || !Fits(audio, offset)) {
        return kArBadAudio;
    }
    // Multiplier k takes the sample at margin + offset + k - 1.
    const std::size_t base = static_cast<std::size_t>(audio.margin + std::int64_t{offset} - 1);
    std::uint32_t v1 = 0;
    std::uint32_t v2 = 0;
    for (std::uint64_t k = counted.first; k <= counted.last; ++k) {
        const std::uint64_t product = Word(audio.data, base + k) * k;
        v1 += static_cast<std::uint32_t>(product);
        v2 += static_cast<std::uint32_t>(product) + static_cast<std::uint32_t>(product >> 32);
    }
    sums->v1 = v1;
    sums->v2 = v2;
    return kArOk;
}

int ArFindOffsets(const ArTrackAudio& audio, const std::vector<ArEntry>& entries,
                  std::uint32_t place, std::int32_t range, std::vector<ArOffsetMatch>* matches) {
    std::uint32_t n = 0;
    Counted counted;
    if (matches == nullptr || range < 0 || !TrackOf(audio, &n, &counted) || !Fits(audio, -range) ||
        !Fits(audio, range)) {
        return kArBadAudio;
    }
    matches->clear();
    std::vector<std::uint32_t> wanted;
    for (const ArEntry& entry : entries) {
        if (place < entry.tracks.size() && entry.tracks[place].confidence > 0) {
            wanted.push_back(entry.tracks[place].checksum);
        }
    }
    if (wanted.empty()) {
        return kArOk;
    }
    std::sort(wanted.begin(), wanted.end());

    // With x(i) the sample at index i, c = margin - 1, and a..b the counted multipliers,
    //   S(o) = sum over k = a..b of k * x(c + o + k)   (v1 at offset o, modulo 2^32)
    //   P(o) = sum over k = a..b of x(c + o + k).
    // Moving one sample on, substitute j = k + 1:
    //   S(o+1) = sum over j = a+1..b+1 of (j - 1) * x(c + o + j)
    //          = S(o) - a * x(c+o+a) + (b+1) * x(c+o+b+1) - (P(o) - x(c+o+a) + x(c+o+b+1))
    //          = S(o) - P(o) - (a - 1) * x(c+o+a) + b * x(c+o+b+1)
    //   P(o+1) = P(o) - x(c+o+a) + x(c+o+b+1),
    // a constant number of operations per offset, all modulo 2^32 like the checksum itself.
    const std::uint32_t a = counted.first;
    const std::uint32_t b = counted.last;
    const bool any = b >= a;
    const std::int64_t c = static_cast<std::int64_t>(audio.margin) - 1;
    std::uint32_t s = 0;
    std::uint32_t p = 0;
    if (any) {
        const auto start = static_cast<std::size_t>(c - range);
        for (std::uint64_t k = a; k <= b; ++k) {
            const std::uint32_t x = Word(audio.data, start + k);
            s += x * static_cast<std::uint32_t>(k);
            p += x;
        }
    }
    for (std::int32_t o = -range;; ++o) {
        if (std::binary_search(wanted.begin(), wanted.end(), s)) {
            ArOffsetMatch match;
            match.offset = o;
            ArChecksumsAt(audio, o, &match.sums);
            match.v1Confidence = ConfidenceOf(entries, place, match.sums.v1);
            match.v2Confidence = ConfidenceOf(entries, place, match.sums.v2);
            matches->push_back(match);
        }
        if (o == range) {
            break;
        }
        if (any) {
            const auto at = static_cast<std::size_t>(c + o);
            const std::uint32_t leaving = Word(audio.data, at + a);
            const std::uint32_t entering = Word(audio.data, at + b + 1);
            s = s - p - (a - 1) * leaving + b * entering;
            p = p - leaving + entering;
        }
    }
    return kArOk;
}
