// Profile store: QUILLET.INI in the current directory, opened and closed around every group of
// reads or writes. Nothing is cached between opens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using HINI = std::uintptr_t;  // 0: the open failed

inline constexpr const char* kProfileName = "QUILLET.INI";

// A relative fileName is looked up in ProfileDirectory(fileName).
HINI OpenSettings(const char* fileName);
void CloseSettings(HINI hini);
// The file a relative or absolute fileName names, as OpenSettings looks it up (links not yet
// followed); empty when the current directory is unknown. For messages about a profile that
// could not be opened.
std::string ProfilePath(const char* fileName);
// The file the handle reads and replaces: absolute, links followed. Empty for 0.
std::string SettingsFilePath(HINI hini);

// text != 0: reads a text into buffer (size bytes with the terminator), returns the number of
// characters (0 and an empty text when absent). text == 0: returns size when a value of exactly
// size bytes is stored and copies it, else 0 with the buffer untouched.
std::uint32_t QuerySetting(HINI hini, const char* app, const char* key, void* buffer,
                           std::uint32_t size, int text);
// False for names the file cannot hold: empty, control characters, leading or trailing blanks,
// ']' in the application, '=' in the key or a key starting with '[', '#' or ';'.
bool IsValidSettingName(const char* app, const char* key);
// length > 0: stores exactly length bytes. length == 0: stores data as a text; a null or empty
// text deletes the key. Returns false when nothing could be stored (errno says why; a profile
// marked read-only is not replaced: EACCES).
bool WriteSetting(HINI hini, const char* app, const char* key, const void* data,
                  std::uint32_t length);

// A group of changes stored together: one exclusive lock, one re-read, one temporary file, one
// fsync and one rename over the profile. A reader sees all of them or none; a failure leaves the
// file as it was.
struct SettingChange {
    std::string app;
    std::string key;
    std::optional<std::string> value;  // the bytes to store; absent: the key is deleted
};
struct SettingsBatch {
    std::vector<SettingChange> changes;
    // EINVAL once a change was refused; WriteSettings then stores none of them.
    int error = 0;
};
// Adds a change with WriteSetting's meaning of data and length. False for a name the file cannot
// hold (or a length without data): the batch is marked refused.
bool AddSetting(SettingsBatch& batch, const char* app, const char* key, const void* data,
                std::uint32_t length);
bool AddIntValue(SettingsBatch& batch, const char* app, const char* key, std::int32_t value);
// Applies the changes in their order (a later change of a key wins) to the file as it is now.
// True when the file holds them all, or needed none (only deletes of absent keys: a missing file
// stays missing); false with errno when nothing was stored: a refused batch (EINVAL), a file that
// could not be locked, read or replaced, or one marked read-only (EACCES).
bool WriteSettings(HINI hini, const SettingsBatch& batch);
// Opens fileName, writes the batch and closes it: 0, or the errno of what failed. path names the
// file either way, for a message: the one the handle replaces, else where it was looked for.
int StoreSettings(const char* fileName, const SettingsBatch& batch, std::string& path);
// Why a change of the profile at path failed, for a message: the system's text for error, or
// what the file is when it is no regular file.
std::string SettingsFailureReason(const std::string& path, int error);

// The integer form: exactly 4 bytes, little-endian. QueryIntValue is false (value untouched)
// when the key is absent or holds any other number of bytes.
bool QueryIntValue(HINI hini, const char* app, const char* key, std::int32_t& value);
bool WriteIntValue(HINI hini, const char* app, const char* key, std::int32_t value);

// The directory a profile named without a directory lives in: the current directory, as a
// rule. A program started from a desktop menu runs in the home directory (or the root, or a
// directory it may not write); there, unless fileName already exists in it, the profile is in
// $XDG_CONFIG_HOME/quillet (~/.config/quillet), made on first use. Empty when the current
// directory is unknown.
std::string ProfileDirectory(const char* fileName);

// The user's own settings directory: $XDG_CONFIG_HOME/quillet, or ~/.config/quillet. Empty when
// there is no home directory.
std::string UserConfigDirectory();
// Where the user keeps music: $XDG_MUSIC_DIR, else XDG_MUSIC_DIR of user-dirs.dirs in
// $XDG_CONFIG_HOME (else ~/.config) with $HOME expanded, else ~/Music; never the home itself.
std::string UserMusicDirectory();
// Where the CDDB cache and the kept MusicBrainz replies go when CDDB/Directory stores nothing:
// $XDG_CACHE_HOME/quillet/cddb (a relative XDG_CACHE_HOME is ignored), else
// ~/.cache/quillet/cddb. Empty when there is no home directory.
std::string UserCddbCacheDirectory();
// Before a cache file is written into directory: when it is UserCddbCacheDirectory() and does not
// exist yet, makes it with its parents (private to the user). 0, or the errno of what failed
// with *why, when given, saying so in words (the directory and the reason); any other directory
// is left as it stands (0).
int MakeCddbCacheDirectory(const std::string& directory, std::string* why);
// Makes path and the directories above it (mkdir -p), private to the user (mode 0700). False
// with errno when path is no directory afterwards.
bool MakePrivateDirectories(const std::string& path);

// Every application and key as stored, for listing tools. Values are the raw bytes.
struct StoredValue {
    std::string app;
    std::string key;
    std::string bytes;
};
// Each key once (the entry that counts), in file order, from one read of the file.
bool ListSettings(HINI hini, void (*visit)(const StoredValue& value, void* context), void* context);
// One key's stored bytes from one read of the file. False when it is absent (errno 0) or the
// file cannot be read (errno says why).
bool QueryStoredValue(HINI hini, const char* app, const char* key, StoredValue& value);
// A value as the file writes it: 123 (4-byte integer), "text" (escaped, the terminating zero
// implied) or hex:01 02 (any other bytes).
std::string FormatStoredValue(const StoredValue& value);
