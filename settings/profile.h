// Profile store: QUILLET.INI in the current directory, opened and closed around every group of
// reads or writes. Nothing is cached between opens.
#pragma once

#include <cstdint>
#include <string>

using HINI = std::uintptr_t;  // 0: the open failed

inline constexpr const char* kProfileName = "QUILLET.INI";

// Window-position record flags.
inline constexpr std::int32_t kWindowNormal = 0;
inline constexpr std::int32_t kWindowMinimized = 0x400;
inline constexpr std::int32_t kWindowMaximized = 0x800;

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

// Every application and key as stored, for listing tools. Values are the raw bytes.
struct StoredValue {
    std::string app;
    std::string key;
    std::string bytes;
};
bool ListSettings(HINI hini, void (*visit)(const StoredValue& value, void* context), void* context);
// A value as the file writes it: 123 (4-byte integer), "text" (escaped, the terminating zero
// implied) or hex:01 02 (any other bytes).
std::string FormatStoredValue(const StoredValue& value);

// What SaveWindowPos and RestoreWindowPos need of a window. The desktop program implements it
// over a top-level widget; tests use a plain record. Coordinates are the window system's:
// x, y the bottom-left corner in screen units.
struct WindowRect {
    std::int32_t x = 0, y = 0, cx = 0, cy = 0;
};
class WindowGeometry {
  public:
    virtual ~WindowGeometry() = default;
    virtual bool QueryRect(WindowRect& rect) = 0;  // current position and size
    virtual bool IsMinimized() = 0;
    virtual bool IsMaximized() = 0;
    virtual WindowRect RestoreRect() = 0;  // where it returns when restored
    // Places the window over rect; state is kWindowNormal, kWindowMinimized or kWindowMaximized.
    virtual void Place(const WindowRect& rect, std::int32_t state, bool show) = 0;
};

bool SaveWindowPos(WindowGeometry& window, const char* fileName, const char* app);
bool RestoreWindowPos(WindowGeometry& window, const char* fileName, const char* app, int show);

// General "CD-ROM", or 0 when absent.
std::int32_t QueryDriveIndex(const char* fileName);
// TEMP, else TMP, else TMPDIR, else an empty text.
std::string DefaultTempDir();
