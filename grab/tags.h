// The tags of a track's file besides the ID3v1 tag: an ID3v2.4 tag for MP3, Vorbis comments for
// FLAC, Ogg Vorbis and Opus, written through TagLib into the track's open file before the file
// takes its name. WAV and RAW files carry none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "grab/id3tag.h"
#include "grab/replaygain.h"

// What a track's tag says: full-length UTF-8 texts, empty for none, filled when the run's jobs
// are built. The ReplayGain values are added as they become known.
struct TrackTags {
    std::string title;
    std::string artist;  // the track's
    std::string album;
    std::string albumArtist;  // the disc's
    std::string date;         // the year
    std::string genre;        // the genre's name
    std::string comment;
    std::uint32_t trackNumber = 0;  // on the disc, from 1
    std::uint32_t trackTotal = 0;   // the number of the disc's last audio track
    std::uint32_t discNumber = 0;   // in a set of discs; 0 when not known
    // The release as a lookup names it.
    std::string musicBrainzAlbumId;
    std::string musicBrainzReleaseTrackId;
    std::string musicBrainzArtistId;
    std::string musicBrainzDiscId;
    ReplayGainValue trackGain;
    ReplayGainValue albumGain;
    // The release's front image (JPEG or PNG) and its MIME type; none when empty. Shared by the
    // run's tracks.
    std::shared_ptr<const std::vector<unsigned char>> cover;
    std::string coverMimeType;
};

enum class TagFormat { None, Id3v2, Flac, OggVorbis, Opus };
// The tag an output kind's files carry (None for WAV and RAW).
TagFormat TagFormatOfKind(int kind);

// The texts the ID3 page's choices give the track (as for the ID3v1 tag, but uncut): the title
// from song, the artist from trackArtist (the disc's artist when empty), album and album artist
// from the disc. year 0 and genre -1 stand for none; the numbers are left to the caller.
void FillTrackTags(TrackTags* tags, const Id3Settings& settings, const char* song,
                   const char* trackArtist, const char* artist, const char* discTitle, int year,
                   int genre);

// Writes the tags into the open file fd, which path names in messages: the format's tag holds
// these texts afterwards (others it held stay), every other part of the file stays byte for
// byte (the ID3v1 tag at an MP3 file's end too). 0, or an errno value with *why saying what
// went wrong.
int WriteTrackTags(int fd, const std::string& path, TagFormat format, const TrackTags& tags,
                   std::string* why);

// The tags of a kind's file written into fd before it takes the name path; a failure is said on
// the status line, naming the file. True when written, or when the kind (or a null tags) takes
// none.
bool TagTrackFile(int fd, int kind, const TrackTags* tags, const std::string& path);
