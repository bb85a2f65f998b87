// Window-position records: five integer keys under one application.
#include "settings/windowpos.h"

#include "settings/profile.h"

namespace {

// The order is shared with both values arrays below: index 0 is the state, 1 to 4 are the
// rectangle.
constexpr const char* kKeys[5] = {"state", "x", "y", "cx", "cy"};

}  // namespace

bool SaveWindowPos(WindowGeometry& window, const char* fileName, const char* app) {
    HINI hini = OpenSettings(fileName);
    if (hini == 0)
        return false;
    WindowRect rect;
    if (!window.QueryRect(rect)) {
        CloseSettings(hini);
        return false;
    }
    std::int32_t state = kWindowNormal;
    if (window.IsMinimized()) {
        rect = window.RestoreRect();
        state = kWindowMinimized;
    } else if (window.IsMaximized()) {
        rect = window.RestoreRect();
        state = kWindowMaximized;
    }
    // The record in one replacement: never half an old position and half a new one.
    const std::int32_t values[5] = {state, rect.x, rect.y, rect.cx, rect.cy};
    SettingsBatch batch;
    for (int i = 0; i < 5; ++i)
        AddIntValue(batch, app, kKeys[i], values[i]);
    bool written = WriteSettings(hini, batch);
    CloseSettings(hini);
    return written;
}

bool RestoreWindowPos(WindowGeometry& window, const char* fileName, const char* app, int show) {
    HINI hini = OpenSettings(fileName);
    if (hini == 0)
        return false;
    std::int32_t values[5] = {};
    bool complete = true;
    // Stops at the first key that cannot be read; the window is moved only when all five are
    // there.
    for (int i = 0; i < 5 && complete; ++i)
        complete = QueryIntValue(hini, app, kKeys[i], values[i]);
    CloseSettings(hini);
    if (!complete)
        return false;
    // A hand-edited state keeps only the flag it carries; anything else is a normal window.
    std::int32_t state = (values[0] & kWindowMaximized) != 0   ? kWindowMaximized
                         : (values[0] & kWindowMinimized) != 0 ? kWindowMinimized
                                                               : kWindowNormal;
    // A stored state of 0xC00 carries both flags and has become kWindowMaximized here, since that
    // flag is tested first.
    window.Place(WindowRect{values[1], values[2], values[3], values[4]}, state, show != 0);
    return true;
}
