// A disc's names from MusicBrainz, as the desktop program's lookup takes them: the disc id of the
// table of contents, the lookup (kept reply, else the web service), the choice among several
// releases, the release's names as the disc's DiscNames record, and its front image from the
// Cover Art Archive. Blocks its caller; any thread may call it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cdrom/cdutils.h"
#include "cdrom/discnames.h"
#include "musicbrainz/coverart.h"
#include "musicbrainz/lookup.h"
#include "musicbrainz/release.h"

// Result codes beside the lookup's (kMbFound, kMbNotFound, kMbSwitchedOff, kMbBusy, kMbFailed).
inline constexpr int kMbDeclined = 5;  // several releases, and the user chose none
inline constexpr int kMbUnchosen = 6;  // several releases, and nobody was there to choose

// Asks the user to choose among the releases' summaries: the index, or -1 for none.
using MbReleaseChooser = std::function<int(const std::vector<std::string>& summaries)>;

struct MbNamesResult {
    int code = kMbFailed;
    // Why there are no names (naming the server), or what the choice came to; empty when found.
    std::string message;
    DiscNames names;  // only with kMbFound
    // With kMbFound: why the release has no front image, empty when it has one or images are
    // switched off; and what went wrong on the side (a reply or image not kept).
    std::string coverMessage;
    std::string note;
};

// The release's names for the disc: album title, artist credit, date, year, disc number and
// count, the MusicBrainz ids, and each medium track on the disc's track of the same place among
// its audio tracks (a track's artist only where it is not the album's).
DiscNames DiscNamesOfRelease(const MbRelease& release, const DiscInfo& disc, bool fromCache);

// Looks the disc up. With several releases choose is asked (null: nobody can be asked, and the
// result is kMbUnchosen). The front image is fetched for the chosen release unless cover.use is
// false, and kept beside the reply (coverart-<release id>.jpg or .png in the cache directory),
// which answers next time; with settings.cacheOnly only kept replies and images are read.
int MbNamesOfDisc(const MbSettings& settings, const CoverArtSettings& cover, const DiscInfo& disc,
                  const MbReleaseChooser& choose, MbNamesResult* result);
