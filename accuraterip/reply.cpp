// The entries of a reply body. Only bytes are read here, so whatever a server (or something
// posing as one) sends, the result is entries for this disc or none.
#include <utility>

#include "accuraterip/accuraterip.h"

namespace {

constexpr std::size_t kHeaderBytes = 13;
constexpr std::size_t kTrackBytes = 9;

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

ArReply ParseArReply(const std::uint8_t* data, std::size_t size, const ArDisc& disc,
                     std::vector<ArEntry>* entries) {
    if (entries == nullptr) {
        return ArReply::NoEntry;
    }
    entries->clear();
    if (data == nullptr && size > 0) {
        return ArReply::NotEntries;
    }
    // The whole body is checked first: a body that does not divide into entries is no reply of
    // the database, and none of its bytes are taken as one.
    for (std::size_t at = 0; at < size;) {
        const std::size_t left = size - at;
        if (left < kHeaderBytes) {
            return ArReply::NotEntries;
        }
        const std::size_t length = kHeaderBytes + kTrackBytes * data[at];
        if (left < length) {
            return ArReply::NotEntries;
        }
        at += length;
    }
    const std::size_t tracks = disc.audioTracks.size();
    std::vector<ArEntry> found;
    for (std::size_t at = 0; at < size;) {
        const std::uint8_t* p = data + at;
        const std::size_t count = p[0];
        at += kHeaderBytes + kTrackBytes * count;
        if (count != tracks || Le32(p + 1) != disc.id1 || Le32(p + 5) != disc.id2 ||
            Le32(p + 9) != disc.freedbId) {
            continue;
        }
        ArEntry entry;
        entry.id1 = disc.id1;
        entry.id2 = disc.id2;
        entry.freedbId = disc.freedbId;
        entry.tracks.resize(count);
        for (std::size_t t = 0; t < count; ++t) {
            const std::uint8_t* q = p + kHeaderBytes + kTrackBytes * t;
            entry.tracks[t].confidence = q[0];
            entry.tracks[t].checksum = Le32(q + 1);
            entry.tracks[t].frame450 = Le32(q + 5);
        }
        found.push_back(std::move(entry));
    }
    if (found.empty()) {
        return ArReply::NoEntry;
    }
    *entries = std::move(found);
    return ArReply::Entries;
}
