// The names of the disc on show and where they came from: the record the main window keeps with
// the disc, filled from the disc's CD-TEXT after a scan and replaced by a lookup (CDDB or
// MusicBrainz). The titles and the album artist the user sees are the window's fields, which the
// user may edit; this record carries what the fields cannot: each track's own artist, the
// MusicBrainz ids, the date and disc number of the release, and its front image, for the run's
// file names and tags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdrom/cdutils.h"

enum class NamesSource {
    None,              // nothing but the track list's own names
    CdText,            // the disc's CD-TEXT
    CddbCache,         // a record kept in the local CDDB directory
    Cddb,              // a CDDB server
    MusicBrainzCache,  // a kept reply of the MusicBrainz web service
    MusicBrainz,       // the MusicBrainz web service
};

struct TrackNames {
    std::string title;
    // The track's own artist, empty when it is the album's: a various-artists disc names one
    // for each track.
    std::string artist;
    std::string artistId;     // MusicBrainz id of the track's first artist (MUSICBRAINZ_ARTISTID)
    std::string recordingId;  // MUSICBRAINZ_TRACKID
    std::string trackId;      // the release track (MUSICBRAINZ_RELEASETRACKID)
};

struct DiscNames {
    NamesSource source = NamesSource::None;
    std::string title;
    std::string artist;  // the album's artist credit, join phrases included
    std::string date;    // "YYYY-MM-DD", "YYYY-MM", "YYYY" or empty
    std::uint32_t year = 0;
    std::uint32_t discNumber = 0;  // the medium's place in its release, 0 when unknown
    std::uint32_t discCount = 0;
    // MusicBrainz ids, empty from another source.
    std::string discId;         // MUSICBRAINZ_DISCID
    std::string releaseId;      // MUSICBRAINZ_ALBUMID
    std::string albumArtistId;  // MUSICBRAINZ_ALBUMARTISTID
    // One entry per track of the disc by its index (0 for track 1); a track without names has
    // empty texts.
    std::vector<TrackNames> tracks;
    // The release's front image as fetched (JPEG or PNG), empty when there is none.
    std::vector<unsigned char> cover;
    std::string coverExtension;  // "jpg" or "png"
    std::string coverMimeType;   // "image/jpeg" or "image/png"
};

// The track's own artist: empty when the record has none for it (the album's artist applies).
const std::string& TrackArtistOf(const DiscNames& names, std::uint32_t index);

// The CD-TEXT's album and track texts; a track artist equal to the album's is not the track's
// own. source is CdText when the disc has any text, else None.
DiscNames DiscNamesOfCdText(const CdText& text);

// "CD-TEXT", "the CDDB cache", "CDDB (server)", ...: where names came from, for the status line.
const char* NamesSourceText(NamesSource source);
