// The burst loop: a track's sectors read from an open drive a burst at a time and handed to the
// writer of the output kind.
#pragma once

#include <atomic>
#include <cstdint>

#include "cdrom/cdutils.h"
#include "grab/grab.h"

// The reader's tuning (application Advanced), read once per track.
struct BurstSettings {
    std::uint32_t secBurst = kMaxBurstSectors;  // sectors per request, 1 to 27
    std::uint32_t secRetry = 0;                 // reads to try while a sector is not found
    std::uint32_t spinDelay = 0;                // milliseconds to wait after such a read
};

// Where a burst goes and what is done with it.
class BurstWriter {
  public:
    virtual ~BurstWriter() = default;
    // Where the next burst is read to (room for secBurst sectors).
    virtual std::uint8_t* BurstTarget() = 0;
    // The burst of that many sectors is at BurstTarget(); false when it could not be stored.
    virtual bool TakeBurst(std::uint32_t sectors) = 0;
};

enum class BurstEnd { Finished, Cancelled, ReadFailed, WriteFailed };

// Reads sectors first to end - 1 (numbers from the disc's origin). progress, when given, is
// called with owner and the record before every burst; the record's total is end - first and
// its start time is taken before the first burst. A read failure is reported with
// ReportReadError (owner, code, description).
BurstEnd RunBurstLoop(CdHandle* drive, std::uint32_t first, std::uint32_t end,
                      const BurstSettings& settings, BurstWriter& writer,
                      const std::atomic<bool>* cancel, Hwnd owner, GrabProgressFn progress,
                      GrabProgress& record, const char* description);
