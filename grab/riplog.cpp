/*
 * Appends a run's section to a text log and keeps the tally that decides whether the run was good.
 * OpenRipLog writes the header and hands out a heap-allocated RipLog; RipLogTrack, RipLogLines and
 * RipLogReread then add their parts under its mutex, each flushed as it is written. CloseRipLog
 * turns the tally into the last line, closes the file and frees the log. A null log is accepted by
 * all of these, so a run whose log could not be opened needs no special case, though CloseRipLog
 * then returns false.
 */
#include "grab/riplog.h"

#include <cdio/paranoia/paranoia.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "grab/grab.h"
#include "grab/runsettings.h"
#include "resources/texts.h"
#include "services/status.h"
#include "settings/keys.h"
#include "settings/patterns.h"
#include "settings/profile.h"

#ifndef QUILLET_VERSION
#define QUILLET_VERSION "2.0"
#endif

// One open log. The mutex covers both the file and the counters, so a track's lines stay together
// when several threads log.
struct RipLog {
    std::FILE* file = nullptr;
    std::mutex mutex;
    // Sections written by RipLogTrack; a re-read does not raise it, as its track was counted
    // before.
    std::uint32_t tracks = 0;
    std::uint32_t bad = 0;
};

namespace {

constexpr const char* kLogName = "quillet-rip.log";

// mm:ss.ff of a number of sectors (75 a second).
std::string Position(std::uint32_t sectors) {
    // 10000 sectors give 10000 / 4500 = 2 minutes, 133 % 60 = 13 seconds and 25 sectors left:
    // "02:13.25". Minutes do not roll over into hours.
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u.%02u", sectors / (60 * 75), sectors / 75 % 60,
                  sectors % 75);
    return text;
}

// The message text of a result that is a message number (the CD layer's, the plug-in's), or
// nullptr.
const char* ResultText(int result) {
    // Zero and negative results are not looked up; WriteTrack prints their number instead.
    if (result <= 0)
        return nullptr;
    // The log is English whatever the locale: the program's own table, not the store.
    const char* text = FindBuiltInText(result, 0);
    // An empty text counts as none, so the log never shows a reason without words.
    return *text != '\0' ? text : nullptr;
}

const char* YesNo(bool value) {
    return value ? "yes" : "no";
}

}  // namespace

bool OutputIsPartial(const TrackReport& report) {
    // Without a file there is nothing partial on disk, however badly the track went.
    return !report.file.empty() && !VerdictIsGood(report.verdict);
}

const char* VerdictText(TrackVerdict verdict) {
    // No default case, so a compiler that warns of unhandled enumerators points here when a
    // verdict is added. NotRead leaves the switch for the return below it.
    switch (verdict) {
        case TrackVerdict::Good:
            return "OK";
        case TrackVerdict::Partial:
            return "PARTIAL: unreadable sectors were filled with silence";
        case TrackVerdict::ReadFailed:
            return "PARTIAL: a read failure ended the track";
        case TrackVerdict::Cancelled:
            return "PARTIAL: cancelled";
        case TrackVerdict::WriteFailed:
            return "PARTIAL: the file could not be written";
        case TrackVerdict::Mismatch:
            return "SUSPECT: test and copy differ";
        case TrackVerdict::Unplaced:
            return "SUSPECT: the track's start was not read in place (it may be shifted)";
        case TrackVerdict::NotRead:
            break;
    }
    return "NOT READ";
}

std::string ChecksumLine(const TrackReport& report) {
    char text[160];
    std::snprintf(text, sizeof text, "CRC32 %08X  AccurateRip v1 %08X  v2 %08X", report.sums.crc32,
                  report.sums.accurateRipV1, report.sums.accurateRipV2);
    return text;
}

std::string RipLogPath(const char* directory) {
    char path[kPathBuffer];
    // An empty string stands for a path that could not be made; OpenRipLog treats it like a file
    // that will not open.
    if (!JoinOutputPath(directory, kLogName, path))
        return std::string();
    return path;
}

