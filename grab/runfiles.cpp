// The files of a good run besides its tracks, and the eject.
#include "grab/runfiles.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "cdrom/cdutils.h"
#include "grab/grab.h"
#include "grab/replaygain.h"
#include "grab/runsettings.h"
#include "resources/texts.h"
#include "services/fileio.h"
#include "services/pendingfile.h"
#include "services/status.h"
#include "services/textcut.h"
#include "services/textstore.h"
#include "settings/patterns.h"

namespace {

constexpr const char* kDefaultListingPattern = "%a - %t";

const char* BaseName(const std::string& path) {
    // "/music/a.wav" gives "a.wav"; a path without a slash comes back whole. The result points
    // into path's own buffer, so it lasts only as long as that string does.
    const std::size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// A text as a cue sheet's quoted value: its own double quotes single, line breaks blanks.
std::string CueText(const std::string& text) {
    // Say "Hi" goes in as "Say 'Hi'": a double quote inside would end the value early.
    std::string out = text;
    for (char& c : out) {
        if (c == '"')
            c = '\'';
        else if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    }
    return "\"" + out + "\"";
}

// One line of a playlist: no line break may end it early.
std::string PlaylistLine(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return out;
}

const char* CueFileType(int kind) {
    // Any kind other than MP3 and raw is listed as WAVE.
    switch (kind) {
        case kGrabMp3:
            return "MP3";
        case kGrabRaw:
            return "BINARY";  // little-endian samples without a header
        default:
            return "WAVE";
    }
}

}  // namespace

// Fills in the disc's part only; the tracks are left for the caller to add. An unnamed genre or a
// year of 0 or less leaves its field empty, and CueSheetText then omits the line.
RunListing StartRunListing(int kind, const std::string& discTitle, const std::string& artist,
                           int year, int genre, std::uint32_t discId) {
    RunListing listing;
    listing.kind = kind;
    listing.title = discTitle;
    listing.artist = artist;
    if (const char* name = GenreName(genre))
        listing.genre = name;
    if (year > 0)
        listing.date = std::to_string(year);
    listing.discId = discId;
    return listing;
}

std::string CueSheetText(const RunListing& listing) {
    // The order of lines matters: PERFORMER and TITLE before the first TRACK describe the disc,
    // after it the track.
    std::string cue;
    if (!listing.genre.empty())
        cue += "REM GENRE " + CueText(listing.genre) + "\n";
    if (!listing.date.empty())
        cue += "REM DATE " + listing.date + "\n";
    char id[16];
    std::snprintf(id, sizeof id, "%08X", listing.discId);
    cue += std::string("REM DISCID ") + id + "\n";
    if (!listing.artist.empty())
        cue += "PERFORMER " + CueText(listing.artist) + "\n";
    if (!listing.title.empty())
        cue += "TITLE " + CueText(listing.title) + "\n";
    // A cue sheet's track numbers run on one by one from the first: the disc's numbers when the
    // tracks follow one another on the disc, else the files' places from 1.
    bool consecutive = true;
    // Tracks 3, 4, 5 keep their numbers; 2, 5, 7 become 1, 2, 3. A list of one track has no pair
    // to compare and keeps its number.
    for (std::size_t i = 1; i < listing.tracks.size(); ++i)
        consecutive = consecutive && listing.tracks[i].number == listing.tracks[i - 1].number + 1;
    std::uint32_t next = consecutive && !listing.tracks.empty() ? listing.tracks[0].number : 1;
    for (const ListedTrack& track : listing.tracks) {
        char number[16];
        std::snprintf(number, sizeof number, "%02u", next++);
        // The bare file name is looked up beside the sheet, so the sheet belongs in the directory
        // of the tracks.
        cue += "FILE " + CueText(BaseName(track.path)) + " " + CueFileType(listing.kind) + "\n";
        cue += std::string("  TRACK ") + number + " AUDIO\n";
        if (!track.title.empty())
            cue += "    TITLE " + CueText(track.title) + "\n";
        if (!track.artist.empty())
            cue += "    PERFORMER " + CueText(track.artist) + "\n";
        // Each track has a file of its own, so it starts at that file's beginning.
        cue += "    INDEX 01 00:00:00\n";
    }
    return cue;
}

// Gives each track an #EXTINF line with its length and name, then its file name. With 75 sectors a
// second, 112 sectors are (112 + 37) / 75 = 1 second and 113 are 2.
std::string PlaylistText(const RunListing& listing) {
    std::string m3u = "#EXTM3U\n";
    for (const ListedTrack& track : listing.tracks) {
        // Whole seconds, rounded.
        const std::uint32_t seconds = (track.sectors + 37) / 75;
        std::string what = track.artist;
        // The dash goes in only between two texts, so a missing artist or title leaves none
        // dangling.
        if (!what.empty() && !track.title.empty())
            what += " - ";
        what += track.title;
        m3u += "#EXTINF:" + std::to_string(seconds) + "," + PlaylistLine(what) + "\n";
        m3u += PlaylistLine(BaseName(track.path)) + "\n";
    }
    return m3u;
}

std::string RunListingPath(const std::string& directory, const std::string& dirPattern,
                           const std::string& discTitle, const std::string& artist,
                           const char* extension) {
    char name[kPathBuffer];
    ExpandPattern(dirPattern.empty() ? kDefaultListingPattern : dirPattern.c_str(), 0, nullptr,
                  discTitle.c_str(), artist.c_str(), false, name);
    // Cut before the extension is added, so a long title cannot cost the file its extension: with
    // a NAME_MAX of 255, ".m3u8" leaves 250 bytes.
    std::string file = name;
    // The name and its extension must fit a file name, and the temporary name made of it.
    Utf8Cut(file, NAME_MAX - std::strlen(extension));
    // Otherwise the name would be the extension alone, a hidden file such as ".cue".
    if (file.empty())
        file = "rip";
    file += extension;
    char path[kPathBuffer];
    if (!JoinOutputPath(directory.c_str(), file.c_str(), path))
        return std::string();
    return path;
}

bool WriteRunListing(const std::string& path, const std::string& text, RunListingKind kind) {
    const bool cue = kind == RunListingKind::CueSheet;
    const std::int32_t tooLong = cue ? kMsgCueSheetPathTooLong : kMsgPlaylistPathTooLong;
    const std::int32_t failed = cue ? kMsgCueSheetFailed : kMsgPlaylistFailed;
    // An empty path is how RunListingPath says that the directory and name could not be joined.
    if (path.empty()) {
        ReportStatusMessage(tooLong);
        return false;
    }
    if (int error = WriteFileAtomically(path, text.data(), text.size(), true); error != 0) {
        ReportStatusMessage(failed, path.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

void WriteRunListings(const RunListing& listing, const RunSettings& settings,
                      const std::string& directory, const std::string& discTitle,
                      const std::string& artist, std::string* cueSheet, std::string* playlist) {
    const std::string& pattern = settings.naming.dirPattern;
    // The two listings are independent: a failure of one is reported and the other is still tried.
    // Each result string is set only once its file is written and otherwise keeps what the caller
    // put there.
    if (settings.cueSheet) {
        const std::string path = RunListingPath(directory, pattern, discTitle, artist, ".cue");
        if (WriteRunListing(path, CueSheetText(listing), RunListingKind::CueSheet))
            *cueSheet = path;
    }
    if (settings.playlist) {
        const std::string path = RunListingPath(directory, pattern, discTitle, artist, ".m3u8");
        if (WriteRunListing(path, PlaylistText(listing), RunListingKind::Playlist))
            *playlist = path;
    }
}

// Puts new tags into a finished file by way of a copy: the copy is tagged first and takes the
// file's place only at Commit, so a failure before that leaves the old file under its name.
bool RewriteTrackTags(const std::string& path, int kind, const TrackTags& tags) {
    std::string why;
    int error = 0;
    {
        // The inner block closes both files before the outcome is looked at. Each step runs only
        // while error is 0, so the first failure is the one reported.
        FileDescriptor in(OpenRegularFile(path.c_str()));
        PendingFile out;
        error = in.valid() ? out.Open(path) : errno;
        if (error == 0)
            error = out.CopyFrom(in.get());
        // WriteTrackTags explains its own failures in why; the else branch words an error left by
        // opening or copying.
        if (error == 0)
            error = WriteTrackTags(out.fd(), path, TagFormatOfKind(kind), tags, &why);
        else
            why = std::strerror(error);
        if (error == 0 && (error = out.Commit(true)) != 0)
            why = std::strerror(error);
    }
    if (error == 0)
        return true;
    ReportStatusMessage(kMsgAlbumGainFailed, path.c_str(), why.c_str());
    return false;
}

void WriteAlbumGain(std::vector<GrabJob>& jobs, std::span<const LoudnessMeter> meters, int kind) {
    // If the album's gain is not known, the files are left as they are, with no album gain.
    const ReplayGainValue album = AlbumReplayGain(meters);
    if (!album.known)
        return;
    // Set for all jobs before any thread starts, since the threads read these tags.
    for (GrabJob& job : jobs)
        job.tags.albumGain = album;
    // Each file is copied, tagged and flushed before it replaces the one before: on a thread per
    // core the copies and the flushes overlap.
    std::atomic<std::size_t> next{0};
    // The atomic counter hands out each index once, so no two threads rewrite the same file, and a
    // thread done early takes the next one. A file that fails is reported by RewriteTrackTags and
    // the others go on.
    auto rewrite = [&] {
        for (std::size_t i; (i = next++) < jobs.size();)
            RewriteTrackTags(jobs[i].path, kind, jobs[i].tags);
    };
    // hardware_concurrency may return 0 when the number is not known; that counts as one core.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread works too: 8 cores and 3 jobs make 2 extra threads.
    for (std::size_t t = 1; t < std::min(cores, jobs.size()); ++t) {
        try {
            threads.emplace_back(rewrite);
        } catch (const std::system_error&) {
            break;  // fewer threads do the same work
        }
    }
    rewrite();
    // The threads use next and jobs by reference, so they must end before this function returns;
    // destroying a thread that was not joined would also end the program.
    for (std::thread& t : threads)
        t.join();
}

void EjectAfterRun(std::uint32_t drive) {
    std::string why;
    if (_CduEjectDisc(drive, &why) == CDU_OK)
        return;
    CdDrive entry;
    // A drive that is no longer in the list is named by its number, so the message still says
    // which one failed.
    const std::string name = _CduGetCDROM(drive, &entry) == CDU_OK
                                 ? std::string(entry.name)
                                 : FormatProgramMessage(kMsgDriveNumber, drive);
    ReportStatusMessage(kMsgEjectFailed, name.c_str(), why.c_str());
}
