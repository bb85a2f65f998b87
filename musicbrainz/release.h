// The names of a disc as the MusicBrainz web service gives them: the reader of a disc id
// lookup's JSON reply (ws/2/discid/ID?inc=recordings+artist-credits+labels&fmt=json) into plain
// records, one per release that holds the disc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct MbTrack {
    std::uint32_t position = 0;  // on its medium, from 1
    std::string number;          // as printed on the sleeve ("1", "A1")
    std::string title;
    std::string artist;       // the track's artist credit, else the recording's, else the release's
    std::string artistId;     // the first artist of that credit
    std::string trackId;      // the release track (MUSICBRAINZ_RELEASETRACKID)
    std::string recordingId;  // MUSICBRAINZ_TRACKID
    std::uint32_t lengthMs = 0;  // 0 when unknown
};

struct MbRelease {
    std::string releaseId;  // MUSICBRAINZ_ALBUMID
    std::string title;
    std::string artist;      // artist credit: each name followed by its join phrase
    std::string artistId;    // the first artist of the credit (MUSICBRAINZ_ALBUMARTISTID)
    std::string date;        // "YYYY-MM-DD", "YYYY-MM", "YYYY" or empty
    std::uint32_t year = 0;  // from the date, 0 when it has none
    std::string country;
    std::string barcode;
    std::string label;             // the first label's name, empty when none
    std::string discId;            // the disc id the medium was chosen by (MUSICBRAINZ_DISCID)
    std::uint32_t discNumber = 0;  // the medium's position, from 1
    std::uint32_t discCount = 0;   // media of the release
    std::string format;            // the medium's format ("CD")
    std::vector<MbTrack> tracks;   // the medium's tracks in their order
};

// Result codes of the reader.
inline constexpr int kMbReplyOk = 0;
inline constexpr int kMbReplyNotJson = 1;     // not JSON at all, or cut off
inline constexpr int kMbReplyWrongShape = 2;  // a field missing or of the wrong type

// Reads a reply. On kMbReplyOk *releases holds every release with a medium whose disc list holds
// discId, in the reply's order (none: the service knows the id but no release with it, which
// the caller treats as not found). Otherwise *releases is empty and *error says what is wrong,
// naming the field ("releases[1].media[0].tracks[3].title is not a text"). Never throws.
int MbReadDiscReply(std::string_view body, const std::string& discId,
                    std::vector<MbRelease>* releases, std::string* error);

// One line for a list the user chooses from: "Artist - Title (date, country, disc 1 of 2,
// label, barcode)" with the parts that are known.
std::string MbReleaseSummary(const MbRelease& release);
