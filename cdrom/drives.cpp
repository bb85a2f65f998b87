// The drive list and the operations on a whole drive: status, preparing and releasing it.
// Playing a track is in play.cpp.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cdrom/cdstate.h"
#include "cdrom/device.h"
#include "cdrom/player.h"
#include "resources/texts.h"
#include "services/textstore.h"

namespace {

// The wait after a loaded tray, so the disc has spun up before the drive is opened.
constexpr auto kSpinUp = std::chrono::milliseconds(200);

// A failed request leaves status and statusValid untouched. The entry is the caller's own, not yet
// in the shared list, so no lock is taken.
void ReadStatusInto(DeviceHandle* handle, CdDrive& entry) {
    std::uint32_t word = 0;
    if (DeviceStatus(handle, &word) == 0) {
        entry.status = word;
        entry.statusValid = 1;
    }
}

// A drive's status word, read from the device without the lock, stored under it.
void StoreStatus(std::uint32_t drive, std::uint32_t word) {
    CduState& s = Cdu();
    CduLock guard(s.lock);
    // The list may have been cleared or rebuilt while the device was read, so the index is checked
    // again under the lock.
    if (drive < s.drives.size()) {
        s.drives[drive].status = word;
        s.drives[drive].statusValid = 1;
    }
}

}  // namespace

CduState& Cdu() {
    static CduState state;
    return state;
}

// The new list is built and probed in a local vector with the lock released, since device requests
// can take long, and then moved into the state in one step. Until then initialized is false and
// the list empty, so a concurrent _CduGetCDROMName is turned away instead of seeing half a list.
std::uint32_t _CduInit() {
    CduState& s = Cdu();
    {
        CduLock guard(s.lock);
        s.initialized = false;
        s.drives.clear();
    }
    std::vector<CdDrive> drives;
    try {
        for (const std::string& name : DeviceListDrives()) {
            CdDrive entry;
            entry.name = name;
            // The answer is ignored: a drive that gives no description is still listed, with an
            // empty text.
            DeviceIdentify(name, &entry.description);
            drives.push_back(entry);
        }
    } catch (const std::bad_alloc&) {
        return CDU_NO_MEMORY;
    }
    for (CdDrive& entry : drives) {
        // A drive without a readable disc fails to open here and stays in the list without a
        // status word.
        OpenDevice device(entry.name);
        if (device.ok()) {
            ReadStatusInto(device.get(), entry);
        }
    }
    CduLock guard(s.lock);
    s.drives = std::move(drives);
    s.initialized = true;
    return CDU_OK;
}

void _CduTerm() {
    // The player reads from a drive of the list: it ends first.
    StopSoftwarePlay();
    CduState& s = Cdu();
    CduLock guard(s.lock);
    s.drives.clear();
    s.drives.shrink_to_fit();
    s.disc = DiscInfo();
    s.initialized = false;
}

// Hands out a copy made under the lock, so the caller can keep using it after the list changes.
std::uint32_t _CduGetCDROM(std::uint32_t drive, CdDrive* entry) {
    CduState& s = Cdu();
    CduLock guard(s.lock);
    if (std::uint32_t rc = CheckDrive(s, drive); rc != CDU_OK) {
        return rc;
    }
    if (entry == nullptr) {
        return CDU_INTERNAL;
    }
    *entry = s.drives[drive];
    return CDU_OK;
}

// A null name asks for the number of drives, which replaces *indexOrCount; otherwise *indexOrCount
// is the index wanted. An empty list sets it to 0 and answers CDU_NO_DEVICE in both uses.
std::uint32_t _CduGetCDROMName(std::uint32_t* indexOrCount, char* name, std::size_t nameSize) {
    CduState& s = Cdu();
    CduLock guard(s.lock);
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
    // One byte is kept for the terminator: with nameSize 5, "/dev/sr0" gives min(8, 4) = 4 and the
    // caller gets "/dev".
    std::size_t length = std::min(n.size(), nameSize - 1);
    std::memcpy(name, n.data(), length);
    name[length] = '\0';
    return CDU_OK;
}

std::uint32_t _CduGetCDROMDesc(std::uint32_t drive, char* text, std::uint32_t* length) {
    CduState& s = Cdu();
    CduLock guard(s.lock);
    if (std::uint32_t rc = CheckDrive(s, drive, length != nullptr); rc != CDU_OK) {
        return rc;
    }
    const std::string& d = s.drives[drive].description;
    if (text != nullptr) {
        // With a buffer, *length is its room in characters (the terminator comes after them):
        // a description longer than that is cut, never written past the buffer.
        std::size_t n = std::min<std::size_t>(d.size(), *length);
        std::memcpy(text, d.data(), n);
        // A text that fills the room puts the terminator one past it, so a caller passing 10 must
        // own 11 bytes.
        text[n] = '\0';
        *length = static_cast<std::uint32_t>(n);
        return CDU_OK;
    }
    *length = static_cast<std::uint32_t>(d.size());
    return CDU_OK;
}

// The name is copied out first and the device opened without the lock. A failed open or status
// request gives status 0 and CDU_NO_DISC, and the word stored in the list stays as it was.
std::uint32_t _CduGetCDROMStatus(std::uint32_t drive, std::uint32_t* status) {
    CduState& s = Cdu();
    std::string name;
    if (std::uint32_t rc = LockedDriveName(s, drive, status != nullptr, &name); rc != CDU_OK) {
        return rc;
    }
    OpenDevice device(name);
    std::uint32_t word = 0;
    if (!device.ok() || DeviceStatus(device.get(), &word) != 0) {
        *status = 0;
        return CDU_NO_DISC;
    }
    StoreStatus(drive, word);
    *status = word;
    return CDU_OK;
}

std::uint32_t _CduMediaChanged(std::uint32_t drive, int* changed) {
    CduState& s = Cdu();
    std::string name;
    if (std::uint32_t rc = LockedDriveName(s, drive, changed != nullptr, &name); rc != CDU_OK) {
        return rc;
    }
    bool flag = false;
    // A drive without the flag is no error: the call still answers CDU_OK, and -1 sends PollDisc
    // to compare presence and image files instead.
    if (DeviceMediaChanged(name, &flag) != 0) {
        *changed = -1;
    } else {
        *changed = flag ? 1 : 0;
    }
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
    // The result is ignored, so a drive that can not lock its door still counts as prepared. The
    // status is read afterwards so that the stored word reflects the lock.
    DeviceLockDoor(device.get(), true);
    std::uint32_t word = 0;
    if (DeviceStatus(device.get(), &word) == 0) {
        StoreStatus(drive, word);
    }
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

// A nonzero answer comes from one of two sets: a CDU_* code when the drive is not usable in the
// list, else DeviceEject's own code.
std::uint32_t _CduEjectDisc(std::uint32_t drive, std::string* reason) {
    CduState& s = Cdu();
    std::string name;
    if (std::uint32_t rc = LockedDriveName(s, drive, true, &name); rc != CDU_OK) {
        if (reason != nullptr)
            *reason = ProgramMessage(kMsgNotInDriveList);
        return rc;
    }
    return DeviceEject(name, reason);
}
