// The report a grab shows when a sector read fails.
#include <cstdio>
#include <string>

#include "cdrom/cdutils.h"
#include "services/prompt.h"
#include "services/status.h"

// Reports a failed sector read to the user in two steps. DeviceErrorDescription maps a device code
// to a string literal, which the caller must not free, or to nullptr for a code it has no text
// for. ReportReadError uses that nullptr to decide whether a message box appears, and it writes a
// status line in either case.
const char* DeviceErrorDescription(std::uint32_t deviceCode) {
    switch (deviceCode) {
        case DEV_NOT_READY:
            return "Device not ready:  The drive is not ready, or the controller  does not "
                   "respond.";
        case DEV_UNKNOWN_COMMAND:
            return "Unknown command:  The drive does not support this request.";
        case DEV_SECTOR_NOT_FOUND:
            return "Sector not found:  The requested sector is not on the disc.\nData address "
                   "cannot be found\nor if the minutes/seconds/frame address cannot be found.";
        case DEV_UNCERTAIN_MEDIA:
            return "Uncertain media.";
        case DEV_BAD_PARAMETER:
            return "Unsupported parameter:\nThe addressing mode is out of range\n or not "
                   "supported";
        case DEV_IN_USE:
            return "Device already in use.";
        default:
            return nullptr;
    }
}

// Despite its name, description is printed as the drive in both texts; null becomes an empty
// string, since appending a null pointer to a std::string is undefined.
void ReportReadError(Hwnd owner, std::uint32_t deviceCode, const char* description) {
    const char* drive = description != nullptr ? description : "";
    const char* what = DeviceErrorDescription(deviceCode);
    if (what != nullptr) {
        std::string text = "Fatal error on your CD-ROM (";
        text += drive;
        text += ")\nDescription\n";
        text += what;
        MessageBoxRequest box;
        box.owner = owner;
        box.caption = "Fatal Error";
        box.text = text;
        box.style = MB_OK | MB_ERROR | MB_MOVEABLE;
        PromptMessageBox(box);
    }
    ReportStatus("Fatal error. Drive %s can not grabs the sectors", drive);
}
