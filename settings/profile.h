// Profile store: QUILLET.INI in the current directory, opened and closed around every group of
// reads or writes. Nothing is cached between opens.
#pragma once

#include <cstdint>
#include <string>

using HINI = std::uintptr_t;  // 0: the open failed

inline constexpr const char* kProfileName = "QUILLET.INI";

// A relative fileName is looked up in ProfileDirectory(fileName).
HINI OpenSettings(const char* fileName);
void CloseSettings(HINI hini);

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
