// The disc's CD-TEXT, read on request: it is no part of the table of contents the scan keeps.
#include "cdrom/cdstate.h"
#include "cdrom/device.h"

std::uint32_t _CduReadCdText(std::uint32_t drive, CdText* text) {
    CduState& s = Cdu();
    std::string name;
    if (std::uint32_t rc = LockedDriveName(s, drive, text != nullptr, &name); rc != CDU_OK) {
        return rc;
    }
    *text = CdText();
    OpenDevice device(name);
    if (!device.ok()) {
        return CDU_NO_DISC;
    }
    return DeviceReadCdText(device.get(), text) == 0 ? CDU_OK : CDU_NO_DISC;
}
