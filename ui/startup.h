// The program's start-up, message loop and shutdown, in their fixed order.
#pragma once

#include "ui/statusline.h"

inline constexpr const char* kPositionApp = "Position";
inline constexpr int kExitOk = 0;
inline constexpr int kExitStartupFailed = 1;
inline constexpr int kFirstRunWidth = 550;
inline constexpr int kFirstRunHeight = 420;

struct StartupOptions {
    // Timer 0's period (tests use a short one).
    int clearPeriodMs = kStatusClearPeriodMs;
    // How often the drive is asked whether a disc was put in or changed.
    int discWatchMs = 2000;
    // Installs the desktop prompt service; tests that script the answers leave it off.
    bool installPromptService = true;
};

// Whether the program copies its CDDB conversation (every byte to and from the server) to its
// standard output: --verbose or -v among its arguments, or QUILLET_TRACE=1 in its environment.
bool ProgramTraceWanted(int argc, char** argv);

// Runs the program: returns its exit status (0 after a normal end, 1 after a start-up failure).
// Creates the application object unless one exists already.
int RunQuillet(int argc, char** argv, const StartupOptions& options = StartupOptions());
