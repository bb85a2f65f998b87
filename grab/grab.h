// The grab: one track of the disc copied to one WAV, RAW, MP3, FLAC, Opus or Ogg Vorbis file, in a
// thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "grab/id3tag.h"
#include "grab/riplog.h"
#include "grab/tags.h"
#include "services/messages.h"

// Output kinds, from General/Format (GrabKindOf, grab/runsettings.h).
inline constexpr int kGrabWav = 0;
inline constexpr int kGrabRaw = 1;
inline constexpr int kGrabMp3 = 2;
inline constexpr int kGrabFlac = 3;
inline constexpr int kGrabOpus = 4;
inline constexpr int kGrabVorbis = 5;  // Ogg Vorbis

// Results of GrabTrack besides 0 and the CD layer's codes.
inline constexpr int kGrabEncoderFailed = 315;  // the encoder refused the configuration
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
    // After the last track: 1 while the AccurateRip database is asked, 2 while a track it did
    // not confirm is read again verified; else 0.
    std::uint8_t check = 0;
    // The run around the track (zero for a track grabbed alone): the track's place among the
    // run's jobs (from 0) and their number, and the run's work done and to do in sectors (each
    // read pass and, for an encoded kind, the encoding of each track count once).
    std::uint32_t job = 0;
    std::uint32_t jobs = 0;
    std::uint64_t runDone = 0;
    std::uint64_t runTotal = 0;
    std::int64_t runStartTime = 0;  // seconds since 1970, when the run's first burst was read
};

// Called before every burst and once at the end of the track.
using GrabProgressFn = std::function<void(Hwnd owner, const GrabProgress& progress)>;

// One track of a run, built and owned by the run (grab/grabrun.h).
struct GrabJob {
    char name[260] = {};      // file name without directory and extension
    std::string path;         // the final path, extension included
    std::uint32_t track = 0;  // 0 for track 1
    std::uint32_t sectors = 0;
    Id3v1Tag tag;    // for an MP3 file
    TrackTags tags;  // for a kind that carries tags beyond ID3v1
    // Filled as the track ends: its grab's result (0 also when nothing was run), whether the
    // track, whole and clean, has its final name, and what became of it.
    bool started = false;
    int result = 0;
    bool complete = false;
    TrackReport report;
};

struct RunSettings;

// Grabs one track. 0 when the track was processed to its end, cancelled or stopped by a read
// failure (and when the plug-in could not be used); a CD layer code or 315 when it stopped before
// reading; -1 when the user declined to overwrite. bitrate 0 selects VBR (MP3 only); tag may be
// null; cancel may be null. *complete (when given) tells whether the whole track was read without
// uncorrected errors and written under its final name; *report (when given) receives what became
// of the track. The file is written under a temporary name beside the final one and takes the
// final name only then; any other track that holds audio is kept under the partial name
// (PartialOutputName), a WAV header announcing just the sectors kept.
// This form reads the run's settings from the profile first and takes kind and bitrate as
// given.
int GrabTrack(std::uint32_t drive, std::uint32_t track, const char* directory, const char* name,
              GrabProgressFn progress, int kind, Hwnd owner, std::uint32_t bitrate,
              const Id3v1Tag* tag, const std::atomic<bool>* cancel, bool* complete = nullptr,
              TrackReport* report = nullptr);
int GrabTrack(const RunSettings& settings, std::uint32_t drive, std::uint32_t track,
              const char* directory, const char* name, const GrabProgressFn& progress, Hwnd owner,
              const Id3v1Tag* tag, const std::atomic<bool>* cancel, bool* complete = nullptr,
              TrackReport* report = nullptr);

// The name a track that is not a whole, clean copy is kept under, beside path:
// "Name.partial.WAV" for "Name.WAV".
std::string PartialOutputName(const std::string& path);
