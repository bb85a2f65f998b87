// The CDDB disc identifier and query line of the disc state.
#include <cstdio>
#include <cstring>

#include "cdrom/cdstate.h"

namespace {

std::uint32_t DigitSum(std::uint32_t n) {
    std::uint32_t sum = 0;
    while (n > 0) {
        sum += n % 10;
        n /= 10;
    }
    return sum;
}

// Room beyond the fixed part and the line's terminator.
constexpr std::uint32_t kCddbInfoMargin = 8;

}  // namespace

std::uint32_t ComputeDiscId(const std::vector<TrackEntry>& tracks, std::uint16_t playingTime,
                            std::uint32_t trackCount) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < trackCount && i < tracks.size(); ++i) {
        const RedBookAddress& a = tracks[i].start;
        sum += DigitSum(a.minute * 60u + a.second);
    }
    return ((sum % 255) << 24) | (static_cast<std::uint32_t>(playingTime) << 8) | trackCount;
}

std::string BuildQueryLine(std::uint32_t discId, std::uint32_t trackCount,
                           const std::vector<TrackEntry>& tracks, std::uint16_t playingTime) {
    char number[32];
    std::string line = "cddb query";
    std::snprintf(number, sizeof number, " %08x %d", discId, static_cast<int>(trackCount));
    line += number;
    for (std::uint32_t i = 0; i < trackCount && i < tracks.size(); ++i) {
        std::snprintf(number, sizeof number, " %d", static_cast<int>(FrameNumber(tracks[i].start)));
        line += number;
    }
    std::snprintf(number, sizeof number, " %d\n", static_cast<int>(playingTime));
    line += number;
    return line;
}

std::uint32_t _CduGetCddbInfo(std::uint32_t drive, CddbInfo* block, std::uint32_t* size) {
    CduState& s = Cdu();
    CduLock guard(s.lock);
    if (!DiscHeldFor(s, drive) || s.disc.queryLine.empty()) {
        return CDU_NO_TOC;
    }
    if (!s.initialized) {
        return CDU_NOT_INITIALIZED;
    }
    std::uint32_t needed = static_cast<std::uint32_t>(sizeof(CddbInfo) + s.disc.queryLine.size() +
                                                      1 + kCddbInfoMargin);
    // With a block, *size is the room the caller allocated from the size query. Another thread
    // may have re-read a longer disc in between; such a block is refused, not overrun.
    std::uint32_t room = size != nullptr ? *size : needed;
    if (size != nullptr) {
        *size = needed;
    }
    if (block != nullptr && room < needed) {
        return CDU_INTERNAL;
    }
    if (block == nullptr) {
        return size != nullptr ? CDU_OK : CDU_INTERNAL;
    }
    if (drive >= s.drives.size()) {
        return CDU_INVALID_DISK;
    }
    block->discId = s.disc.discId;
    block->playingTime = s.disc.playingTime;
    block->trackCount = s.disc.trackCount;
    char* text = reinterpret_cast<char*>(block) + sizeof(CddbInfo);
    std::memcpy(text, s.disc.queryLine.c_str(), s.disc.queryLine.size() + 1);
    block->queryLine = text;
    return CDU_OK;
}
