// quillet-cdinfo: the drive list, and the table of contents and disc identity of the disc in
// the configured drive (General/CD-ROM of QUILLET.INI in the current directory), read through
// the same operations the program uses.
#include <cstdio>
#include <cstring>

#include "cdrom/cdutils.h"
#include "settings/profile.h"
#include "ui/textstore.h"

namespace {

// Looks the code up in the program's text store, so main must have set the store before anything
// prints an error. A code without a text gives "", which keeps a null pointer out of the %s
// conversions.
const char* TextOf(std::uint32_t code) {
    const char* text = LoadText(ProgramTextStore(), static_cast<std::int32_t>(code), 0);
    return text != nullptr ? text : "";
}

void PrintError(std::uint32_t code) {
    std::printf("%u: %s\n", code, TextOf(code));
}

const char* KindName(std::uint32_t kind) {
    switch (kind) {
        case 1:
            return "audio";
        case 2:
            return "audio and data";
        case 3:
            return "data";
        default:
            return "no tracks";
    }
}

// A drive whose entry cannot be read is skipped, but the printed number is the drive's index, so
// the list may show 0 and 2 without 1.
void PrintDrives(std::uint32_t count) {
    std::printf("Drives: %u\n", count);
    for (std::uint32_t i = 0; i < count; ++i) {
        CdDrive entry;
        if (_CduGetCDROM(i, &entry) != CDU_OK) {
            continue;
        }
        std::uint32_t status = 0;
        std::uint32_t rc = _CduGetCDROMStatus(i, &status);
        std::printf("  %u  %s  \"%s\"  ", i, entry.name.c_str(), entry.description.c_str());
        if (rc == CDU_OK) {
            std::printf("status 0x%08x\n", status);
        } else {
            std::printf("status unread (%s)\n", TextOf(rc));
        }
    }
}

// Disc information is fetched even when the lock or the read of the contents fails. Whatever is
// still held gets printed, then the error in rc follows and the result is 1.
int PrintDisc(std::uint32_t drive) {
    std::uint32_t rc = _CduLockCDROM(drive);
    if (rc == CDU_OK) {
        rc = _CduReadTOC(drive, nullptr);
    }
    DiscInfo disc;
    std::uint32_t held = _CduGetDiscInfo(drive, &disc);
    _CduUnlockCDROM(drive);
    std::printf("Disc in drive %u:\n", drive);
    if (held != CDU_OK) {
        // The lock or read error came first and is the likelier cause, so it is preferred to the
        // error of the fetch.
        PrintError(rc != CDU_OK ? rc : held);
        return 1;
    }
    std::printf("  Track  Start     Control  Sector Start  Total sectors  Size        Time\n");
    for (std::uint32_t t = 0; t < disc.trackCount; ++t) {
        TrackInfo info;
        std::uint32_t size = 0;
        if (_CduGetTrackInfo(drive, t, &info, &size) != CDU_OK) {
            continue;
        }
        // Tracks are indexed from 0 but shown from 1. A length of 245 seconds prints as 4:05.
        std::printf("  %5u  %02u:%02u:%02u  0x%02x     %12u  %13u  %10u  %u:%02u\n", t + 1,
                    info.start.minute, info.start.second, info.start.frame, info.control,
                    info.startSector, info.sectorCount, info.size, info.seconds / 60,
                    info.seconds % 60);
    }
    const TrackEntry& last = disc.tracks.back();
    std::printf("  Lead-out %02u:%02u:%02u\n", last.end.minute, last.end.second, last.end.frame);
    std::printf("Kind: %u (%s)\n", disc.kind, KindName(disc.kind));
    std::printf("Playing time: %u s (%u:%02u)\n", disc.playingTime, disc.playingTime / 60u,
                disc.playingTime % 60u);
    // The identifier and query line are printed only after a successful lock and read.
    if (rc != CDU_OK) {
        PrintError(rc);
        return 1;
    }
    std::printf("Disc id: %08x\n", disc.discId);
    std::printf("Query line: %s", disc.queryLine.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Only the first argument is examined. Help returns before the store or the CD layer is
    // opened, so there is nothing to release.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "usage: quillet-cdinfo\n"
            "Lists the CD-ROM drives (and the images named in QUILLET_CDROM) and describes the\n"
            "disc in the drive chosen by General/CD-ROM of QUILLET.INI in the current "
            "directory.\n");
        return 0;
    }
    TextStore* store = OpenTextStore();
    // Set before _CduInit so that a failure there can already be printed with its text.
    SetProgramTextStore(store);
    int status = 0;
    std::uint32_t rc = _CduInit();
    if (rc != CDU_OK) {
        PrintError(rc);
        status = 1;
    } else {
        std::uint32_t count = 0;
        rc = _CduGetCDROMName(&count, nullptr, 0);
        PrintDrives(count);
        if (rc != CDU_OK) {
            PrintError(rc);
            status = 1;
        } else {
            // The profile is consulted only when there is a choice; with one drive or none, index
            // 0 is used.
            std::uint32_t drive = 0;
            if (count > 1) {
                drive = static_cast<std::uint32_t>(QueryDriveIndex(kProfileName));
            }
            status = PrintDisc(drive);
        }
    }
    _CduTerm();
    // Detached before it is closed, so the program's store pointer does not outlive the store.
    SetProgramTextStore(nullptr);
    CloseTextStore(store);
    return status;
}
