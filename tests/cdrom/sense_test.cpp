// What a drive's sense data after a failed read or seek becomes: no test drive reaches this, so
// the mapping is checked as the function it is.
#include <gtest/gtest.h>

#include "cdrom/cdutils.h"
#include "cdrom/device.h"

namespace {

struct SenseCase {
    const char* what;
    unsigned key, asc, ascq;
    std::uint32_t code;  // 0: the sense data leaves it to errno
};

TEST(SenseData, GivesTheDeviceErrorCode) {
    const SenseCase cases[] = {
        {"medium not present", 0x2, 0x3A, 0x00, DEV_NOT_READY},
        {"becoming ready", 0x2, 0x04, 0x01, DEV_NOT_READY},
        {"operation in progress", 0x2, 0x04, 0x07, DEV_IN_USE},
        {"long write in progress", 0x2, 0x04, 0x08, DEV_IN_USE},
        {"other not-ready qualifier", 0x2, 0x04, 0x09, DEV_NOT_READY},
        {"unrecovered read error", 0x3, 0x11, 0x00, DEV_SECTOR_NOT_FOUND},
        {"L-EC uncorrectable", 0x3, 0x11, 0x05, DEV_SECTOR_NOT_FOUND},
        {"hardware failure", 0x4, 0x44, 0x00, DEV_NOT_READY},
        {"block address out of range", 0x5, 0x21, 0x00, DEV_SECTOR_NOT_FOUND},
        {"invalid operation code", 0x5, 0x20, 0x00, DEV_UNKNOWN_COMMAND},
        {"incompatible medium", 0x5, 0x30, 0x02, DEV_UNCERTAIN_MEDIA},
        {"invalid field in command", 0x5, 0x24, 0x00, DEV_BAD_PARAMETER},
        {"illegal mode for this track", 0x5, 0x64, 0x00, DEV_BAD_PARAMETER},
        {"medium may have changed", 0x6, 0x28, 0x00, DEV_UNCERTAIN_MEDIA},
        {"power on or reset", 0x6, 0x29, 0x00, DEV_UNCERTAIN_MEDIA},
        {"no sense", 0x0, 0x00, 0x00, 0},
        {"recovered error", 0x1, 0x17, 0x01, 0},
        {"data protect", 0x7, 0x27, 0x00, 0},
        {"aborted command", 0xB, 0x00, 0x00, 0},
    };
    for (const SenseCase& c : cases) {
        EXPECT_EQ(DeviceErrorOfSense(c.key, c.asc, c.ascq), c.code) << c.what;
    }
}

}  // namespace
