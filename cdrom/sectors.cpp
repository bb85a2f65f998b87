// Raw sector reads on a drive held open for a grab, corrected by the drive's read offset.
#include <algorithm>
#include <cstring>
#include <string>

#include "cdrom/cdstate.h"
#include "cdrom/device.h"
#include "cdrom/faults.h"

namespace {

constexpr std::int64_t kSamplesPerSector = kAudioSectorBytes / 4;

// Sectors [first, first + count) as the drive's stream shifted by its read offset: the drive's
// sectors from the one holding the first sample wanted, one more when the samples do not start
// at a sector's edge. Those outside the disc are silence; the first is taken from the last read
// when that read ended with it.
std::uint32_t ReadCorrected(CdHandle* h, std::uint32_t first, std::uint32_t count,
                            std::uint8_t* buffer) {
    const std::int64_t start = std::int64_t{first} * kSamplesPerSector + h->readOffset;
    // The drive's sector that holds the first sample (rounded down) and the sample in it.
    const std::int64_t from = start >= 0 ? start / kSamplesPerSector
                                         : -((-start + kSamplesPerSector - 1) / kSamplesPerSector);
    const std::int64_t skip = start - from * kSamplesPerSector;
    const std::uint32_t sectors = count + (skip != 0 ? 1 : 0);
    h->raw.resize(std::size_t{kMaxBurstSectors + 1} * kAudioSectorBytes);
    std::uint8_t* raw = h->raw.data();
    const std::int64_t end = h->discSectors;
    std::uint32_t i = 0;
    // The last read took only the first skip samples of its last sector: a read that goes on
    // from there takes the rest of the same delivery. (Without a skip it took all of it, and a
    // read of it again is a read again.)
    if (skip != 0 && h->carried && h->carriedSector == from) {
        std::memmove(raw, raw + std::size_t{kMaxBurstSectors} * kAudioSectorBytes,
                     kAudioSectorBytes);
        i = 1;
    }
    h->carried = false;
    while (i < sectors) {
        const std::int64_t sector = from + i;
        if (sector < 0 || sector >= end) {
            std::memset(raw + std::size_t{i} * kAudioSectorBytes, 0, kAudioSectorBytes);
            ++i;
            continue;
        }
        // The run of sectors inside the disc, in requests of at most a burst.
        const auto run = static_cast<std::uint32_t>(
            std::min<std::int64_t>({sectors - i, end - sector, kMaxBurstSectors}));
        const std::uint32_t rc = DeviceReadLong(h->device, static_cast<std::uint32_t>(sector), run,
                                                raw + std::size_t{i} * kAudioSectorBytes);
        if (rc != 0) {
            return rc;
        }
        i += run;
    }
    std::memcpy(buffer, raw + skip * 4, std::size_t{count} * kAudioSectorBytes);
    // The last sector, kept where the next read in order finds it.
    std::memmove(raw + std::size_t{kMaxBurstSectors} * kAudioSectorBytes,
                 raw + std::size_t{sectors - 1} * kAudioSectorBytes, kAudioSectorBytes);
    h->carried = true;
    h->carriedSector = from + sectors - 1;
    return 0;
}

}  // namespace

std::uint32_t _CduOpenDrive(std::uint32_t drive, CdHandle** handle) {
    CduState& s = Cdu();
    if (handle == nullptr) {
        return CDU_INTERNAL;
    }
    *handle = nullptr;
    std::string name;
    if (std::uint32_t rc = LockedDriveName(s, drive, true, &name); rc != CDU_OK) {
        return rc;
    }
    DeviceHandle* device = nullptr;
    if (DeviceOpen(name, &device) != 0) {
        return CDU_NO_DISC;
    }
    bool held = false;
    std::uint32_t origin = 0;
    {
        CduLock guard(s.lock);
        held = DiscHeldFor(s, drive);
        origin = s.disc.origin;
    }
    CdHandle* h = new CdHandle;
    h->device = device;
    h->drive = drive;
    h->origin = held ? origin : DeviceOrigin(device);
    const std::uint32_t leadOut = DeviceLeadOut(device);
    h->discSectors = leadOut > h->origin ? leadOut - h->origin : 0;
    *handle = h;
    return CDU_OK;
}

void _CduCloseDrive(CdHandle* handle) {
    if (handle == nullptr) {
        return;
    }
    DeviceClose(handle->device);
    delete handle;
}

std::uint32_t _CduReadSectors(CdHandle* handle, std::uint32_t first, std::uint32_t count,
                              void* buffer) {
    if (handle == nullptr) {
        return DEV_NOT_READY;
    }
    if (buffer == nullptr || count == 0 || count > kMaxBurstSectors) {
        return DEV_BAD_PARAMETER;
    }
    // A read outside the disc is answered as the drive answers it, offset or not.
    if (handle->readOffset == 0 ||
        static_cast<std::uint64_t>(first) + count > handle->discSectors) {
        return DeviceReadLong(handle->device, first, count, buffer);
    }
    return ReadCorrected(handle, first, count, static_cast<std::uint8_t*>(buffer));
}

std::uint32_t _CduSetReadOffset(CdHandle* handle, std::int32_t samples) {
    if (handle == nullptr || samples < -kMaxReadOffset || samples > kMaxReadOffset) {
        return DEV_BAD_PARAMETER;
    }
    handle->readOffset = samples;
    handle->carried = false;
    return 0;
}

std::uint32_t _CduReadSectorsRetry(CdHandle* handle, std::uint32_t first, std::uint32_t count,
                                   void* buffer, std::uint32_t tries, std::uint32_t delayMs) {
    std::uint32_t done = 0;
    while (true) {
        std::uint32_t rc = _CduReadSectors(handle, first, count, buffer);
        if (rc != DEV_SECTOR_NOT_FOUND) {
            return rc;
        }
        // A null handle never gets here: the read answered DEV_NOT_READY, returned above.
        RetryWait(DeviceName(handle->device), delayMs);
        ++done;
        // Seeking to the origin's number sets the drive spinning again.
        rc = DeviceSeek(handle->device, handle->origin);
        if (rc != 0 && rc != DEV_SECTOR_NOT_FOUND) {
            return rc;
        }
        // Tested after the read, so tries of 0 or 1 both read once; 3 gives three reads, each
        // followed by a wait and a seek.
        if (done >= tries) {
            return DEV_SECTOR_NOT_FOUND;
        }
    }
}
