// The program's own control library: the toolbar, status panel, bitmap button and progress bar
// classes, and the directory browser.
#pragma once

inline constexpr const char* WC_TOOLBAR = "WC_TOOLBAR";
inline constexpr const char* WC_STATUS = "WC_STATUS";
inline constexpr const char* WC_WINBUTTON = "WC_WINBUTTON";
inline constexpr const char* WC_PROGRESSBAR = "WC_PROGRESSBAR";

// Makes the four classes known to the template builder. Once at start-up; true when all four
// are registered.
bool RegisterCustomControls();
