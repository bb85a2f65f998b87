// The burst loop: a track's sectors read from an open drive a burst at a time and handed to the
// writer of the output kind.
#pragma once

#include <atomic>
#include <cstdint>

#include "cdrom/cdutils.h"
#include "grab/checksums.h"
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

// The secure reader's options (Advanced/JittRetry, ContAfterFail).
struct SecureSettings {
    std::uint32_t retries = 10;      // re-reads of a stretch that does not verify
    bool continueAfterFail = false;  // fill what never reads and go on, or end the track there
    // Per track: audio sectors before its start that may be read so its start is verified too.
    std::uint32_t lead = 0;
};

// Counts every burst's samples into a checksum on their way to the writer.
class ChecksumWriter : public BurstWriter {
  public:
    ChecksumWriter(BurstWriter& inner, ChecksumAccumulator& sums) : inner_(inner), sums_(sums) {}
    std::uint8_t* BurstTarget() override { return inner_.BurstTarget(); }
    bool TakeBurst(std::uint32_t sectors) override;
    std::uint32_t SectorsTaken() const { return taken_; }

  private:
    BurstWriter& inner_;
    ChecksumAccumulator& sums_;
    std::uint32_t taken_ = 0;
};

// A writer that keeps nothing: the test read of test and copy.
class DiscardWriter : public BurstWriter {
  public:
    explicit DiscardWriter(std::uint8_t* buffer) : buffer_(buffer) {}
    std::uint8_t* BurstTarget() override { return buffer_; }
    bool TakeBurst(std::uint32_t) override { return true; }

  private:
    std::uint8_t* buffer_;
};

// Reads sectors first to end - 1 (numbers from the disc's origin). progress, when given, is
// called with owner and the record before every burst; the record's total is end - first and
// its start time is taken before the first burst. A read failure is reported with
// ReportReadError (owner, code, description).
BurstEnd RunBurstLoop(CdHandle* drive, std::uint32_t first, std::uint32_t end,
                      const BurstSettings& settings, BurstWriter& writer,
                      const std::atomic<bool>* cancel, Hwnd owner, GrabProgressFn progress,
                      GrabProgress& record, const char* description);

// The same loop over the secure reader: each burst is filled a verified sector at a time, and a
// cancel is looked at in every read request (a sector that never reads may take many). A
// sector that cannot be read either ends the track like a failed burst (its read error reported,
// the sectors before it written) or, with continueAfterFail, is written as silence and counted.
// The record carries the reader's counts; *counts receives them at the end.
BurstEnd RunSecureLoop(CdHandle* drive, std::uint32_t first, std::uint32_t end,
                       const BurstSettings& settings, const SecureSettings& secure,
                       BurstWriter& writer, const std::atomic<bool>* cancel, Hwnd owner,
                       GrabProgressFn progress, GrabProgress& record, const char* description,
                       SecureReadCounts* counts);
