/*
 * Derives how many track records a block holds from its byte size alone, and uses that count to
 * free each record before the block that points to them.
 */
#include <cstddef>
#include <cstdlib>

#include "cdrom/cdutils.h"

std::uint32_t TrackListCount(const TrackListBlock* block) {
    if (block == nullptr || block->size < sizeof(std::uint32_t)) {
        return 0;
    }
    return static_cast<std::uint32_t>((block->size - offsetof(TrackListBlock, tracks)) /
                                      sizeof(TrackInfo*));
}

void FreeTrackListBlock(TrackListBlock* block) {
    if (block == nullptr) {
        return;
    }
    std::uint32_t count = TrackListCount(block);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::free(block->tracks[i]);
    }
    std::free(block);
}