RipLog* OpenRipLog(const char* directory, std::uint32_t drive, const RunSettings& settings) {
    const std::string path = RipLogPath(directory);
    // "a" keeps the sections of earlier runs; "e" sets close-on-exec, so a program started during
    // the run does not inherit the file.
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "ae");
    if (file == nullptr) {
        ReportStatusMessage(kMsgRipLogFailed, path.c_str());
        return nullptr;
    }
    auto* log = new RipLog;
    log->file = file;

    // Stays empty when the local time cannot be had; the header is then written without a date.
    char when[64] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(file, "Quillet %s rip log, %s\n", QUILLET_VERSION, when);
    CdDrive entry;
    if (_CduGetCDROM(drive, &entry) == CDU_OK)
        std::fprintf(file, "Drive: %s (%s)\n", entry.name.c_str(), entry.description.c_str());
    else
        std::fprintf(file, "Drive: %u (not in the drive list)\n", drive);

    const bool secure = settings.secureRead;
    const bool test = settings.testCopy;
    const auto burst = settings.burst.secBurst;
    // Tested before secure, so this mode is logged as burst first whatever secureRead says. It
    // reads both ways, hence the options of both readers in its line.
    if (settings.secureMode == kSecureWhereNeeded) {
        std::fprintf(file,
                     "Read mode: burst first (every track at full speed, checked against the "
                     "AccurateRip database; each track it does not confirm read again secure: "
                     "libcdio-paranoia %s, full mode, jitter retries %u, continue after "
                     "failure: %s), sector burst %u, sector retries %u, spin-up delay %u ms, "
                     "test and copy: %s\n",
                     cdio_paranoia_version(), settings.secure.retries,
                     YesNo(settings.secure.continueAfterFail), burst, settings.burst.secRetry,
                     settings.burst.spinDelay, YesNo(test));
    } else if (secure) {
        // The burst reader's sector retries and spin-up delay are left out here.
        std::fprintf(file,
                     "Read mode: secure (overlap-verified, jitter-corrected; libcdio-paranoia %s, "
                     "full mode), jitter retries %u, continue after failure: %s, sector burst "
                     "%u, test and copy: %s\n",
                     cdio_paranoia_version(), settings.secure.retries,
                     YesNo(settings.secure.continueAfterFail), burst, YesNo(test));
    } else {
        std::fprintf(file,
                     "Read mode: burst (no verification), sector burst %u, sector retries %u, "
                     "spin-up delay %u ms, test and copy: %s\n",
                     burst, settings.burst.secRetry, settings.burst.spinDelay, YesNo(test));
    }
    // %+d always writes the sign: 30 becomes "+30", and 0 becomes "+0".
    std::fprintf(file, "Read offset: %+d samples (Advanced ReadOffset)\n",
                 static_cast<int>(settings.readOffset));
    std::fflush(file);
    return log;
}

namespace {

// A track's section; title follows the track's number.
void WriteTrack(std::FILE* f, const TrackReport& r, const char* title) {
    // Tracks count from 0 in the report and from 1 in the log. The title is empty for a first read
    // and ", verified re-read" for a second.
    std::fprintf(f, "\nTrack %2u%s\n", r.track + 1, title);
    std::fprintf(f, "  File: %s\n", r.file.empty() ? "(none)" : r.file.c_str());
    std::fprintf(f, "  Start: sector %u (%s), length %u sectors (%s)\n", r.startSector,
                 Position(r.startSector).c_str(), r.sectors, Position(r.sectors).c_str());
    // Checksums and sector counts are written only for a track that was read. For the others the
    // branches below look for a reason, from the most specific to the bare result number.
    if (r.verdict != TrackVerdict::NotRead) {
        std::fprintf(f, "  Read: %s, %u of %u sectors written\n", r.secure ? "secure" : "burst",
                     r.sectorsWritten, r.sectors);
        if (r.tested)
            std::fprintf(f, "  Test CRC32: %08X\n", r.testCrc32);
        std::fprintf(f, "  Copy CRC32: %08X\n", r.sums.crc32);
        std::fprintf(f, "  AccurateRip v1: %08X\n", r.sums.accurateRipV1);
        std::fprintf(f, "  AccurateRip v2: %08X\n", r.sums.accurateRipV2);
        // The correction counts belong to the secure reader, so a burst read gets no line of zeros
        // that would look like a flawless secure one.
        if (r.secure) {
            std::fprintf(f, "  Jitter fixes: %u, re-reads: %u, skipped sectors: %u\n",
                         r.counts.jitterFixes, r.counts.reReads, r.counts.skippedSectors);
        }
    } else if (r.result == kGrabDeclined) {
        std::fprintf(f, "  Not written: the file exists and was kept, as the user chose\n");
    } else if (const char* why = ResultText(r.result)) {
        std::fprintf(f, "  Not read: %s (%d)\n", why, r.result);
    } else {
        std::fprintf(f, "  Result: %d\n", r.result);
    }
    std::fprintf(f, "  Verdict: %s\n", VerdictText(r.verdict));
}

}  // namespace

