// The checksums of a track at any offset of its audio, and the offsets the database confirms.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "accuraterip/accuraterip.h"
#include "resources/texts.h"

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

}  // namespace

std::uint32_t ArConfidenceOf(const std::vector<ArEntry>& entries, std::uint32_t place,
                             std::uint32_t checksum) {
    std::uint32_t best = 0;
    for (const ArEntry& entry : entries) {
        if (place < entry.tracks.size() && entry.tracks[place].checksum == checksum) {
            best = std::max(best, entry.tracks[place].confidence);
        }
    }
    return best;
}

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

int ArStartOffsetScan(std::uint32_t samples, bool firstTrack, bool lastTrack, std::int32_t range,
                      ArOffsetScan* scan, bool summing) {
    if (scan == nullptr || samples == 0 || range < 0 || range > kArOffsetRange) {
        return kArBadAudio;
    }
    *scan = ArOffsetScan{};
    scan->summing = summing;
    scan->samples = samples;
    scan->range = range;
    scan->first = firstTrack ? kSkippedSamples : 1;
    scan->last = !lastTrack ? samples : (samples > kSkippedSamples ? samples - kSkippedSamples : 0);
    const auto edge = static_cast<std::size_t>(2 * range);
    scan->leaving.assign(edge, 0);
    scan->entering.assign(edge, 0);
    return kArOk;
}

namespace {

// Samples per block of the sum's loop: a fixed trip count that GCC vectorises at -O2, as the
// grab's own checksum loop (grab/checksums.cpp).
constexpr std::size_t kBlockSamples = 256;

// The sum of sample x multiplier and the plain sum of n samples with the multipliers k, k + 1,
// ..., modulo 2^32.
void AddSums(const std::uint8_t* data, std::size_t n, std::uint32_t k, std::uint32_t* sum,
             std::uint32_t* plain) {
    std::size_t i = 0;
    std::uint32_t s = 0;
    std::uint32_t p = 0;
    for (; i + kBlockSamples <= n; i += kBlockSamples) {
        const std::uint8_t* block = data + i * 4;
        const auto base = static_cast<std::uint32_t>(k + i);
        std::uint32_t bs = 0;
        std::uint32_t bp = 0;
        for (std::uint32_t j = 0; j < kBlockSamples; ++j) {
            const std::uint32_t x = Word(block, j);
            bs += x * (base + j);
            bp += x;
        }
        s += bs;
        p += bp;
    }
    for (; i < n; ++i) {
        const std::uint32_t x = Word(data, i);
        s += x * static_cast<std::uint32_t>(k + i);
        p += x;
    }
    *sum += s;
    *plain += p;
}

// The stream's samples [at, at + n) that fall in [from, from + edge.size()), into edge.
void KeepEdge(const std::uint8_t* data, std::uint64_t at, std::size_t n, std::uint64_t from,
              std::vector<std::uint32_t>* edge) {
    const std::uint64_t lo = std::max(at, from);
    const std::uint64_t hi = std::min<std::uint64_t>(at + n, from + edge->size());
    for (std::uint64_t i = lo; i < hi; ++i) {
        (*edge)[static_cast<std::size_t>(i - from)] = Word(data, static_cast<std::size_t>(i - at));
    }
}

}  // namespace

void ArFeedOffsetScan(ArOffsetScan* scan, const std::uint8_t* data, std::size_t bytes) {
    if (scan == nullptr || data == nullptr) {
        return;
    }
    const std::uint64_t total = std::uint64_t{scan->samples} + 2 * std::uint64_t(scan->range);
    const std::uint64_t at = scan->fed;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes / 4, total > at ? total - at : 0));
    if (n == 0) {
        return;
    }
    // At offset -range the multiplier k takes the stream's sample k - 1: the counted ones are
    // first - 1 .. last - 1.
    if (scan->last >= scan->first) {
        const std::uint64_t lo = std::max<std::uint64_t>(at, scan->first - 1);
        const std::uint64_t hi = std::min<std::uint64_t>(at + n, scan->last);
        if (scan->summing && lo < hi) {
            AddSums(data + (lo - at) * 4, static_cast<std::size_t>(hi - lo),
                    static_cast<std::uint32_t>(lo + 1), &scan->sum, &scan->plain);
        }
        KeepEdge(data, at, n, scan->first - 1, &scan->leaving);
        KeepEdge(data, at, n, scan->last, &scan->entering);
    }
    scan->fed = at + n;
    scan->summed = scan->summing && ArOffsetScanWhole(*scan);
}

bool ArOffsetScanWhole(const ArOffsetScan& scan) {
    return scan.samples > 0 &&
           scan.fed == std::uint64_t{scan.samples} + 2 * std::uint64_t(scan.range);
}

int ArSetOffsetScanSums(ArOffsetScan* scan, std::uint32_t v1, std::uint32_t plain) {
    if (scan == nullptr || !ArOffsetScanWhole(*scan)) {
        return kArBadAudio;
    }
    // v1 takes the stream's samples W1 = range + first - 1 .. range + last - 1 with the
    // multipliers j - range + 1; the sum at -range takes W2 = first - 1 .. last - 1 with j + 1.
    // Over W1, sum (j + 1) x(j) = v1 + range x plain; the samples of W1 not in W2 (the last
    // range of the track, or all of W1 when the windows do not meet) are taken off and those of
    // W2 not in W1 put on: all of them at the stream's edges.
    const std::int64_t range = scan->range;
    const std::int64_t a = scan->first;
    const std::int64_t b = scan->last;
    std::uint32_t s = 0;
    std::uint32_t p = 0;
    if (b >= a) {
        s = v1 + static_cast<std::uint32_t>(range) * plain;
        p = plain;
        for (std::int64_t j = std::max(range + a - 1, b); j <= range + b - 1; ++j) {
            const std::uint32_t x = scan->entering[static_cast<std::size_t>(j - b)];
            s -= static_cast<std::uint32_t>(j + 1) * x;
            p -= x;
        }
        for (std::int64_t j = a - 1; j <= std::min(b - 1, range + a - 2); ++j) {
            const std::uint32_t x = scan->leaving[static_cast<std::size_t>(j - (a - 1))];
            s += static_cast<std::uint32_t>(j + 1) * x;
            p += x;
        }
    }
    scan->sum = s;
    scan->plain = p;
    scan->summed = true;
    return kArOk;
}

