#include "cdrom/discwatch.h"

#include <sys/stat.h>

#include "cdrom/cdutils.h"

namespace {

// Device, inode, size and change time: a copy, a rewrite or a rename over the file changes it.
std::string FileStamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "-";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

DiscPresence QueryDiscPresence(std::uint32_t drive) {
    DiscPresence now;
    now.drive = drive;
    CdDrive entry;
    if (_CduGetCDROM(drive, &entry) != CDU_OK)
        return now;
    if (IsRegularFile(entry.name)) {
        // A cue sheet's audio is in the BIN of the same name beside it.
        now.imageStamp = FileStamp(entry.name);
        const std::size_t dot = entry.name.rfind('.');
        if (dot != std::string::npos && entry.name.compare(dot, std::string::npos, ".cue") == 0)
            now.imageStamp += "|" + FileStamp(entry.name.substr(0, dot) + ".bin");
    }
    std::uint32_t status = 0;
    if (_CduGetCDROMStatus(drive, &status) != CDU_OK)
        return now;
    now.present = (status & CDS_NO_DISC) == 0;
    now.doorOpen = (status & CDS_DOOR_OPEN) != 0;
    return now;
}

bool PollDisc(DiscWatch* watch, std::uint32_t drive) {
    int changed = -1;
    if (_CduMediaChanged(drive, &changed) != CDU_OK)
        changed = -1;
    if (changed == 1)
        watch->changePending = true;
    if (changed == 0 && !watch->changePending && watch->valid && watch->seen.drive == drive)
        return false;
    const DiscPresence now = QueryDiscPresence(drive);
    if (!watch->valid || now.drive != watch->seen.drive) {
        watch->seen = now;
        watch->valid = true;
        watch->changePending = false;
        return false;
    }
    if (now == watch->seen && !watch->changePending)
        return false;
    watch->seen = now;
    // An open door is no disc yet: the scan comes when it is closed again.
    if (now.doorOpen)
        return false;
    watch->changePending = false;
    return true;
}

void RememberDisc(DiscWatch* watch, std::uint32_t drive) {
    watch->seen = QueryDiscPresence(drive);
    watch->valid = true;
    watch->changePending = false;
}