void RipLogTrack(RipLog* log, const TrackReport& r) {
    if (log == nullptr)
        return;
    // Held over both the count and the writing, so tracks that end together neither lose a count
    // nor mix their lines.
    std::lock_guard<std::mutex> lock(log->mutex);
    ++log->tracks;
    if (!VerdictIsGood(r.verdict))
        ++log->bad;
    WriteTrack(log->file, r, "");
    std::fflush(log->file);
}

void RipLogLines(RipLog* log, const std::vector<std::string>& lines) {
    // No lines means no output at all, not even the blank line that sets the block apart.
    if (log == nullptr || lines.empty())
        return;
    std::lock_guard<std::mutex> lock(log->mutex);
    std::fputc('\n', log->file);
    for (const std::string& line : lines)
        std::fprintf(log->file, "%s\n", line.c_str());
    std::fflush(log->file);
}

void RipLogReread(RipLog* log, const TrackReport& r, const std::vector<std::string>& lines,
                  bool mended) {
    if (log == nullptr)
        return;
    std::lock_guard<std::mutex> lock(log->mutex);
    // Only bad goes down: with 10 tracks logged and 2 bad, one mended leaves 1 of 10. The test for
    // zero keeps the unsigned counter from wrapping.
    if (mended && log->bad > 0)
        --log->bad;
    WriteTrack(log->file, r, ", verified re-read");
    for (const std::string& line : lines)
        std::fprintf(log->file, "  %s\n", line.c_str());
    std::fflush(log->file);
}

bool CloseRipLog(RipLog* log, std::uint32_t planned) {
    if (log == nullptr)
        return false;
    // With 12 planned, 9 logged and 1 of those bad, 3 were not started, so the last line speaks of
    // 4 bad out of 12. The comparison keeps the subtraction from wrapping when more were logged
    // than planned.
    const std::uint32_t notStarted = planned > log->tracks ? planned - log->tracks : 0;
    const std::uint32_t tracks = log->tracks + notStarted;
    const std::uint32_t bad = log->bad + notStarted;
    // A run without tracks is not a good one, although nothing in it was bad.
    const bool good = bad == 0 && tracks > 0;
    if (notStarted > 0)
        std::fprintf(log->file, "\n%u of %u tracks were not started.\n", notStarted, tracks);
    if (good && tracks == 1) {
        std::fputs("\nThe track was read without uncorrected errors.\n", log->file);
    } else if (good) {
        std::fprintf(log->file, "\nAll %u tracks were read without uncorrected errors.\n", tracks);
    } else if (tracks == 1) {
        std::fputs("\nThe track is not a clean copy.\n", log->file);
    } else {
        std::fprintf(log->file,
                     "\nNot every track was read without uncorrected errors: %u of %u %s not "
                     "good.\n",
                     bad, tracks, bad == 1 ? "is" : "are");
    }
    // The mutex is not taken here, so every thread that logs must be done before the call; the
    // pointer is dead afterwards.
    std::fclose(log->file);
    delete log;
    return good;
}
