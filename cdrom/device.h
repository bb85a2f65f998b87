// Device requests: the only code that talks to libcdio. Each request does one thing to one open
// drive (a real drive through libcdio's Linux driver, or a CUE/BIN, cdrdao TOC or NRG image
// through its image drivers) and answers 0 or a nonzero code. Read long and seek answer the
// device error codes of cdutils.h (DEV_*); stop and play audio answer kDeviceRefused when the
// device will not do it. Sector numbers count from the disc's origin (track 1's start frame).
//
// The CD layer (cdutils) builds every operation out of these requests; the test-only fault
// layer (faults.h) sits inside each of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdrom/cdutils.h"

struct DeviceHandle;  // an open drive

// The answer of stop audio and play audio when the device refuses.
inline constexpr std::uint32_t kDeviceRefused = 13;
// Any other failure of a request that has no device error code of its own.
inline constexpr std::uint32_t kDeviceFailed = 1;

// The drives of this machine: libcdio's hardware CD-ROM devices in name order, then each entry
// of QUILLET_CDROM (colon-separated paths of devices or image files), in its order.
std::vector<std::string> DeviceListDrives();

// Vendor, model and revision joined by single blanks (trailing blanks of each removed), cut to
// kMaxDescription characters. 0, or nonzero with an empty text when none can be had.
std::uint32_t DeviceIdentify(const std::string& name, std::string* description);

// Opens a drive whose disc can be read (its table of contents answers). 0, or nonzero with
// *handle null: no such drive or image, no disc, an image that does not parse, or a table of
// contents that makes no sense.
std::uint32_t DeviceOpen(const std::string& name, DeviceHandle** handle);
void DeviceClose(DeviceHandle* handle);

// Closes the device on every path out of an operation.
class OpenDevice {
  public:
    explicit OpenDevice(const std::string& name) { code_ = DeviceOpen(name, &handle_); }
    ~OpenDevice() { DeviceClose(handle_); }
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;
    bool ok() const { return code_ == 0 && handle_ != nullptr; }
    DeviceHandle* get() const { return handle_; }

  private:
    DeviceHandle* handle_ = nullptr;
    std::uint32_t code_ = 0;
};

// Loads the tray; 0 when a tray was closed or loaded, nonzero when the drive has no motorised
// tray or is an image (the caller then skips the spin-up wait).
std::uint32_t DeviceCloseTray(const std::string& name);

// The device status word (CDS_* bits of cdutils.h).
std::uint32_t DeviceStatus(DeviceHandle* handle, std::uint32_t* word);
// Locks (true) or unlocks the door. The lock state the program set is kept per drive name, so
// an image reports it too.
std::uint32_t DeviceLockDoor(DeviceHandle* handle, bool lock);

// First and last track number and the lead-out address.
std::uint32_t DeviceAudioDiscInfo(DeviceHandle* handle, std::uint8_t* firstTrack,
                                  std::uint8_t* lastTrack, RedBookAddress* leadOut);
// A track's start address and control byte (0x40 data track, 0x08 four channels, 0x02 copy
// permitted, 0x01 pre-emphasis).
std::uint32_t DeviceAudioTrackInfo(DeviceHandle* handle, std::uint8_t track, RedBookAddress* start,
                                   std::uint8_t* control);

// Raw 2352-byte sectors [sector, sector + count). A range that leaves the disc answers
// DEV_SECTOR_NOT_FOUND without reading.
std::uint32_t DeviceReadLong(DeviceHandle* handle, std::uint32_t sector, std::uint32_t count,
                             void* buffer);
std::uint32_t DeviceSeek(DeviceHandle* handle, std::uint32_t sector);

std::uint32_t DeviceStopAudio(DeviceHandle* handle);
std::uint32_t DevicePlayAudio(DeviceHandle* handle, const RedBookAddress& start,
                              const RedBookAddress& end);

// The drive's name and its origin (frame number of track 1's start).
const std::string& DeviceName(const DeviceHandle* handle);
std::uint32_t DeviceOrigin(const DeviceHandle* handle);

// The last message libcdio logged on this thread (its log never reaches standard error; set
// QUILLET_CDIO_LOG=1 to see it there).
std::string DeviceLastLibraryMessage();

// Red Book address of a frame number, and back (FrameNumber in cdutils.h).
RedBookAddress AddressOfFrame(std::uint32_t frame);
