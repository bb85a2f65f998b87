// The drive list and the operations on a whole drive: status, preparing and releasing it, and
// playing a track through its audio output.
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "cdrom/cdstate.h"
#include "cdrom/device.h"

namespace {

// The wait after a loaded tray, so the disc has spun up before the drive is opened.
constexpr auto kSpinUp = std::chrono::milliseconds(200);

void ReadStatusInto(DeviceHandle* handle, CdDrive& entry) {
    std::uint32_t word = 0;
    if (DeviceStatus(handle, &word) == 0) {
        entry.status = word;
        entry.statusValid = 1;
    }
}

}  // namespace

CduState& Cdu() {
    static CduState state;
    return state;
}

std::uint32_t _CduInit() {
    CduState& s = Cdu();
    s.initialized = false;
    s.drives.clear();
    try {
        for (const std::string& name : DeviceListDrives()) {
            CdDrive entry;
            entry.name = name;
            DeviceIdentify(name, &entry.description);
            s.drives.push_back(entry);
        }
    } catch (const std::bad_alloc&) {
        s.drives.clear();
        return CDU_NO_MEMORY;
    }
    for (CdDrive& entry : s.drives) {
        OpenDevice device(entry.name);
        if (device.ok()) {
            ReadStatusInto(device.get(), entry);
        }
    }
    s.initialized = true;
    return CDU_OK;
}

void _CduTerm() {
    CduState& s = Cdu();
    s.drives.clear();
    s.drives.shrink_to_fit();
    s.disc = DiscInfo();
    s.initialized = false;
}

std::uint32_t _CduGetCDROM(std::uint32_t drive, CdDrive* entry) {
    const CduState& s = Cdu();
    if (std::uint32_t rc = CheckDrive(s, drive); rc != CDU_OK) {
        return rc;
    }
    if (entry == nullptr) {
        return CDU_INTERNAL;
    }
    *entry = s.drives[drive];
    return CDU_OK;
}

std::uint32_t _CduGetCDROMName(std::uint32_t* indexOrCount, char* name, std::size_t nameSize) {
    const CduState& s = Cdu();
    if (!s.initialized) {
        return CDU_NOT_INITIALIZED;
    }
    if (indexOrCount == nullptr) {
        return CDU_INTERNAL;
    }
    if (s.drives.empty()) {
        *indexOrCount = 0;
        return CDU_NO_DEVICE;
    }
    if (name == nullptr) {
        *indexOrCount = static_cast<std::uint32_t>(s.drives.size());
        return CDU_OK;
    }
    if (*indexOrCount >= s.drives.size()) {
        return CDU_INVALID_DISK;
    }
    if (nameSize == 0) {
        return CDU_INTERNAL;
    }
    const std::string& n = s.drives[*indexOrCount].name;
    std::size_t length = std::min(n.size(), nameSize - 1);
    std::memcpy(name, n.data(), length);
    name[length] = '\0';
    return CDU_OK;
}

std::uint32_t _CduGetCDROMDesc(std::uint32_t drive, char* text, std::uint32_t* length) {
    const CduState& s = Cdu();
    if (!s.initialized) {
        return CDU_NOT_INITIALIZED;
    }
    if (length == nullptr) {
        return CDU_INTERNAL;
    }
    if (drive >= s.drives.size()) {
        return CDU_INVALID_DISK;
    }
    const std::string& d = s.drives[drive].description;
    *length = static_cast<std::uint32_t>(d.size());
    if (text != nullptr) {
        std::memcpy(text, d.c_str(), d.size() + 1);
    }
    return CDU_OK;
}

std::uint32_t _CduGetCDROMStatus(std::uint32_t drive, std::uint32_t* status) {
    CduState& s = Cdu();
    if (!s.initialized) {
        return CDU_NOT_INITIALIZED;
    }
    if (status == nullptr) {
        return CDU_INTERNAL;
    }
    if (drive >= s.drives.size()) {
        return CDU_INVALID_DISK;
    }
    CdDrive& entry = s.drives[drive];
    OpenDevice device(entry.name);
    std::uint32_t word = 0;
    if (!device.ok() || DeviceStatus(device.get(), &word) != 0) {
        *status = 0;
        return CDU_NO_DISC;
    }
    entry.status = word;
    entry.statusValid = 1;
    *status = word;
    return CDU_OK;
}

std::uint32_t _CduLockCDROM(std::uint32_t drive) {
    CdDrive found;
    std::uint32_t rc = _CduGetCDROM(drive, &found);
    if (rc != CDU_OK) {
        return rc;
    }
    if (DeviceCloseTray(found.name) == 0) {
        std::this_thread::sleep_for(kSpinUp);
    }
    OpenDevice device(found.name);
    if (!device.ok()) {
        return CDU_NO_DISC;
    }
    DeviceLockDoor(device.get(), true);
    ReadStatusInto(device.get(), Cdu().drives[drive]);
    return CDU_OK;
}

std::uint32_t _CduUnlockCDROM(std::uint32_t drive) {
    CdDrive found;
    std::uint32_t rc = _CduGetCDROM(drive, &found);
    if (rc != CDU_OK) {
        return rc;
    }
    OpenDevice device(found.name);
    if (!device.ok()) {
        return CDU_NO_DISC;
    }
    DeviceLockDoor(device.get(), false);
    return CDU_OK;
}

std::uint32_t _CduPlayTrack(std::uint32_t drive, std::uint32_t track) {
    const CduState& s = Cdu();
    if (!s.initialized) {
        return CDU_NOT_INITIALIZED;
    }
    if (!DiscHeldFor(s, drive)) {
        return CDU_NO_TOC;
    }
    if (drive >= s.drives.size()) {
        return CDU_INVALID_DISK;
    }
    if (track >= s.disc.tracks.size()) {
        return CDU_INVALID_TRACK;
    }
    if (s.disc.kind == 3) {
        return CDU_NO_AUDIO;
    }
    const TrackEntry entry = s.disc.tracks[track];
    OpenDevice device(s.drives[drive].name);
    if (!device.ok()) {
        return CDU_NO_DISC;
    }
    std::uint32_t result = CDU_OK;
    if (DeviceStopAudio(device.get()) == kDeviceRefused) {
        result = CDU_IN_USE;
    }
    if (DevicePlayAudio(device.get(), entry.start, entry.end) == kDeviceRefused) {
        result = CDU_IN_USE;
    }
    return result;
}
