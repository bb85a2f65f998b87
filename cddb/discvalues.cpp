#include <memory>

#include "cddb/session.h"
#include "cdrom/cdutils.h"

std::uint32_t CddbFetchDiscValues(std::uint32_t drive, CddbDiscValues* values) {
    *values = CddbDiscValues();
    bool locked = _CduLockCDROM(drive) == CDU_OK;
    // A failed re-read must not fall back on the values of a disc read earlier.
    std::uint32_t rc = _CduReadTOC(drive, nullptr);
    std::uint32_t size = 0;
    if (rc == CDU_OK) {
        rc = _CduGetCddbInfo(drive, nullptr, &size);
    }
    if (rc == CDU_OK && size < sizeof(CddbInfo)) {
        rc = CDU_INTERNAL;
    }
    if (rc == CDU_OK) {
        // operator new aligns for any fixed-size record, the block included.
        std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
        auto* info = reinterpret_cast<CddbInfo*>(block.get());
        rc = _CduGetCddbInfo(drive, info, &size);
        if (rc == CDU_OK) {
            values->discId = info->discId;
            values->trackCount = info->trackCount;
            values->queryLine = info->queryLine != nullptr ? info->queryLine : "";
        }
    }
    if (locked) {
        _CduUnlockCDROM(drive);
    }
    return rc;
}
