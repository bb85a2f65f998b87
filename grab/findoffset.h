// The drive's read offset found from the disc in it: the disc looked up in the AccurateRip
// database, its audio tracks read once at full speed with nothing written, and each track's
// checksums compared with the database at every offset in -2940..2940 samples (the offset
// search of accuraterip/). Used by quillet-grab --find-offset and the Advanced page's button.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "accuraterip/accuraterip.h"
#include "grab/runsettings.h"
#include "services/textstore.h"

struct OffsetSearch {
    ArDisc disc;
    ArLookup lookup;  // the search reads the disc only when it was found
    // Each audio track read whole, with the offsets at which it matches (its v1 there and, where
    // v1 matches, v2 and both confidences).
    std::vector<ArTrackOffsets> tracks;
    std::vector<std::uint32_t> unread;      // audio tracks that could not be read whole
    std::vector<ArOffsetFinding> findings;  // ArGroupOffsets of the tracks
    bool cancelled = false;
};

// Called now and then with the sectors read so far of all to read.
using OffsetSearchProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

inline constexpr int kOffsetSearchDone = 0;    // looked up, and read when the disc was found
inline constexpr int kOffsetSearchNoDisc = 1;  // no disc, or no audio track (said as why)
inline constexpr int kOffsetSearchNoRoom = 2;  // no room for a track's audio in the spool directory

// Looks the disc in drive up (whatever AccurateRip Lookup says: the search is asked for) with
// the settings' server and proxy, then reads its audio tracks in order from the drive as it
// delivers them (no read offset applied, so the offsets found are the drive's own), each with
// the five sectors on either side the search needs, every sector once; a track's audio waits
// in an unnamed file of the spool directory (General/TempDir), not in memory. *why says what
// stopped it, to be worded for its reader. Any thread but the GUI's: it blocks for the whole
// read.
int FindReadOffset(std::uint32_t drive, const RunSettings& settings,
                   const std::atomic<bool>* cancel, const OffsetSearchProgress& progress,
                   OffsetSearch* search, MessageText* why);

// The offset found on two or more tracks (the first such finding), or false.
bool FoundReadOffset(const OffsetSearch& search, ArOffsetFinding* finding);
