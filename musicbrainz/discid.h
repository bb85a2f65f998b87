// The MusicBrainz disc id: the SHA-1 of a disc's table of contents written as upper-case hex
// (first track, last audio track, lead-out and the starts of tracks 1 to 99, absolute sector
// addresses with the 150-sector lead-in), in base64 with '.', '_' and '-' in place of '+', '/'
// and '='. Computed from the CD layer's DiscInfo as libdiscid computes it from a drive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cdrom/cdutils.h"

inline constexpr std::size_t kMbDiscIdLength = 28;
// Between the audio session's lead-out and the data session of an enhanced CD.
inline constexpr std::uint32_t kMbDataSessionGap = 11400;

// The table of contents the id is made of: offsets[i] is the start of track first + i.
struct MbToc {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t leadOut = 0;
    std::vector<std::uint32_t> offsets;
};

// The audio part of the disc: data tracks after the last audio track are left out and the
// lead-out is where their session's gap begins (the first of them minus kMbDataSessionGap, or
// the last audio track's end when that gap does not fit, as on an image with a short gap).
// False when the disc holds no table of contents or no audio track.
bool MbTocOfDisc(const DiscInfo& disc, MbToc* toc);

// The 28-character id; empty for a table that cannot be one (no track, more than 99, offsets
// that do not match first and last, a lead-out before the last track, a failed digest).
std::string MbDiscIdOfToc(const MbToc& toc);
// MbTocOfDisc, then MbDiscIdOfToc; empty when the disc has no audio.
std::string MbDiscIdOfDisc(const DiscInfo& disc);

// 28 characters of the id's alphabet (letters, digits, '.', '_', '-'): safe in a URL path and a
// file name. Anything else is refused before it reaches a server or the cache.
bool MbValidDiscId(std::string_view id);
