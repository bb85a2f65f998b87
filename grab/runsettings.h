// Everything a grab run takes from the profile, read once when the run is built and carried by
// value, so nothing in a run opens the profile and a test builds a run's settings in memory.
#pragma once

#include <cstdint>
#include <string>

#include "accuraterip/accuraterip.h"
#include "grab/burst.h"
#include "grab/id3tag.h"
#include "grab/plugin.h"
#include "grab/priority.h"
#include "settings/keys.h"
#include "settings/outputplan.h"

// The options of the encoders built into the program, as the key table reads them.
struct EncoderSettings {
    std::int32_t flacLevel = SettingInfo(SettingId::FlacLevel).jobInt;          // 0 to 8
    std::int32_t opusBitrate = SettingInfo(SettingId::OpusBitrate).jobInt;      // kbit/s
    std::int32_t vorbisQuality = SettingInfo(SettingId::VorbisQuality).jobInt;  // -1 to 10
};
// The FLAC, Opus and Vorbis keys of an open profile (0: the defaults).
EncoderSettings ReadEncoderSettings(HINI hini);

struct RunSettings {
    int kind = 0;               // output kind (kGrabWav, ...); -1: General/Format names none
    std::uint32_t bitrate = 0;  // MP3: kbit/s, 0 for VBR
    BurstSettings burst;
    // How the first read of each track is made: verified or not (Advanced/JitterOpts, unless
    // secureMode decides).
    bool secureRead = false;
    SecureSettings secure;  // its lead is set per track
    bool testCopy = false;
    // Advanced/SecureMode: kSecureAsJitter, kSecureEveryTrack (every track verified) or
    // kSecureWhereNeeded (every track read at full speed, checked against the AccurateRip
    // database, and the tracks it does not confirm read again verified).
    int secureMode = 0;
    // Advanced/ReadOffset: the drive's read offset in samples, corrected on every read.
    std::int32_t readOffset = 0;
    // The AccurateRip lookup after the run (its record's default: no lookup).
    ArSettings accurateRip;
    RunPriorities priorities;
    std::uint32_t encoders = 0;  // Advanced/Encoders: 0 one per core
    std::string tempDir;         // where the reader spools audio for the encoders
    Mp3Settings mp3;
    EncoderSettings encoding;  // FLAC, Opus, Ogg Vorbis
    Id3Settings id3;
    NamingSettings naming;
    // What a run makes besides its tracks' audio: ReplayGain values in the tagged files, a cue
    // sheet and a playlist of the files, and the disc ejected after a run of good tracks.
    bool replayGain = true;  // Files/ReplayGain
    bool cueSheet = true;    // Files/CueSheet
    bool playlist = true;    // Files/Playlist
    bool eject = false;      // General/Eject
};

inline constexpr int kSecureAsJitter = 0;
inline constexpr int kSecureEveryTrack = 1;
inline constexpr int kSecureWhereNeeded = 2;
// Puts secureMode into secureRead: 1 every first read verified, 2 none (the verified reads are
// the second ones), 0 JitterOpts as read.
void ApplySecureMode(RunSettings* settings);

// Reads every key above from QUILLET.INI in one open of the profile: General/Format and Bitrate
// as stored (the toolbar stores them before a write), the rest as a job reads them.
RunSettings ReadRunSettings();
// The same from an open profile (0: the defaults).
RunSettings ReadRunSettings(HINI hini);

// The output kind of a General/Format text; -1 when it names none (nothing is grabbed). FLAC,
// Opus and Ogg Vorbis are named by the whole text, in any case ("FLA", "OPU", "OGG": the
// toolbar's "FLAC", "Opus" and "Ogg" cut to three characters); WAV, RAW and MP3 by the first
// letter ('W', 'R', 'M').
int GrabKindOf(const char* format);
// What General/Format stores for a kind ("WAV", "RAW", "MP3", "FLA", "OPU", "OGG"), and the
// toolbar's name of it ("WAV", "RAW", "MP3", "FLAC", "Opus", "Ogg"); "" for no kind.
const char* GrabFormatKey(int kind);
const char* GrabFormatLabel(int kind);
// The kinds an encoder writes (everything but WAV and RAW): the reader spools their audio to the
// run's encoder threads.
bool GrabKindIsEncoded(int kind);
// FLAC, Opus and Ogg Vorbis: named by the whole General/Format text, stored as their key, shown
// by their label.
bool GrabKindNamedWhole(int kind);
// The bitrate a General/Bitrate text hands the plug-in: its decimal value, 0 for "VBR".
std::uint32_t GrabBitrateOf(const char* bitrate);
// The extension of a kind's files: ".WAV", ".RAW", ".MP3", ".flac", ".opus", ".ogg".
const char* GrabExtension(int kind);
// The directory the reader spools into: the setting, else $TMPDIR, else /tmp.
std::string SpoolDirectory(const RunSettings& settings);
// The encoder threads of a run: the setting, or one per core for 0.
std::uint32_t EncoderThreads(const RunSettings& settings);
