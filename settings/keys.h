// The table of every application and key of QUILLET.INI with its form, range and defaults.
// Every reader goes through it, so no default is written twice in the code.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "settings/profile.h"

enum class SettingId {
    GeneralCdRom,
    GeneralTempDir,
    GeneralUserName,
    GeneralHostName,
    GeneralFormat,
    GeneralBitrate,
    GeneralEject,  // the project's own: eject the disc after a run in which every track is good
    AdvancedPrioAuto,
    AdvancedGrabClass,
    AdvancedGrabDelta,
    AdvancedEncClass,
    AdvancedEncDelta,
    AdvancedSecBurst,
    AdvancedSecRetry,
    AdvancedSpinDelay,
    AdvancedJitterOpts,
    AdvancedJittRetry,
    AdvancedContAfterFail,
    AdvancedTestCopy,    // the project's own: read every track twice and compare
    AdvancedEncoders,    // the project's own: encoder threads of a run, 0 one per core
    AdvancedReadOffset,  // the drive's read offset in samples, corrected on every read
    AdvancedSecureMode,  // 0 JitterOpts decides, 1 every track verified, 2 burst first
    FilesDirectory,
    FilesCreateDirs,
    FilesDirPattern,
    FilesFilePattern,
    FilesReplayGain,  // the project's own: ReplayGain values in every tagged file
    FilesCueSheet,    // the project's own: a cue sheet of the run's files
    FilesPlaylist,    // the project's own: an M3U playlist of the run's files
    Mp3Plugin,
    Mp3Channels,
    Mp3Original,
    Mp3Protected,
    Mp3UseVBR,
    Mp3CreateVBRTAG,
    Mp3VBRQuality,
    Mp3MinimumBitrate,
    Mp3MaximumBitrate,
    FlacLevel,      // FLAC compression level
    OpusBitrate,    // Opus bit rate, kbit/s
    VorbisQuality,  // Ogg Vorbis quality
    Id3TitleOption,
    Id3ArtistOption,
    Id3AlbumOption,
    Id3CommentOption,
    Id3TitlePattern,
    Id3ArtistPattern,
    Id3AlbumPattern,
    Id3CommentPattern,
    CddbServer,
    CddbPort,
    CddbUseHTTP,
    CddbHTTPServer,
    CddbHTTPDir,
    CddbUseProxy,
    CddbProxyServer,
    CddbProxyPort,
    CddbDirectory,
    AccurateRipServer,  // the database's web server
    AccurateRipLookup,  // 0: rips are not looked up
    MusicBrainzServer,
    MusicBrainzUse,
    CddbAutoLookup,  // 1: names are looked up online by themselves after a scan
    CoverArtServer,  // the Cover Art Archive's address
    CoverArtUse,     // 0: no front image is fetched
    ViewView,
    ViewMiniIcons,
};

enum class SettingForm { Integer, Text };

// Where a reader stands: the settings pages and the toolbar show one default, a job (grab,
// lookup, tag, drag) may fall back to another.
enum class DefaultFor { Page, Job };

// Dynamic text defaults, computed when read.
// MusicDirectory (UserMusicDirectory) and CddbCacheDirectory (UserCddbCacheDirectory) also stand
// for a stored empty text.
enum class TextDefault { Fixed, CurrentDirectory, TempDir, MusicDirectory, CddbCacheDirectory };

struct SettingDef {
    SettingId id;
    const char* app;
    const char* key;
    SettingForm form;
    std::int32_t min, max;         // integers: values outside read as absent
    std::int32_t pageInt, jobInt;  // integer defaults
    const char* pageText;          // text defaults
    const char* jobText;
    TextDefault pageDynamic;  // Fixed: pageText applies
    TextDefault jobDynamic;   // Fixed: jobText applies
};

const SettingDef& SettingInfo(SettingId id);
std::span<const SettingDef> AllSettings();
// Finds a key by its application and key names; nullptr when it is not in the table.
const SettingDef* FindSetting(const char* app, const char* key);

// Reading with the table's default. hini may be 0 (the profile could not be opened): the
// default applies. A text is cut to bufferSize - 1 characters, the reader's buffer size.
std::int32_t ReadIntSetting(HINI hini, SettingId id, DefaultFor who = DefaultFor::Job);
std::string ReadTextSetting(HINI hini, SettingId id, std::uint32_t bufferSize,
                            DefaultFor who = DefaultFor::Job);
bool WriteIntSetting(HINI hini, SettingId id, std::int32_t value);
// Written with an explicit length (characters + 1), as the settings pages do, so an emptied
// field is stored as an empty text.
bool WriteTextSetting(HINI hini, SettingId id, const std::string& text);
// The same changes added to a batch (WriteSettings stores them); false, and the batch refused,
// for a key of the other form.
bool AddIntSetting(SettingsBatch& batch, SettingId id, std::int32_t value);
bool AddTextSetting(SettingsBatch& batch, SettingId id, const std::string& text);

// The public CDDB server offered by the CDDB page (a setting of the build).
const char* PublicCddbServer();

// General "CD-ROM" of the profile fileName, or 0 when absent.
std::int32_t QueryDriveIndex(const char* fileName);
// TEMP, else TMP, else TMPDIR, else an empty text.
std::string DefaultTempDir();
