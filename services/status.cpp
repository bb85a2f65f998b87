/*
 * Routes status texts to whichever sink is installed at the moment of the call, and drops them
 * when there is none. The sink pointer is atomic and shared by the process, so workers can report
 * while another thread installs or clears it. Catalogue messages are formatted first and then take
 * the same path as printf-style ones.
 */
#include "services/status.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "services/textstore.h"

namespace {

std::atomic<StatusSink*> g_sink{nullptr};

// printf-style into a text of at most kMaxStatusText characters.
std::string FormatStatus(const char* format, va_list args) {
    char buffer[kMaxStatusText + 1];
    // The result is the length of the uncut text, so only a negative value is a failure: 600
    // characters come back as the first 511.
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) {
        return std::string();
    }
    return std::string(buffer);
}

}  // namespace

void SetStatusSink(StatusSink* sink) {
    g_sink.store(sink);
}
StatusSink* CurrentStatusSink() {
    return g_sink.load();
}

void ShowStatusMessage(std::int32_t number, int posted) {
    if (number == 0) {
        return;
    }
    const char* text = LoadText(ProgramTextStore(), number, 0);
    StatusSink* sink = g_sink.load();
    if (text == nullptr || sink == nullptr) {
        return;
    }
    if (posted != 0) {
        sink->PostText(text);
    } else {
        sink->SetColourAndText(kStatusRed, text);
    }
}

void ReportStatus(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatStatus(format, args);
    va_end(args);
    StatusSink* sink = g_sink.load();
    if (sink == nullptr) {
        return;
    }
    sink->PostText(text);
    sink->RestartClearTimer();
}

void ReportStatusMessage(std::int32_t number, ...) {
    va_list args;
    va_start(args, number);
    std::string text = FormatProgramMessageV(number, args);
    va_end(args);
    // Passed through "%s" because the finished text may itself contain percent signs, which must
    // not be read as conversions.
    ReportStatus("%s", text.c_str());
}

void SetStatusText(std::uint32_t rgb, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatStatus(format, args);
    va_end(args);
    StatusSink* sink = g_sink.load();
    if (sink != nullptr) {
        sink->SetColourAndText(rgb, text);
    }
}