int ArOffsetScanMatches(const ArOffsetScan& scan, const std::vector<ArEntry>& entries,
                        std::uint32_t place, std::vector<ArOffsetMatch>* matches) {
    if (matches == nullptr || !ArOffsetScanWhole(scan) || !scan.summed) {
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

    // With x(i) the stream's sample i and a..b the counted multipliers, at offset o
    //   S(o) = sum over k = a..b of k * x(range + o + k - 1)   (v1, modulo 2^32)
    //   P(o) = sum over k = a..b of x(range + o + k - 1).
    // Moving one sample on, substitute j = k + 1:
    //   S(o+1) = sum over j = a+1..b+1 of (j - 1) * x(range + o + j - 1)
    //          = S(o) - P(o) - (a - 1) * x(range+o+a-1) + b * x(range+o+b)
    //   P(o+1) = P(o) - x(range+o+a-1) + x(range+o+b),
    // a constant number of operations per offset, all modulo 2^32 like the checksum itself. The
    // samples leaving are the stream's a-1 .. a-2+2 x range, those entering b .. b-1+2 x range.
    const std::uint32_t a = scan.first;
    const std::uint32_t b = scan.last;
    const bool any = b >= a;
    std::uint32_t s = scan.sum;
    std::uint32_t p = scan.plain;
    const std::int32_t range = scan.range;
    for (std::int32_t o = -range;; ++o) {
        if (std::binary_search(wanted.begin(), wanted.end(), s)) {
            ArOffsetMatch match;
            match.offset = o;
            match.sums.v1 = s;
            match.v1Confidence = ArConfidenceOf(entries, place, s);
            matches->push_back(match);
        }
        if (o == range) {
            break;
        }
        if (any) {
            const auto at = static_cast<std::size_t>(o + range);
            const std::uint32_t leaving = scan.leaving[at];
            const std::uint32_t entering = scan.entering[at];
            s = s - p - (a - 1) * leaving + b * entering;
            p = p - leaving + entering;
        }
    }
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
    ArOffsetScan scan;
    if (ArStartOffsetScan(n, audio.firstTrack, audio.lastTrack, range, &scan) != kArOk) {
        return kArBadAudio;
    }
    // The stream starts range samples before the track.
    const std::size_t from = audio.margin - static_cast<std::uint32_t>(range);
    ArFeedOffsetScan(&scan, audio.data + from * 4,
                     (std::size_t{n} + 2 * static_cast<std::size_t>(range)) * 4);
    if (int rc = ArOffsetScanMatches(scan, entries, place, matches); rc != kArOk) {
        return rc;
    }
    // v2 where v1 matched, from the audio itself.
    for (ArOffsetMatch& match : *matches) {
        ArChecksumsAt(audio, match.offset, &match.sums);
        match.v2Confidence = ArConfidenceOf(entries, place, match.sums.v2);
    }
    return kArOk;
}

std::vector<ArOffsetFinding> ArGroupOffsets(const std::vector<ArTrackOffsets>& tracks) {
    std::vector<ArOffsetFinding> findings;
    for (const ArTrackOffsets& t : tracks) {
        for (const ArOffsetMatch& m : t.matches) {
            const std::uint32_t confidence = std::max(m.v1Confidence, m.v2Confidence);
            auto found =
                std::find_if(findings.begin(), findings.end(),
                             [&](const ArOffsetFinding& f) { return f.offset == m.offset; });
            if (found == findings.end()) {
                findings.push_back({m.offset, {t.track}, confidence});
            } else if (std::find(found->tracks.begin(), found->tracks.end(), t.track) ==
                       found->tracks.end()) {
                found->tracks.push_back(t.track);
                found->confidence = std::min(found->confidence, confidence);
            }
        }
    }
    for (ArOffsetFinding& f : findings) {
        std::sort(f.tracks.begin(), f.tracks.end());
    }
    std::sort(findings.begin(), findings.end(),
              [](const ArOffsetFinding& x, const ArOffsetFinding& y) {
                  if (x.tracks.size() != y.tracks.size()) {
                      return x.tracks.size() > y.tracks.size();
                  }
                  if (x.confidence != y.confidence) {
                      return x.confidence > y.confidence;
                  }
                  const auto ax = std::abs(std::int64_t{x.offset});
                  const auto ay = std::abs(std::int64_t{y.offset});
                  return ax != ay ? ax < ay : x.offset < y.offset;
              });
    return findings;
}

std::string ArOffsetText(const ArOffsetFinding& finding, TextReader reader) {
    char offset[16];
    std::snprintf(offset, sizeof offset, "%+d", static_cast<int>(finding.offset));
    return FormatMessageFor(reader, kMsgArOffsetLine, offset,
                            ArTracksText(finding.tracks, reader).c_str(),
                            std::to_string(finding.confidence).c_str());
}
