// Device requests: the only code that talks to libcdio. Each request does one thing to one open
// drive (a real drive through libcdio's Linux driver, or a CUE/BIN, cdrdao TOC or NRG image
// through its image drivers) and answers 0 or a nonzero code. Read long and seek answer the
// device error codes of cdutils.h (DEV_*); stop and play audio answer kDeviceRefused when the
// device will not do it, and play audio answers kDeviceUnsupported when the device has no audio
// play at all (a disc image). Sector numbers count from the disc's origin (track 1's start frame).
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
// The answer of play audio when the device has no audio play (a disc image, a drive without it).
inline constexpr std::uint32_t kDeviceUnsupported = DEV_UNKNOWN_COMMAND;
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

// Ejects the disc: 0 when the tray opened; DEV_UNKNOWN_COMMAND for a disc image, which has no
// tray; kDeviceFailed when the drive would not, with *reason (when given) saying why.
std::uint32_t DeviceEject(const std::string& name, std::string* reason);

// The drive's own media-changed flag, which the drive sets when a disc is put in, taken out or
// swapped and this request clears: 0 with *changed, or nonzero (DEV_UNKNOWN_COMMAND for a disc
// image, which keeps no such flag). It opens the device without reading the disc.
std::uint32_t DeviceMediaChanged(const std::string& name, bool* changed);

// The device status word (CDS_* bits of cdutils.h).
std::uint32_t DeviceStatus(DeviceHandle* handle, std::uint32_t* word);
// Locks (true) or unlocks the door. The lock state the program set is kept per drive name, so
// an image reports it too.
std::uint32_t DeviceLockDoor(DeviceHandle* handle, bool lock);

// First and last track number and the lead-out address.
std::uint32_t DeviceAudioDiscInfo(DeviceHandle* handle, std::uint8_t* firstTrack,
                                  std::uint8_t* lastTrack, RedBookAddress* leadOut);
// A track's start address and control byte (kDataTrack, kFourChannels, kCopyPermitted,
// kPreEmphasis of cdutils.h).
std::uint32_t DeviceAudioTrackInfo(DeviceHandle* handle, std::uint8_t track, RedBookAddress* start,
                                   std::uint8_t* control);

// Raw 2352-byte sectors [sector, sector + count). A range that leaves the disc answers
// DEV_SECTOR_NOT_FOUND without reading.
std::uint32_t DeviceReadLong(DeviceHandle* handle, std::uint32_t sector, std::uint32_t count,
                             void* buffer);
std::uint32_t DeviceSeek(DeviceHandle* handle, std::uint32_t sector);

// The disc's CD-TEXT; 0 also when it has none (text->present false).
std::uint32_t DeviceReadCdText(DeviceHandle* handle, CdText* text);

std::uint32_t DeviceStopAudio(DeviceHandle* handle);
std::uint32_t DevicePlayAudio(DeviceHandle* handle, const RedBookAddress& start,
                              const RedBookAddress& end);

// libcdio's handle of the drive, for libcdio-paranoia, which reads the table of contents
// through it; its sector reads are routed back through DeviceReadLong (secureread.cpp).
struct _CdIo;
struct _CdIo* DeviceLibraryHandle(DeviceHandle* handle);

// Frames before sector 0 of the disc (libcdio's LSN 0 is frame 150).
inline constexpr std::uint32_t kLeadInFrames = 150;

// The device error code that a drive's sense data (MMC request sense: sense key, additional
// sense code and its qualifier) gives a failed read or seek; 0 when the sense data tells none of
// the codes apart, and errno decides.
std::uint32_t DeviceErrorOfSense(unsigned key, unsigned asc, unsigned ascq);

// The drive's name, its origin (frame number of track 1's start) and its lead-out frame.
const std::string& DeviceName(const DeviceHandle* handle);
std::uint32_t DeviceOrigin(const DeviceHandle* handle);
std::uint32_t DeviceLeadOut(const DeviceHandle* handle);

// Red Book address of a frame number, and back (FrameNumber in cdutils.h).
RedBookAddress AddressOfFrame(std::uint32_t frame);
