// The scan: prepares the configured drive, reads its table of contents and hands the track list
// to the main window, in a worker thread the caller waits for.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "cdrom/cdutils.h"
#include "resources/texts.h"
#include "services/messages.h"
#include "services/status.h"
#include "services/textstore.h"
#include "settings/keys.h"
#include "settings/profile.h"

namespace {

std::atomic<TrackListResetHook> g_resetHook{nullptr};

// Builds the track list block of the disc state; 0 or the failing code (nothing left
// allocated then).
std::uint32_t BuildTrackList(std::uint32_t drive, std::uint32_t count, TrackListBlock** out) {
    std::size_t bytes = offsetof(TrackListBlock, tracks) + count * sizeof(TrackInfo*);
    void* memory = std::calloc(1, bytes < sizeof(TrackListBlock) ? sizeof(TrackListBlock) : bytes);
    if (memory == nullptr) {
        return CDU_NO_MEMORY;
    }
    TrackListBlock* block = static_cast<TrackListBlock*>(memory);
    block->size = static_cast<std::uint32_t>(bytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t size = 0;
        std::uint32_t rc = _CduGetTrackInfo(drive, i, nullptr, &size);
        TrackInfo* info = nullptr;
        if (rc == CDU_OK) {
            info = static_cast<TrackInfo*>(std::calloc(1, size));
            rc = info == nullptr ? CDU_NO_MEMORY : _CduGetTrackInfo(drive, i, info, &size);
        }
        block->tracks[i] = info;
        if (rc != CDU_OK) {
            FreeTrackListBlock(block);
            return rc;
        }
    }
    *out = block;
    return CDU_OK;
}

}  // namespace

void SetTrackListResetHook(TrackListResetHook hook) {
    g_resetHook.store(hook);
}

void ScanThread(ScanRequest request) {
    std::uint32_t drive = request.drive;
    std::uint32_t rc = _CduLockCDROM(drive);
    if (rc == CDU_OK) {
        rc = _CduReadTOC(drive, nullptr);
    }
    std::uint32_t count = 0;
    if (rc == CDU_OK) {
        rc = _CduGetTrackCount(drive, &count);
    }
    TrackListBlock* block = nullptr;
    if (rc == CDU_OK) {
        rc = BuildTrackList(drive, count, &block);
    }
    if (rc == CDU_OK) {
        PostOwned(request.mainWindow, UM_TRACKS_READY, TrackListPtr(block), drive);
    } else if (std::string why = CduOpenFailureReason(); rc == CDU_NO_DISC && !why.empty()) {
        // An image that cannot be opened: the message names the file and why.
        const char* text = LoadText(ProgramTextStore(), static_cast<std::int32_t>(rc), 0);
        ReportStatusMessage(kMsgTextWithReason, text != nullptr ? text : "", why.c_str());
    } else {
        ShowStatusMessage(static_cast<std::int32_t>(rc), 1);
    }
    // The door is released whatever happened above.
    _CduUnlockCDROM(drive);
}

std::uint32_t ScanDrive() {
    std::uint32_t count = 0;
    if (_CduGetCDROMName(&count, nullptr, 0) != CDU_OK || count <= 1) {
        // One drive (or none): that one, whatever the profile says.
        return 0;
    }
    // A negative setting becomes an index past the list: "Invalid disk".
    return static_cast<std::uint32_t>(QueryDriveIndex(kProfileName));
}

void StartScan(Hwnd mainWindow) {
    std::uint32_t count = 0;
    std::uint32_t rc = _CduGetCDROMName(&count, nullptr, 0);
    if (rc != CDU_OK) {
        ShowStatusMessage(static_cast<std::int32_t>(rc), 0);
    }
    if (TrackListResetHook hook = g_resetHook.load()) {
        hook(mainWindow);
    }
    ScanRequest request{mainWindow, ScanDrive()};
    try {
        std::thread scan(ScanThread, request);
        scan.join();
    } catch (const std::system_error&) {
        // No thread to be had: run the scan here rather than not at all.
        ScanThread(request);
    }
}
