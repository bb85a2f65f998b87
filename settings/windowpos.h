// Window-position records: one application holding the five integer keys "state", "x", "y",
// "cx" and "cy" of a window (Position for the main window, SettingsPos for the notebook).
#pragma once

#include <cstdint>

// Window-position record flags.
inline constexpr std::int32_t kWindowNormal = 0;
inline constexpr std::int32_t kWindowMinimized = 0x400;
inline constexpr std::int32_t kWindowMaximized = 0x800;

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
