// Raw sector reads on a drive held open for a grab.
#include <string>

#include "cdrom/cdstate.h"
#include "cdrom/device.h"
#include "cdrom/faults.h"

// Opens a drive for raw sector reads and keeps the device and the disc's origin in a handle the
// caller must give back to _CduCloseDrive. Reads go through that handle without taking the layer's
// lock, and the retrying read is a loop around the plain one.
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
    // The origin comes from the disc state if that disc is held for this drive, otherwise from the
    // device itself.
    h->origin = held ? origin : DeviceOrigin(device);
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
    // Longer ranges must be split by the caller.
    if (buffer == nullptr || count == 0 || count > kMaxBurstSectors) {
        return DEV_BAD_PARAMETER;
    }
    return DeviceReadLong(handle->device, first, count, buffer);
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
