// The grab: one track of the disc copied to one WAV, RAW or MP3 file, in a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "grab/id3tag.h"
#include "grab/riplog.h"
#include "services/messages.h"

// Output kinds, from the first letter of General/Format.
inline constexpr int kGrabWav = 0;
inline constexpr int kGrabRaw = 1;
inline constexpr int kGrabMp3 = 2;

// Results of GrabTrack besides 0 and the CD layer's codes.
inline constexpr int kGrabEncoderFailed = 315;  // beInitStream refused the configuration
inline constexpr int kGrabPluginMissing = 316;  // no plug-in named, or it does not load
inline constexpr int kGrabEntryMissing = 317;   // a required entry point is missing
inline constexpr int kGrabDeclined = -1;        // the user would not overwrite the file

// The progress of one track. A copy of it travels in every UM_GRAB_PROGRESS (malloc'd by the
// grab thread, freed by the receiver).
struct GrabProgress {
    std::uint32_t sectorsDone = 0;
    std::uint32_t sectorsTotal = 0;  // end frame - start frame
    std::int64_t startTime = 0;      // seconds since 1970, taken just before the first burst
    // A secure read's corrections so far (Advanced/JitterOpts 1; zero for a plain read).
    std::uint32_t jitterFixes = 0;
    std::uint32_t reReads = 0;
    std::uint32_t skippedSectors = 0;  // could not be read: filled with silence
    std::uint8_t secure = 0;           // 1: the secure reader is reading
    std::uint8_t pass = 0;             // test and copy: 1 the test read, 2 the copy; else 0
};

// Called before every burst and once at the end of the track.
using GrabProgressFn = void (*)(Hwnd owner, const GrabProgress& progress);

// One track of a run, built and owned by whoever runs the jobs (the progress dialog).
struct GrabJob {
    Hwnd window = kNoWindow;          // receives the messages, owns the boxes
    char name[260] = {};              // file name without directory and extension
    const char* directory = nullptr;  // output directory, shared by the jobs of a run
    std::uint32_t track = 0;          // 0 for track 1
    Id3v1Tag tag;                     // for an MP3 file
    GrabJob* next = nullptr;
    // Set by the owner to stop the track before its next burst; may be null.
    const std::atomic<bool>* cancel = nullptr;
    // Filled by GrabThread for whoever runs the jobs: GrabTrack's result (0 also when nothing
    // was run) and whether the track, whole and clean, has its final name.
    int result = 0;
    bool complete = false;
    // What became of the track (checksums, corrections, verdict), filled by GrabThread.
    TrackReport report;
    // The run's rip log, shared by its jobs; GrabThread adds the track to it. May be null.
    RipLog* log = nullptr;
};

// Reads General/Format, Bitrate and CD-ROM, runs GrabTrack for the job with a progress callback
// that posts UM_GRAB_PROGRESS to the job's window, then posts UM_GRAB_DONE. The body of a grab
// thread: the caller starts it with std::thread and joins it after UM_GRAB_DONE.
void GrabThread(GrabJob* job);

// Grabs one track. 0 when the track was processed to its end, cancelled or stopped by a read
// failure (and when the plug-in could not be used); a CD layer code or 315 when it stopped before
// reading; -1 when the user declined to overwrite. bitrate 0 selects VBR (MP3 only); tag may be
// null; cancel may be null. *complete (when given) tells whether the whole track was read without
// uncorrected errors and written under its final name; *report (when given) receives what became
// of the track. The file is written under a temporary name beside the final one and takes the
// final name only then; any other track that holds audio is kept under the partial name
// (PartialOutputName), a WAV header announcing just the sectors kept.
int GrabTrack(std::uint32_t drive, std::uint32_t track, const char* directory, const char* name,
              GrabProgressFn progress, int kind, Hwnd owner, std::uint32_t bitrate,
              const Id3v1Tag* tag, const std::atomic<bool>* cancel, bool* complete = nullptr,
              TrackReport* report = nullptr);

// The name a track that is not a whole, clean copy is kept under, beside path:
// "Name.partial.WAV" for "Name.WAV".
std::string PartialOutputName(const std::string& path);

// The output kind of a General/Format text; -1 when it names none (nothing is grabbed).
int GrabKindOf(const char* format);
// The bitrate a General/Bitrate text hands the plug-in: its decimal value, 0 for "VBR".
std::uint32_t GrabBitrateOf(const char* bitrate);
