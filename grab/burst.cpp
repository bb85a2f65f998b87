// The burst loops of a grab. The plain read compares no overlap between bursts and re-reads
// nothing: the first burst that cannot be read ends the track. The secure read takes each sector
// from paranoia, which verifies it.
#include "grab/burst.h"

#include <algorithm>
#include <ctime>

namespace {

// What the read of one burst gave: the sectors read into the target before the error that
// stopped it, or all of them and rc 0.
struct BurstRead {
    std::uint32_t sectors = 0;
    std::uint32_t rc = 0;
    bool cancelled = false;  // stopped by a cancel after sectors sectors
};

std::uint32_t StartRecord(GrabProgress& record, std::uint32_t first, std::uint32_t end,
                          const BurstSettings& settings) {
    record.sectorsDone = 0;
    record.sectorsTotal = end > first ? end - first : 0;
    record.startTime = static_cast<std::int64_t>(std::time(nullptr));
    return std::clamp<std::uint32_t>(settings.secBurst, 1, kMaxBurstSectors);
}

// The loop both reads share: a burst at a time into the writer's buffer, the cancel looked at
// before each, and what was read before a failure kept.
template <typename ReadBurst>
BurstEnd DriveBursts(std::uint32_t first, std::uint32_t end, std::uint32_t burst,
                     BurstWriter& writer, const std::atomic<bool>* cancel, Hwnd owner,
                     GrabProgressFn progress, GrabProgress& record, const char* description,
                     ReadBurst read) {
    std::uint32_t sector = first;
    while (sector < end) {
        // A cancel lands after the burst in progress.
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return BurstEnd::Cancelled;
        if (progress != nullptr)
            progress(owner, record);
        const std::uint32_t count = std::min(burst, end - sector);
        const BurstRead got = read(sector, count, writer.BurstTarget());
        const std::uint32_t taken = got.rc == 0 && !got.cancelled ? count : got.sectors;
        if (taken > 0) {
            if (!writer.TakeBurst(taken))
                return BurstEnd::WriteFailed;
            record.sectorsDone += taken;
        }
        if (got.cancelled)
            return BurstEnd::Cancelled;
        if (got.rc != 0) {
            ReportReadError(owner, got.rc, description);
            return BurstEnd::ReadFailed;
        }
        sector += count;
    }
    return BurstEnd::Finished;
}

}  // namespace

BurstEnd RunBurstLoop(CdHandle* drive, std::uint32_t first, std::uint32_t end,
                      const BurstSettings& settings, BurstWriter& writer,
                      const std::atomic<bool>* cancel, Hwnd owner, GrabProgressFn progress,
                      GrabProgress& record, const char* description) {
    const std::uint32_t burst = StartRecord(record, first, end, settings);
    // A burst is read whole or not at all: a failed one keeps nothing of itself.
    auto read = [&](std::uint32_t sector, std::uint32_t count, std::uint8_t* target) {
        const std::uint32_t rc = settings.secRetry > 0
                                     ? _CduReadSectorsRetry(drive, sector, count, target,
                                                            settings.secRetry, settings.spinDelay)
                                     : _CduReadSectors(drive, sector, count, target);
        return BurstRead{0, rc};
    };
    return DriveBursts(first, end, burst, writer, cancel, owner, progress, record, description,
                       read);
}

bool ChecksumWriter::TakeBurst(std::uint32_t sectors) {
    // Counted before the writer sees them: the MP3 writer moves what it does not encode yet.
    sums_.Add(inner_.BurstTarget(), static_cast<std::size_t>(sectors) * kAudioSectorBytes);
    if (!inner_.TakeBurst(sectors))
        return false;
    taken_ += sectors;
    return true;
}

BurstEnd RunSecureLoop(CdHandle* drive, std::uint32_t first, std::uint32_t end,
                       const BurstSettings& settings, const SecureSettings& secure,
                       BurstWriter& writer, const std::atomic<bool>* cancel, Hwnd owner,
                       GrabProgressFn progress, GrabProgress& record, const char* description,
                       SecureReadCounts* counts) {
    const std::uint32_t burst = StartRecord(record, first, end, settings);
    record.secure = 1;
    SecureReader* reader = nullptr;
    if (first < end) {
        SecureReadOptions options;
        options.retries = secure.retries;
        options.burst = burst;
        options.lead = secure.lead;
        options.cancel = cancel;
        if (std::uint32_t rc = _CduOpenSecureReader(drive, first, end, options, &reader); rc != 0) {
            ReportReadError(owner, DEV_NOT_READY, description);
            return BurstEnd::ReadFailed;
        }
    }
    struct Close {
        SecureReader* r;
        ~Close() { _CduCloseSecureReader(r); }
    } close{reader};
    auto update = [&] {
        const SecureReadCounts c = _CduSecureReadCounts(reader);
        record.jitterFixes = c.jitterFixes;
        record.reReads = c.reReads;
        record.skippedSectors = c.skippedSectors;
        if (counts != nullptr)
            *counts = c;
    };
    // Sector by sector, since paranoia verifies each; what was read before a bad sector is
    // kept, as a plain grab keeps the bursts before the one that failed.
    auto read = [&](std::uint32_t, std::uint32_t count, std::uint8_t* target) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t rc = _CduSecureReadSector(
                reader, target + static_cast<std::size_t>(i) * kAudioSectorBytes);
            if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
                update();
                return BurstRead{i, 0, true};
            }
            if (rc != 0 && !secure.continueAfterFail) {
                update();
                return BurstRead{i, rc};
            }
        }
        update();
        return BurstRead{count, 0};
    };
    const BurstEnd ended =
        DriveBursts(first, end, burst, writer, cancel, owner, progress, record, description, read);
    if (ended == BurstEnd::Finished)
        update();
    return ended;
}
