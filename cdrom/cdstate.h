// The CD layer's own state, shared by its source files: the drive list (built once by _CduInit)
// and the disc state of the drive read last. Not for use outside cdrom/.
#pragma once

#include <cstdint>
#include <vector>

#include "cdrom/cdutils.h"

struct CduState {
    bool initialized = false;
    std::vector<CdDrive> drives;
    DiscInfo disc;
};

CduState& Cdu();

// The disc state holds a table of contents read from this drive.
inline bool DiscHeldFor(const CduState& s, std::uint32_t drive) {
    return s.disc.valid && s.disc.drive == drive;
}

// The first checks of an operation on one drive: the layer is up and the drive is in its list.
inline std::uint32_t CheckDrive(const CduState& s, std::uint32_t drive) {
    if (!s.initialized) {
        return CDU_NOT_INITIALIZED;
    }
    if (drive >= s.drives.size()) {
        return CDU_INVALID_DISK;
    }
    return CDU_OK;
}
