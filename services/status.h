// Status routing: texts for the main window's status line (window 428).
//
// The desktop program installs the sink that owns the status panel and the client's 30-second
// clearing timer; tests install a capturing sink. With no sink the texts go nowhere.
#pragma once

#include <cstdint>
#include <string>

inline constexpr std::uint32_t kStatusRed = 0xFF0000;
inline constexpr std::uint32_t kStatusBlack = 0x000000;
inline constexpr std::size_t kMaxStatusText = 511;

class StatusSink {
  public:
    virtual ~StatusSink() = default;
    // Main thread only: colour, then text, at once.
    virtual void SetColourAndText(std::uint32_t rgb, const std::string& text) = 0;
    // Any thread, never blocks: hand a text to the status line, keeping its colour. The sink
    // owns its copy.
    virtual void PostText(const std::string& text) = 0;
    // Any thread: stop and restart the clearing timer in the main thread.
    virtual void RestartClearTimer() = 0;
};

void SetStatusSink(StatusSink* sink);
StatusSink* CurrentStatusSink();

// Nothing for number 0. Posted flag non-zero: text only, colour kept; zero: red (main thread).
void ShowStatusMessage(std::int32_t number, int posted);
// Any thread: printf-style, cut at 511 characters, restarts the clearing period.
void ReportStatus(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Any thread: ReportStatus with the catalogue message of that number (FormatProgramMessage) as
// the format, in the user's language.
void ReportStatusMessage(std::int32_t number, ...);
// Main thread only: printf-style, cut at 511 characters.
void SetStatusText(std::uint32_t rgb, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
