// The burst loop of a grab. No overlap between bursts is compared and nothing is re-read: the
// first burst that cannot be read ends the track.
#include "grab/burst.h"

#include <algorithm>
#include <ctime>

BurstEnd RunBurstLoop(CdHandle* drive, std::uint32_t first, std::uint32_t end,
                      const BurstSettings& settings, BurstWriter& writer,
                      const std::atomic<bool>* cancel, Hwnd owner, GrabProgressFn progress,
                      GrabProgress& record, const char* description) {
    const std::uint32_t burst = std::clamp<std::uint32_t>(settings.secBurst, 1, kMaxBurstSectors);
    record.sectorsDone = 0;
    record.sectorsTotal = end > first ? end - first : 0;
    record.startTime = static_cast<std::int64_t>(std::time(nullptr));
    std::uint32_t sector = first;
    while (sector < end) {
        // Read before every burst: a cancel lands after the burst in progress.
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return BurstEnd::Cancelled;
        if (progress != nullptr)
            progress(owner, record);
        const std::uint32_t count = std::min(burst, end - sector);
        std::uint8_t* target = writer.BurstTarget();
        std::uint32_t rc = settings.secRetry > 0
                               ? _CduReadSectorsRetry(drive, sector, count, target,
                                                      settings.secRetry, settings.spinDelay)
                               : _CduReadSectors(drive, sector, count, target);
        if (rc != 0) {
            ReportReadError(owner, rc, description);
            return BurstEnd::ReadFailed;
        }
        if (!writer.TakeBurst(count))
            return BurstEnd::WriteFailed;
        record.sectorsDone += count;
        sector += count;
    }
    return BurstEnd::Finished;
}
