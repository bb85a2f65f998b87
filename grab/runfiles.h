// What a run leaves besides its tracks' files once every track is good: the album's ReplayGain in
// each tagged file, a cue sheet and an M3U playlist of the files beside the rip log, and the disc
// out of the drive. Each file is written through a PendingFile, so it is there whole or not at
// all, and a failure is said on the status line with the file's name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "grab/tags.h"

// One track's file as the cue sheet and the playlist list it.
struct ListedTrack {
    std::uint32_t number = 0;   // on the disc, from 1
    std::uint32_t sectors = 0;  // its length
    std::string title;
    std::string artist;
    std::string path;  // the file; the listings name it without its directory, being beside it
};

// The run's files and the disc's texts (UTF-8, empty for none).
struct RunListing {
    int kind = 0;  // the files' output kind
    std::string title;
    std::string artist;
    std::string genre;
    std::string date;
    std::uint32_t discId = 0;  // the freedb disc id
    std::vector<ListedTrack> tracks;
};

// The listing of a run being built: the disc's texts and id, no track yet. year 0 and genre -1
// stand for none.
RunListing StartRunListing(int kind, const std::string& discTitle, const std::string& artist,
                           int year, int genre, std::uint32_t discId);

// "FILE "NAME" WAVE" per track (MP3 for MP3 files, BINARY for headerless RAW), TRACK and INDEX 01
// 00:00:00, TITLE and PERFORMER, after the disc's REM GENRE, REM DATE, REM DISCID, PERFORMER and
// TITLE. A double quote in a text becomes a single one: cue sheets have no escape for it. The
// TRACK numbers are the disc's when the tracks follow one another on it, else 1, 2, 3...: a cue
// sheet's numbers run on without a gap.
std::string CueSheetText(const RunListing& listing);
// An extended M3U playlist in UTF-8: #EXTM3U, then per track "#EXTINF:seconds,artist - title"
// and the file's name.
std::string PlaylistText(const RunListing& listing);

// directory/NAME + extension: NAME the directory pattern expanded for the disc as a directory's
// name ("%a - %t" when the pattern is empty), cut so that the whole name fits a file name. Empty
// when the path would pass 259 characters.
std::string RunListingPath(const std::string& directory, const std::string& dirPattern,
                           const std::string& discTitle, const std::string& artist,
                           const char* extension);
// Which listing a file is: the message of a failure names it.
enum class RunListingKind { CueSheet, Playlist };
// Writes text to path, replacing what was there. False when it was not written.
bool WriteRunListing(const std::string& path, const std::string& text, RunListingKind kind);

// The cue sheet and the playlist of the run as the settings ask for them, beside the rip log in
// directory; *cueSheet and *playlist receive the paths of those written.
struct RunSettings;
void WriteRunListings(const RunListing& listing, const RunSettings& settings,
                      const std::string& directory, const std::string& discTitle,
                      const std::string& artist, std::string* cueSheet, std::string* playlist);

// Writes tags into the file at path of the output kind: a copy is made beside it, tagged and
// moved over it, so the file holds its old tags or the new ones, never a half-written file.
// False, said on the status line, when that could not be done; the file is then as it was.
bool RewriteTrackTags(const std::string& path, int kind, const TrackTags& tags);

// The album's gain and peak over the tracks' meters (one per job, in order) into each job's tags
// and file (RewriteTrackTags). Nothing when the album's loudness is not known.
struct GrabJob;
class LoudnessMeter;
void WriteAlbumGain(std::vector<GrabJob>& jobs, std::span<const LoudnessMeter> meters, int kind);

// Ejects the drive's disc; a drive that cannot (a disc image, a drive that refuses) says so on
// the status line, naming the drive and the reason.
void EjectAfterRun(std::uint32_t drive);
