// The CD layer's own state, shared by its source files: the drive list (built once by _CduInit)
// and the disc state of the drive read last. Not for use outside cdrom/.
//
// The scan, a grab and a lookup (one whose dialog was cancelled runs on beside the others) all
// reach this state from their own threads: a re-read replaces the track entries while a grab's
// queries copy them, and a status read rewrites a drive entry while another thread copies it.
// So every reader and writer holds `lock` while it touches the disc state or a drive entry, and
// never while it waits for a device: requests run on copies, and results are stored after.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "cdrom/cdutils.h"

struct CduState {
    std::mutex lock;
    bool initialized = false;
    std::vector<CdDrive> drives;
    DiscInfo disc;
};

CduState& Cdu();

using CduLock = std::lock_guard<std::mutex>;

struct DeviceHandle;

// A drive held open for a grab.
struct CdHandle {
    DeviceHandle* device = nullptr;
    std::uint32_t drive = 0;
    std::uint32_t origin = 0;       // the disc's origin, the sector the retry seeks to
    std::uint32_t discSectors = 0;  // sectors from the origin to the lead-out
    // The read offset (_CduSetReadOffset) and what its reads keep: the sectors of one read as
    // the drive gave them, and the last of them, which the next read in order begins with.
    std::int32_t readOffset = 0;
    std::vector<std::uint8_t> raw;
    bool carried = false;
    std::int64_t carriedSector = 0;
};

// The disc state holds a table of contents read from this drive. (Callers hold the lock.)
inline bool DiscHeldFor(const CduState& s, std::uint32_t drive) {
    return s.disc.valid && s.disc.drive == drive;
}

// The first checks of an operation on one drive: the layer is up, the caller gave a place for
// the answer (answerGiven false: CDU_INTERNAL, before the drive is looked at), and the drive is
// in the list. (Callers hold the lock.)
inline std::uint32_t CheckDrive(const CduState& s, std::uint32_t drive, bool answerGiven = true) {
    if (!s.initialized) {
        return CDU_NOT_INITIALIZED;
    }
    if (!answerGiven) {
        return CDU_INTERNAL;
    }
    if (drive >= s.drives.size()) {
        return CDU_INVALID_DISK;
    }
    return CDU_OK;
}

// CheckDrive under the layer's lock, and the drive's device name for the caller to open outside
// it (a device open can take seconds; the lock is not held through it).
inline std::uint32_t LockedDriveName(CduState& s, std::uint32_t drive, bool answerGiven,
                                     std::string* name) {
    CduLock guard(s.lock);
    if (std::uint32_t rc = CheckDrive(s, drive, answerGiven); rc != CDU_OK) {
        return rc;
    }
    *name = s.drives[drive].name;
    return CDU_OK;
}

// An operation on the table of contents that names its drive first: CheckDrive, then the table
// held must be this drive's (a bad index is CDU_INVALID_DISK whatever is held).
inline std::uint32_t CheckDriveAndDisc(const CduState& s, std::uint32_t drive) {
    if (std::uint32_t rc = CheckDrive(s, drive); rc != CDU_OK) {
        return rc;
    }
    return DiscHeldFor(s, drive) ? CDU_OK : CDU_NO_TOC;
}

// An operation on the table of contents held: the layer is up and the table was read from this
// drive (CDU_NO_TOC comes before a bad index), then the rest of CheckDrive.
inline std::uint32_t CheckHeldDisc(const CduState& s, std::uint32_t drive,
                                   bool answerGiven = true) {
    if (!s.initialized) {
        return CDU_NOT_INITIALIZED;
    }
    if (!DiscHeldFor(s, drive)) {
        return CDU_NO_TOC;
    }
    return CheckDrive(s, drive, answerGiven);
}
