// The report a grab shows when a sector read fails.
#include <cstdio>
#include <string>

#include "cdrom/cdutils.h"
#include "resources/texts.h"
#include "services/prompt.h"
#include "services/status.h"
#include "services/textstore.h"

// Turns the device code of a failed sector read into a text, which ReportReadError puts in a
// message box together with the drive's description before it reports the failure in the status as
// well.
const char* DeviceErrorDescription(std::uint32_t deviceCode) {
    switch (deviceCode) {
        case DEV_NOT_READY:
            return ProgramMessage(kMsgDeviceNotReady);
        case DEV_UNKNOWN_COMMAND:
            return ProgramMessage(kMsgDeviceUnknownCommand);
        case DEV_SECTOR_NOT_FOUND:
            return ProgramMessage(kMsgDeviceSectorNotFound);
        case DEV_UNCERTAIN_MEDIA:
            return ProgramMessage(kMsgDeviceUncertainMedia);
        case DEV_BAD_PARAMETER:
            return ProgramMessage(kMsgDeviceBadParameter);
        case DEV_IN_USE:
            return ProgramMessage(kMsgDeviceInUse);
        default:
            // Null means the code has no text of its own; callers must test for it before
            // formatting.
            return nullptr;
    }
}

void ReportReadError(Hwnd owner, std::uint32_t deviceCode, const char* description) {
    // Both messages below take this as an argument, so a null description becomes an empty string.
    const char* drive = description != nullptr ? description : "";
    const char* what = DeviceErrorDescription(deviceCode);
    if (what != nullptr) {
        MessageBoxRequest box;
        box.owner = owner;
        box.caption = ProgramMessage(kMsgFatalErrorCaption);
        box.text = FormatProgramMessage(kMsgReadErrorBox, drive, what);
        box.style = MB_OK | MB_ERROR | MB_MOVEABLE;
        PromptMessageBox(box);
    }
    // Outside the test above, so a code without a text, which gets no box, is still reported here.
    ReportStatusMessage(kMsgReadErrorStatus, drive);
}
