// The disc's identifiers in the database and the address of its file.
#include <cstdio>
#include <utility>

#include "accuraterip/accuraterip.h"

namespace {

// Frames of the lead-in: the database counts sector addresses from the disc's sector 0.
constexpr std::uint32_t kLeadIn = 150;

}  // namespace

int ArDiscOf(const DiscInfo& disc, ArDisc* out) {
    ArDisc result;
    for (std::uint32_t i = 0; i < disc.tracks.size(); ++i) {
        if ((disc.tracks[i].control & kDataTrack) == 0) {
            result.audioTracks.push_back(i);
        }
    }
    if (result.audioTracks.empty()) {
        return kArNoAudio;
    }
    // The lead-out is the disc's, after a data track that comes last; a data track that comes
    // first is simply not among the audio tracks. Sums are modulo 2^32.
    const std::uint32_t leadOut = disc.tracks.back().endFrame - kLeadIn;
    std::uint32_t place = 0;
    for (std::uint32_t index : result.audioTracks) {
        const std::uint32_t start = disc.tracks[index].startFrame - kLeadIn;
        ++place;
        result.id1 += start;
        result.id2 += (start > 0 ? start : 1) * place;
    }
    result.id1 += leadOut;
    result.id2 += leadOut * (place + 1);
    result.freedbId = ComputeDiscId(disc.tracks, disc.playingTime,
                                    static_cast<std::uint32_t>(disc.tracks.size()));
    *out = std::move(result);
    return kArOk;
}

std::string ArAddress(const ArDisc& disc) {
    char text[80];
    std::snprintf(text, sizeof text, "%x/%x/%x/dBAR-%03u-%08x-%08x-%08x.bin", disc.id1 & 0xFu,
                  (disc.id1 >> 4) & 0xFu, (disc.id1 >> 8) & 0xFu,
                  static_cast<unsigned>(disc.audioTracks.size()), disc.id1, disc.id2,
                  disc.freedbId);
    return text;
}

std::string ArUrl(const std::string& server, const ArDisc& disc) {
    std::string base = server;
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + "/accuraterip/" + ArAddress(disc);
}
