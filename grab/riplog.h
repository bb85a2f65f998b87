// What became of each track of a run, and the rip log that records it in the output directory:
// the program, the drive, the read mode and its options, then per track the file, its place on
// the disc, its checksums, the corrections of a secure read and a verdict, and a last line that
// says whether every track was read without uncorrected errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdrom/cdutils.h"
#include "grab/checksums.h"

enum class TrackVerdict : std::uint8_t {
    NotRead,      // stopped before reading (no drive, declined overwrite, ...)
    Good,         // every sector read (and, in secure mode, verified)
    Partial,      // read to its end, but sectors that never read were filled with silence
    ReadFailed,   // a read failure ended the track; the file holds what came before it
    Cancelled,    // the user stopped it
    WriteFailed,  // the output refused the audio
    Mismatch,     // test and copy gave different audio
    Unplaced,     // read whole, but where its start lies on the disc was not confirmed
};

// The one test of whether a track's output can be trusted: anything but a good read is partial.
inline bool VerdictIsGood(TrackVerdict verdict) {
    return verdict == TrackVerdict::Good;
}
// A file was made for the track but does not hold it as it is on the disc.
struct TrackReport;
bool OutputIsPartial(const TrackReport& report);
const char* VerdictText(TrackVerdict verdict);

struct TrackReport {
    std::uint32_t track = 0;  // 0 for track 1
    // The file that holds the audio: the final name for a good copy, the partial name for any
    // other; empty when nothing was kept.
    std::string file;
    std::uint32_t startSector = 0;  // from the disc's origin
    std::uint32_t sectors = 0;
    std::uint32_t sectorsWritten = 0;
    bool secure = false;  // read through the overlap-verifying reader
    bool tested = false;  // read twice (test and copy)
    std::uint32_t testCrc32 = 0;
    TrackChecksums sums;  // of the audio written
    SecureReadCounts counts;
    TrackVerdict verdict = TrackVerdict::NotRead;
    int result = 0;  // GrabTrack's result
};

// "CRC32 1A2B3C4D  AccurateRip v1 ...  v2 ..." for a terminal or a status line.
std::string ChecksumLine(const TrackReport& report);

struct RipLog;
// The log's path in an output directory.
std::string RipLogPath(const char* directory);
// Starts a run's section of the log (appended, so an earlier run's log is kept): program and
// version, date, the drive and its description, the read mode and options from the profile.
// nullptr, said on the status line, when the file cannot be written.
struct RunSettings;
RipLog* OpenRipLog(const char* directory, std::uint32_t drive, const RunSettings& settings);
// Any thread; tracks are written in the order they come.
void RipLogTrack(RipLog* log, const TrackReport& report);
// Lines of the run's own after the tracks (what the AccurateRip database said), as they are.
void RipLogLines(RipLog* log, const std::vector<std::string>& lines);
// A track read again verified: its section as RipLogTrack writes one, then the lines (what the
// database said of it, which read the file is from). mended: the track was not good and its
// file now is, so the last line no longer counts it.
void RipLogReread(RipLog* log, const TrackReport& report, const std::vector<std::string>& lines,
                  bool mended);
// Writes the last line and closes the log; true when every planned track was logged and each
// was good. planned is the number of tracks the run meant to write: those a cancel kept from
// starting are named in the log and count as not good.
bool CloseRipLog(RipLog* log, std::uint32_t planned);
