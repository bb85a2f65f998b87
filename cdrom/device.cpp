#include "cdrom/device.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <cdio/memory.h>
#include <cdio/mmc.h>
#include <cdio/mmc_ll_cmds.h>
#include <cdio/util.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "cdrom/faults.h"
#include "cdrom/player.h"
#include "resources/texts.h"
#include "services/textencoding.h"
#include "services/textstore.h"

// Made by DeviceOpen and freed by DeviceClose. The track range, origin and leadOut are a snapshot
// taken at the open and are not refreshed here, so a disc swapped later needs a new open.
struct DeviceHandle {
    CdIo_t* cdio = nullptr;
    std::string name;
    bool image = false;
    std::uint8_t firstTrack = 0;
    std::uint8_t lastTrack = 0;
    // Sector 0 of a read or seek is this frame. With an origin of 150 (00:02:00) sector 0 is LSN
    // 0.
    std::uint32_t origin = 0;   // frame number of track 1's start
    std::uint32_t leadOut = 0;  // frame number of the lead-out
};

namespace {

// The distance between a frame number (LBA) and an LSN: subtracted before libcdio is given a
// sector, and the lowest frame number accepted for a track.
constexpr std::uint32_t kLeadIn = kLeadInFrames;

// Written once inside EnsureLibrary's call_once, before LibraryLog is installed, so the handler
// reads it without a lock.
bool g_logToStderr = false;

// Why this thread's last open of an image failed ("PATH: reason"), and whether an open is
// listening for libcdio's own words on it (its first warning or error is the best reason).
thread_local std::string t_openFailure;
// True only while DeviceOpen is inside OpenCdio. Being per thread, it keeps messages that libcdio
// logs on another thread out of this thread's reason.
thread_local bool t_openListening = false;

// libcdio reports through its log; its default handler would write "++ WARN" lines over the
// user's terminal, so they are shown only when QUILLET_CDIO_LOG asks for them.
void LibraryLog(cdio_log_level_t level, const char message[]) {
    // The empty test keeps the first message and drops later ones, so DeviceOpen must clear
    // t_openFailure before it starts to listen.
    if (t_openListening && level >= CDIO_LOG_WARN && t_openFailure.empty() && message != nullptr) {
        t_openFailure = message;
    }
    if (g_logToStderr) {
        std::fprintf(stderr, "libcdio(%d): %s\n", static_cast<int>(level),
                     message != nullptr ? message : "");
    }
}

// Called by the functions that take a drive name or list the drives; those that take a handle rely
// on the DeviceOpen before them. The library is set up once per process, while the fault
// configuration call is made each time.
void EnsureLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* log = std::getenv("QUILLET_CDIO_LOG");
        // Unset, empty and "0" keep the log quiet; another value, such as "1", turns it on.
        g_logToStderr = log != nullptr && *log != '\0' && std::strcmp(log, "0") != 0;
        // Installed before cdio_init so that anything logged during the initialization already
        // goes through this handler.
        cdio_log_set_handler(LibraryLog);
        cdio_init();
    });
    ConfigureFaultsFromEnvironment();
}

// The lock state the program set, per drive name (an image has no door to ask).
std::mutex g_lockMutex;
// Callers hold g_lockMutex for as long as they use the returned map. The function-local static is
// built at its first use, whatever the order of static initialization.
std::map<std::string, bool>& LockStates() {
    static std::map<std::string, bool> states;
    return states;
}
// A name never set counts as unlocked. It uses find rather than operator[], so asking does not add
// an entry.
bool IsLocked(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_lockMutex);
    auto it = LockStates().find(name);
    return it != LockStates().end() && it->second;
}
// The state is kept by name, not by handle, so a lock set through one open is still reported by
// DeviceStatus after that handle is closed and the drive opened again.
void SetLocked(const std::string& name, bool locked) {
    std::lock_guard<std::mutex> lock(g_lockMutex);
    LockStates()[name] = locked;
}

// Returns the extension without its dot, or an empty string. "/x/Disc.CUE" gives "cue";
// "/a.b/disc" gives nothing, because its last dot stands before the last slash and belongs to a
// directory.
std::string LowerExtension(const std::string& name) {
    std::string::size_type dot = name.rfind('.');
    std::string::size_type slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::string();
    }
    std::string ext = name.substr(dot + 1);
    // The lambda takes an unsigned char because tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// DRIVER_UNKNOWN is not an image here: a name that DriverFor leaves to probing gets neither the
// regular-file check nor a kept failure reason.
bool IsImageDriver(driver_id_t id) {
    return id == DRIVER_BINCUE || id == DRIVER_CDRDAO || id == DRIVER_NRG;
}

// The image drivers are picked by the file's extension; anything else is a device.
driver_id_t DriverFor(const std::string& name) {
    std::string ext = LowerExtension(name);
    if (ext == "cue" || ext == "bin") {
        return DRIVER_BINCUE;
    }
    if (ext == "toc") {
        return DRIVER_CDRDAO;
    }
    if (ext == "nrg") {
        return DRIVER_NRG;
    }
    // A regular file with another extension cannot be a device, so libcdio is left to probe for a
    // driver that accepts it. stat follows symbolic links, so a link to a device node still goes
    // to DRIVER_DEVICE.
    struct stat st;
    if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        return DRIVER_UNKNOWN;
    }
    return DRIVER_DEVICE;
}

// libcdio's image drivers open() and read the image (and a cue sheet's BIN, found by name beside
// it) as files: a named pipe or a directory there would block or fail inside the library, so only
// regular files are handed to it. A path that does not exist is left to libcdio to refuse.
bool ImageFilesAreRegular(const std::string& name, driver_id_t driver) {
    std::vector<std::string> paths{name};
    // Either half of the pair may have been named, so both are checked: "disc.bin" gives
    // "disc.cue" and "disc.bin". The dot exists, since this driver was chosen by extension.
    if (driver == DRIVER_BINCUE) {
        std::string::size_type dot = name.rfind('.');
        std::string base = name.substr(0, dot);
        paths = {base + ".cue", base + ".bin"};
    }
    for (const std::string& path : paths) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            return false;
        }
    }
    return true;
}

// cdio_open, except that an image which is not made of regular files is no disc.
CdIo_t* OpenCdio(const std::string& name) {
    // A null result means either that the files were refused here or that libcdio could not open
    // them. Otherwise the caller must pass the result to cdio_destroy.
    driver_id_t driver = DriverFor(name);
    if (IsImageDriver(driver) && !ImageFilesAreRegular(name, driver)) {
        return nullptr;
    }
    return cdio_open(name.c_str(), driver);
}

// libcdio answers track addresses as LBAs (LSN + 150), which is the frame number itself.
bool FrameOfTrack(CdIo_t* cdio, track_t track, std::uint32_t* frame) {
    lba_t lba = cdio_get_track_lba(cdio, track);
    // Refusing frames below kLeadIn keeps a later "frame - kLeadIn" from going under zero. On
    // failure *frame is left as it was.
    if (lba == CDIO_INVALID_LBA || lba < static_cast<lba_t>(kLeadIn)) {
        return false;
    }
    *frame = static_cast<std::uint32_t>(lba);
    return true;
}

// Records the outcome and hands it back, so a request on a handle can end in one return statement.
// Requests that only have a name call RecordRequest themselves.
std::uint32_t Finish(DeviceRequestKind kind, const DeviceHandle* h, std::uint32_t sector,
                     std::uint32_t count, std::uint32_t result) {
    RecordRequest(kind, h->name, sector, count, result);
    return result;
}

// Device error code of a failed read or seek, from libcdio's answer, the drive's sense data
// and errno.
std::uint32_t DeviceErrorOf(const DeviceHandle* h, driver_return_code_t rc, int error) {
    // The sources are asked from the most to the least specific: libcdio's return code, then the
    // drive's sense data, then errno. The caller copies errno right after the failed call, because
    // the calls made here may change it.
    if (rc == DRIVER_OP_UNSUPPORTED || rc == DRIVER_OP_NO_DRIVER) {
        return DEV_UNKNOWN_COMMAND;
    }
    if (rc == DRIVER_OP_BAD_PARAMETER) {
        return DEV_BAD_PARAMETER;
    }
    // An image file has no sense data, so its failures are decided by the return code and errno
    // alone.
    if (!h->image) {
        cdio_mmc_request_sense_t* sense = nullptr;
        int n = mmc_last_cmd_sense(h->cdio, &sense);
        // asc and ascq are bytes 12 and 13 of the sense data, so at least 14 bytes must have
        // arrived. The three values are copied out before the block is freed.
        if (n >= 14 && sense != nullptr) {
            unsigned key = sense->sense_key;
            unsigned asc = sense->asc;
            unsigned ascq = sense->ascq;
            cdio_free(sense);
            // A 0 means the sense data settles nothing, and the switch on errno below decides.
            if (std::uint32_t code = DeviceErrorOfSense(key, asc, ascq); code != 0) {
                return code;
            }
        } else if (sense != nullptr) {
            // An answer too short to use was still allocated and has to be freed.
            cdio_free(sense);
        }
    }
    switch (error) {
        case ENOMEDIUM:
        case ENXIO:
        case ENODEV:
            return DEV_NOT_READY;
        case EBUSY:
            return DEV_IN_USE;
        case EINVAL:
            return DEV_BAD_PARAMETER;
        case ENOTTY:
        case ENOSYS:
            return DEV_UNKNOWN_COMMAND;
        default:
            return DEV_SECTOR_NOT_FOUND;  // an unrecovered read
    }
}

// Whether the whole range lies before the lead-out. With origin 150 and lead-out 1150 the disc has
// 1000 sectors: (999, 1) passes and (1000, 1) does not.
bool InDisc(const DeviceHandle* h, std::uint32_t sector, std::uint32_t count) {
    // The sum is made in 64 bits: in 32 bits, sector 4294967295 plus a count of 2 would wrap to 1
    // and pass.
    std::uint64_t end = static_cast<std::uint64_t>(sector) + count;
    // This cannot go below zero, because DeviceOpen accepts only discs whose tracks start before
    // the lead-out.
    return end <= static_cast<std::uint64_t>(h->leadOut - h->origin);
}

// Drops the spaces that pad an identification field to its full width. The text must be
// terminated, which DeviceIdentify sees to first.
std::string TrimRight(const char* text) {
    std::string s(text);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) {
        s.pop_back();
    }
    return s;
}

// libcdio's msf_t holds binary-coded decimal: minute 45 becomes 0x45, not 0x2D.
msf_t BcdMsf(const RedBookAddress& a) {
    msf_t m;
    m.m = cdio_to_bcd8(a.minute);
    m.s = cdio_to_bcd8(a.second);
    m.f = cdio_to_bcd8(a.frame);
    return m;
}

}  // namespace

// Maps a SCSI sense key to a device error code; asc and ascq only refine "not ready" and "illegal
// request". Not ready with 0x04/0x08 gives DEV_IN_USE, with 0x04/0x01 DEV_NOT_READY.
std::uint32_t DeviceErrorOfSense(unsigned key, unsigned asc, unsigned ascq) {
    switch (key) {
        case CDIO_MMC_SENSE_KEY_NOT_READY:
            // "In progress" states mean someone else is using the drive.
            return (asc == 0x04 && (ascq == 0x07 || ascq == 0x08)) ? DEV_IN_USE : DEV_NOT_READY;
        case CDIO_MMC_SENSE_KEY_MEDIUM_ERROR:
            return DEV_SECTOR_NOT_FOUND;
        case CDIO_MMC_SENSE_KEY_HARDWARE_ERROR:
            return DEV_NOT_READY;
        case CDIO_MMC_SENSE_KEY_ILLEGAL_REQUEST:
            if (asc == 0x21) {
                return DEV_SECTOR_NOT_FOUND;  // logical block address out of range
            }
            if (asc == 0x20) {
                return DEV_UNKNOWN_COMMAND;  // invalid command operation code
            }
            if (asc == 0x30) {
                return DEV_UNCERTAIN_MEDIA;  // incompatible medium
            }
            return DEV_BAD_PARAMETER;  // invalid field, illegal mode for this track
        case CDIO_MMC_SENSE_KEY_UNIT_ATTENTION:
            return DEV_UNCERTAIN_MEDIA;  // medium changed, reset
        default:
            return 0;  // nothing the device error codes tell apart: errno decides
    }
}

// The reverse of FrameNumber. Frame 16667 gives minute 3 (16667 / 4500), second 42 (222 % 60) and
// frame 17, and (3 * 60 + 42) * 75 + 17 is 16667 again.
RedBookAddress AddressOfFrame(std::uint32_t frame) {
    RedBookAddress a;
    // The minute is one byte, so it is held at 255; without the limit, minute 256 would wrap to 0.
    a.minute = static_cast<std::uint8_t>(std::min<std::uint32_t>(frame / (60 * 75), 255));
    a.second = static_cast<std::uint8_t>((frame / 75) % 60);
    a.frame = static_cast<std::uint8_t>(frame % 75);
    return a;
}

// The drives libcdio finds come first, sorted and with aliases removed; then the colon-separated
// names of QUILLET_CDROM in the order given. Those are added unchecked, so a name listed twice
// appears twice.
std::vector<std::string> DeviceListDrives() {
    EnsureLibrary();
    std::vector<std::string> drives;
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    if (devices != nullptr) {
        for (char** d = devices; *d != nullptr; ++d) {
            drives.emplace_back(*d);
        }
        cdio_free_device_list(devices);
    }
    // Sorting makes the order independent of how libcdio found the devices, and decides which
    // alias survives below: "/dev/cdrom" sorts before "/dev/sr0".
    std::sort(drives.begin(), drives.end());
    // /dev/cdrom and /dev/sr0 may name the same drive: keep the first name of each device.
    std::vector<std::string> unique;
    // Holds the resolved paths, while unique holds the names as found. A name that realpath cannot
    // resolve serves as its own key.
    std::vector<std::string> seen;
    for (const std::string& d : drives) {
        char* real = ::realpath(d.c_str(), nullptr);
        std::string key = real != nullptr ? real : d;
        std::free(real);
        if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
            seen.push_back(key);
            unique.push_back(d);
        }
    }
    drives.swap(unique);
    const char* extra = std::getenv("QUILLET_CDROM");
    if (extra != nullptr) {
        std::string list(extra);
        std::string::size_type start = 0;
        // The "<=" goes with start = end + 1, which steps past the end after the last item. For
        // "a::b" the items are "a", an empty one that is skipped, and "b"; start is then 5, above
        // the size of 4.
        while (start <= list.size()) {
            std::string::size_type end = list.find(':', start);
            if (end == std::string::npos) {
                end = list.size();
            }
            if (end > start) {
                drives.push_back(list.substr(start, end - start));
            }
            start = end + 1;
        }
    }
    return drives;
}

// Opens the drive only for this question and closes it again. The description is emptied first, so
// it stays empty on every failure.
std::uint32_t DeviceIdentify(const std::string& name, std::string* description) {
    EnsureLibrary();
    description->clear();
    std::uint32_t code = 0;
    if (FaultHit(DeviceRequestKind::Identify, name, 0, 0, &code)) {
        RecordRequest(DeviceRequestKind::Identify, name, 0, 0, code);
        return code;
    }
    CdIo_t* cdio = OpenCdio(name);
    if (cdio == nullptr) {
        RecordRequest(DeviceRequestKind::Identify, name, 0, 0, kDeviceFailed);
        return kDeviceFailed;
    }
    cdio_hwinfo_t info;
    std::memset(&info, 0, sizeof info);
    bool ok = cdio_get_hwinfo(cdio, &info);
    cdio_destroy(cdio);
    if (!ok) {
        RecordRequest(DeviceRequestKind::Identify, name, 0, 0, kDeviceFailed);
        return kDeviceFailed;
    }
    // The fields are read as C strings below, so each is terminated at its last byte whatever the
    // drive sent.
    info.psz_vendor[sizeof info.psz_vendor - 1] = '\0';
    info.psz_model[sizeof info.psz_model - 1] = '\0';
    info.psz_revision[sizeof info.psz_revision - 1] = '\0';
    std::string text = TrimRight(info.psz_vendor) + " " + TrimRight(info.psz_model) + " " +
                       std::string(info.psz_revision);
    // Full-width fields can exceed the limit: 8 characters of vendor, 16 of model and 4 of
    // revision with two spaces make 30, and the last two are cut.
    if (text.size() > kMaxDescription) {
        text.resize(kMaxDescription);
    }
    *description = text;
    RecordRequest(DeviceRequestKind::Identify, name, 0, 0, 0);
    return 0;
}

std::uint32_t DeviceOpen(const std::string& name, DeviceHandle** handle) {
    EnsureLibrary();
    *handle = nullptr;
    t_openFailure.clear();
    std::uint32_t code = 0;
    if (FaultHit(DeviceRequestKind::Open, name, 0, 0, &code)) {
        RecordRequest(DeviceRequestKind::Open, name, 0, 0, code);
        return code;
    }
    const bool image = IsImageDriver(DriverFor(name));
    // An image that cannot be opened is a file the user named: the reason is kept for the
    // message (a drive without a disc needs none beyond "no disc").
    auto fail = [&](CdIo_t* cdio, const char* why) {
        if (cdio != nullptr) {
            cdio_destroy(cdio);
        }
        if (image) {
            t_openFailure = name + ": " + (t_openFailure.empty() ? why : t_openFailure);
        } else {
            t_openFailure.clear();
        }
        RecordRequest(DeviceRequestKind::Open, name, 0, 0, kDeviceFailed);
        return kDeviceFailed;
    };
    t_openListening = true;
    CdIo_t* cdio = OpenCdio(name);
    t_openListening = false;
    if (cdio == nullptr) {
        struct stat st;
        if (image && ::stat(name.c_str(), &st) != 0) {
            t_openFailure = std::strerror(errno);
        }
        return fail(nullptr, ProgramMessage(kMsgImageUnreadable));
    }
    track_t first = cdio_get_first_track_num(cdio);
    track_t count = cdio_get_num_tracks(cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0 || first == 0 ||
        static_cast<unsigned>(first) + count - 1 > 99) {
        return fail(cdio, ProgramMessage(kMsgImageNoTrack));
    }
    track_t last = static_cast<track_t>(first + count - 1);
    // Every track must start after the one before it and before the lead-out; an image whose
    // BIN is shorter than its cue sheet says fails here.
    std::uint32_t leadOut = 0;
    if (!FrameOfTrack(cdio, CDIO_CDROM_LEADOUT_TRACK, &leadOut)) {
        return fail(cdio, ProgramMessage(kMsgImageNoEnd));
    }
    std::uint32_t previous = 0;
    for (track_t t = first; t <= last; ++t) {
        std::uint32_t frame = 0;
        if (!FrameOfTrack(cdio, t, &frame) || frame < previous || frame >= leadOut) {
            return fail(cdio, ProgramMessage(kMsgImageShort));
        }
        previous = frame;
    }
    DeviceHandle* h = new DeviceHandle;
    h->cdio = cdio;
    h->name = name;
    h->image = IsImageDriver(cdio_get_driver_id(cdio));
    h->firstTrack = first;
    h->lastTrack = last;
    h->leadOut = leadOut;
    track_t originTrack = (first <= 1 && last >= 1) ? 1 : first;
    FrameOfTrack(cdio, originTrack, &h->origin);
    *handle = h;
    t_openFailure.clear();  // what libcdio warned of did not keep it from opening
    RecordRequest(DeviceRequestKind::Open, name, 0, 0, 0);
    return 0;
}

// Must be asked on the thread that called DeviceOpen and before its next open, which clears the
// text. A failure made by the fault layer leaves it empty.
std::string CduOpenFailureReason() {
    return t_openFailure;
}

// Accepts null. The name reference and the library pointer obtained from this handle end with it.
void DeviceClose(DeviceHandle* handle) {
    if (handle == nullptr) {
        return;
    }
    cdio_destroy(handle->cdio);
    delete handle;
}

// The reference points into the handle and is valid until DeviceClose.
const std::string& DeviceName(const DeviceHandle* handle) {
    return handle->name;
}
std::uint32_t DeviceOrigin(const DeviceHandle* handle) {
    return handle->origin;
}
// A frame number, like DeviceOrigin; the difference of the two is the number of sectors on the
// disc.
std::uint32_t DeviceLeadOut(const DeviceHandle* handle) {
    return handle->leadOut;
}

std::uint32_t DeviceCloseTray(const std::string& name) {
    EnsureLibrary();
    std::uint32_t code = 0;
    if (FaultHit(DeviceRequestKind::CloseTray, name, 0, 0, &code)) {
        RecordRequest(DeviceRequestKind::CloseTray, name, 0, 0, code);
        return code;
    }
    driver_id_t driver = DriverFor(name);
    // Covers every regular file, including one whose extension is not known.
    if (driver != DRIVER_DEVICE) {
        // An image has no tray.
        RecordRequest(DeviceRequestKind::CloseTray, name, 0, 0, DEV_UNKNOWN_COMMAND);
        return DEV_UNKNOWN_COMMAND;
    }
    driver_return_code_t rc = cdio_close_tray(name.c_str(), &driver);
    std::uint32_t result = rc == DRIVER_OP_SUCCESS ? 0 : kDeviceFailed;
    RecordRequest(DeviceRequestKind::CloseTray, name, 0, 0, result);
    return result;
}

std::uint32_t DeviceEject(const std::string& name, std::string* reason) {
    EnsureLibrary();
    std::uint32_t code = 0;
    if (FaultHit(DeviceRequestKind::Eject, name, 0, 0, &code)) {
        RecordRequest(DeviceRequestKind::Eject, name, 0, 0, code);
        if (reason != nullptr)
            *reason = FormatProgramMessage(kMsgEjectRequestFailed, code);
        return code;
    }
    if (DriverFor(name) != DRIVER_DEVICE) {
        RecordRequest(DeviceRequestKind::Eject, name, 0, 0, DEV_UNKNOWN_COMMAND);
        if (reason != nullptr)
            *reason = ProgramMessage(kMsgImageHasNoTray);
        return DEV_UNKNOWN_COMMAND;
    }
    errno = 0;
    // libcdio asks the kernel (which unlocks the door it locked), else sends MMC commands that
    // allow the medium's removal first.
    const driver_return_code_t rc = cdio_eject_media_drive(name.c_str());
    const int error = errno;
    std::uint32_t result = 0;
    if (rc != DRIVER_OP_SUCCESS) {
        result = kDeviceFailed;
        if (reason != nullptr)
            *reason = error != 0 ? std::strerror(error) : cdio_driver_errmsg(rc);
    } else {
        SetLocked(name, false);
    }
    RecordRequest(DeviceRequestKind::Eject, name, 0, 0, result);
    return result;
}

// *changed means something only when the result is 0. DEV_UNKNOWN_COMMAND says that the drive
// cannot tell, kDeviceFailed that it could not be opened or gave another error.
std::uint32_t DeviceMediaChanged(const std::string& name, bool* changed) {
    EnsureLibrary();
    *changed = false;
    std::uint32_t code = 0;
    if (FaultHit(DeviceRequestKind::MediaChanged, name, 0, 0, &code)) {
        RecordRequest(DeviceRequestKind::MediaChanged, name, 0, 0, code);
        return code;
    }
    std::uint32_t result = DEV_UNKNOWN_COMMAND;
    if (DriverFor(name) == DRIVER_DEVICE) {
        // Opening the device reads nothing from the disc; the table of contents is read only
        // when asked for.
        result = kDeviceFailed;
        if (CdIo_t* cdio = cdio_open(name.c_str(), DRIVER_DEVICE)) {
            const int answer = cdio_get_media_changed(cdio);
            cdio_destroy(cdio);
            if (answer == 0 || answer == 1) {
                *changed = answer == 1;
                result = 0;
            } else if (answer == DRIVER_OP_UNSUPPORTED) {
                result = DEV_UNKNOWN_COMMAND;
            }
        }
    }
    RecordRequest(DeviceRequestKind::MediaChanged, name, 0, 0, result);
    return result;
}

// Past the fault check this does not fail: a query the drive does not answer leaves its bits
// unset. *word is written only on success.
std::uint32_t DeviceStatus(DeviceHandle* h, std::uint32_t* word) {
    std::uint32_t code = 0;
    if (FaultHit(DeviceRequestKind::Status, h->name, 0, 0, &code)) {
        return Finish(DeviceRequestKind::Status, h, 0, 0, code);
    }
    std::uint32_t w = 0;
    // The door bit comes from what DeviceLockDoor recorded, not from the drive.
    if (!IsLocked(h->name)) {
        w |= CDS_DOOR_UNLOCKED;
    }
    if (h->image) {
        // Door closed, disc present, raw reads, Red Book addressing, CD-DA transfer.
        w |= CDS_RAW_READ | CDS_RED_BOOK | CDS_CDDA;
    } else {
        cdio_drive_read_cap_t readCap = 0;
        cdio_drive_write_cap_t writeCap = 0;
        cdio_drive_misc_cap_t miscCap = 0;
        cdio_get_drive_cap(h->cdio, &readCap, &writeCap, &miscCap);
        // When libcdio flags the capabilities as unreadable, none of the bits derived from them is
        // set.
        if ((readCap & CDIO_DRIVE_CAP_ERROR) == 0) {
            if (readCap & (CDIO_DRIVE_CAP_READ_CD_DA | CDIO_DRIVE_CAP_READ_MODE2_FORM2)) {
                w |= CDS_RAW_READ;
            }
            if (writeCap & CDIO_DRIVE_CAP_WRITE_CD) {
                w |= CDS_WRITE;
            }
            if (readCap & CDIO_DRIVE_CAP_READ_AUDIO) {
                w |= CDS_PLAY_AUDIO | CDS_AUDIO_CHANNELS;
            }
            if (readCap & CDIO_DRIVE_CAP_READ_MODE2_FORM1) {
                w |= CDS_XA;
            }
            if (readCap & CDIO_DRIVE_CAP_READ_CD_DA) {
                w |= CDS_CDDA;
            }
        }
        w |= CDS_RED_BOOK;
        // An open tray settles that there is no disc, so the unit is tested only when the tray is
        // not reported open.
        if (mmc_get_tray_status(h->cdio) == 1) {
            w |= CDS_DOOR_OPEN | CDS_NO_DISC;
        } else if (mmc_test_unit_ready(h->cdio, 0) != DRIVER_OP_SUCCESS) {
            w |= CDS_NO_DISC;
        }
        cdio_subchannel_t sub;
        std::memset(&sub, 0, sizeof sub);
        if (cdio_audio_read_subchannel(h->cdio, &sub) == DRIVER_OP_SUCCESS &&
            sub.audio_status == CDIO_MMC_READ_SUB_ST_PLAY) {
            w |= CDS_PLAYING;
        }
    }
    // The layer's own player counts as the drive playing: it plays what the drive holds.
    if (SoftwarePlayingOn(h->name)) {
        w |= CDS_PLAYING;
    }
    *word = w;
    return Finish(DeviceRequestKind::Status, h, 0, 0, 0);
}

// The request is recorded with 1 for lock and 0 for unlock in the place of the sector. An image
// has no door, so for it only the remembered state changes.
std::uint32_t DeviceLockDoor(DeviceHandle* h, bool lock) {
    std::uint32_t code = 0;
    if (FaultHit(DeviceRequestKind::LockDoor, h->name, lock ? 1 : 0, 0, &code)) {
        return Finish(DeviceRequestKind::LockDoor, h, lock ? 1 : 0, 0, code);
    }
    std::uint32_t result = 0;
    if (!h->image &&
        mmc_prevent_allow_medium_removal(h->cdio, false, lock, 0) != DRIVER_OP_SUCCESS) {
        result = kDeviceFailed;
    }
    // Stored only after the drive accepted, so a refused lock does not show up in a later
    // DeviceStatus.
    if (result == 0) {
        SetLocked(h->name, lock);
    }
    return Finish(DeviceRequestKind::LockDoor, h, lock ? 1 : 0, 0, result);
}

// Answers from the values DeviceOpen stored, without asking the disc again. The outputs are not
// written when a fault is returned.
std::uint32_t DeviceAudioDiscInfo(DeviceHandle* h, std::uint8_t* firstTrack,
                                  std::uint8_t* lastTrack, RedBookAddress* leadOut) {
    std::uint32_t code = 0;
    if (FaultHit(DeviceRequestKind::DiscInfo, h->name, 0, 0, &code)) {
        return Finish(DeviceRequestKind::DiscInfo, h, 0, 0, code);
    }
    *firstTrack = h->firstTrack;
    *lastTrack = h->lastTrack;
    *leadOut = AddressOfFrame(h->leadOut);
    return Finish(DeviceRequestKind::DiscInfo, h, 0, 0, 0);
}

std::uint32_t DeviceAudioTrackInfo(DeviceHandle* h, std::uint8_t track, RedBookAddress* start,
                                   std::uint8_t* control) {
    std::uint32_t code = 0;
    if (FaultHit(DeviceRequestKind::TrackInfo, h->name, track, 1, &code)) {
        return Finish(DeviceRequestKind::TrackInfo, h, track, 1, code);
    }
    std::uint32_t frame = 0;
    // The track must be on the disc as it was opened; start and control stay untouched on failure.
    if (track < h->firstTrack || track > h->lastTrack || !FrameOfTrack(h->cdio, track, &frame)) {
        return Finish(DeviceRequestKind::TrackInfo, h, track, 1, kDeviceFailed);
    }
    // libcdio gives no raw control byte; build it from the track's properties.
    std::uint8_t c = 0;
    if (cdio_get_track_format(h->cdio, track) != TRACK_FORMAT_AUDIO) {
        c |= kDataTrack;
    }
    if (cdio_get_track_channels(h->cdio, track) == 4) {
        c |= kFourChannels;
    }
    // Compared with TRUE because libcdio can also answer "error" or "unknown", which must not set
    // the bit.
    if (cdio_get_track_copy_permit(h->cdio, track) == CDIO_TRACK_FLAG_TRUE) {
        c |= kCopyPermitted;
    }
    if (cdio_get_track_preemphasis(h->cdio, track) == CDIO_TRACK_FLAG_TRUE) {
        c |= kPreEmphasis;
    }
    *start = AddressOfFrame(frame);
    *control = c;
    return Finish(DeviceRequestKind::TrackInfo, h, track, 1, 0);
}

namespace {

// Callers check the range first and provide count * 2352 bytes. With origin 182, sector 10 is LSN
// 10 + 182 - 150 = 42.
std::uint32_t ReadAudio(DeviceHandle* h, std::uint32_t sector, std::uint32_t count, void* buffer) {
    lsn_t lsn = static_cast<lsn_t>(sector + h->origin - kLeadIn);
    // Cleared so that a value left by an earlier call is not taken for the cause of this failure.
    errno = 0;
    driver_return_code_t rc = cdio_read_audio_sectors(h->cdio, buffer, lsn, count);
    int error = errno;
    return rc == DRIVER_OP_SUCCESS ? 0 : DeviceErrorOf(h, rc, error);
}

// The bytes of [sector, sector + count) as a drive that lost its place delivers them: taken
// shift bytes further on (or back); what lies outside the disc reads as silence.
std::uint32_t ReadShifted(DeviceHandle* h, std::uint32_t sector, std::uint32_t count,
                          std::int32_t shift, void* buffer) {
    // Signed 64-bit arithmetic, because a shift back from sector 0 gives a negative start and byte
    // offsets on a disc can outgrow 32 bits.
    const std::int64_t bytes = static_cast<std::int64_t>(count) * kAudioSectorBytes;
    const std::int64_t start = static_cast<std::int64_t>(sector) * kAudioSectorBytes + shift;
    const std::int64_t sectorBytes = kAudioSectorBytes;
    // Rounds down for negative starts too, where plain division would round towards zero: a start
    // of -4 gives sector -1, not 0.
    const std::int64_t first =
        start >= 0 ? start / sectorBytes : -((-start + sectorBytes - 1) / sectorBytes);
    // Rounds up, so the span covers the last partial sector. Sector 10, count 1, shift 8: start is
    // 23528, first is 10 and end is 12, so two sectors are read for one.
    const std::int64_t end = (start + bytes + sectorBytes - 1) / sectorBytes;
    const std::int64_t discEnd = static_cast<std::int64_t>(h->leadOut - h->origin);
    // Filled with zeros, which are silence; the parts before sector 0 or past the lead-out simply
    // stay that way.
    std::vector<std::uint8_t> span(static_cast<std::size_t>((end - first) * sectorBytes), 0);
    const std::int64_t from = std::max<std::int64_t>(first, 0);
    const std::int64_t to = std::min(end, discEnd);
    if (to > from) {
        std::uint32_t rc =
            ReadAudio(h, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from),
                      span.data() + (from - first) * sectorBytes);
        if (rc != 0) {
            return rc;
        }
    }
    // Skips the part of the first sector before start. For a start of -4 the offset is 2348, so
    // the buffer gets 4 bytes of silence and then the disc's first bytes.
    std::memcpy(buffer, span.data() + (start - first * sectorBytes),
                static_cast<std::size_t>(bytes));
    return 0;
}

}  // namespace

std::uint32_t DeviceReadLong(DeviceHandle* h, std::uint32_t sector, std::uint32_t count,
                             void* buffer) {
    PaceRead(static_cast<std::uint64_t>(count) * kAudioSectorBytes);
    FaultRule fault;
    const bool faulty = ReadFaultHit(h->name, sector, count, &fault);
    if (faulty && fault.effect == FaultEffect::Fail) {
        return Finish(DeviceRequestKind::ReadLong, h, sector, count, fault.code);
    }
    if (count == 0) {
        return Finish(DeviceRequestKind::ReadLong, h, sector, count, 0);
    }
    // The image drivers answer zeros past the lead-out; a drive answers "out of range".
    if (!InDisc(h, sector, count)) {
        return Finish(DeviceRequestKind::ReadLong, h, sector, count, DEV_SECTOR_NOT_FOUND);
    }
    std::uint32_t result = 0;
    // A drive whose audio comes late delivers, for each sector, the bytes from before it.
    const std::int32_t shift =
        (faulty && fault.effect == FaultEffect::Shift ? fault.shiftBytes : 0) - DriveOffset() * 4;
    if (shift != 0) {
        result = ReadShifted(h, sector, count, shift, buffer);
        if (result == 0 && faulty && fault.effect == FaultEffect::Damage) {
            DamageSectors(fault, sector, count, buffer);
        }
    } else {
        result = ReadAudio(h, sector, count, buffer);
        if (result == 0 && faulty && fault.effect == FaultEffect::Damage) {
            DamageSectors(fault, sector, count, buffer);
        }
    }
    return Finish(DeviceRequestKind::ReadLong, h, sector, count, result);
}

// The pointer is borrowed: DeviceClose destroys it, so the caller must not. Calls made directly on
// it bypass the fault checks and the request record kept here.
struct _CdIo* DeviceLibraryHandle(DeviceHandle* h) {
    return h != nullptr ? h->cdio : nullptr;
}

std::uint32_t DeviceSeek(DeviceHandle* h, std::uint32_t sector) {
    std::uint32_t code = 0;
    if (FaultHit(DeviceRequestKind::Seek, h->name, sector, 1, &code)) {
        return Finish(DeviceRequestKind::Seek, h, sector, 1, code);
    }
    if (!InDisc(h, sector, 1)) {
        return Finish(DeviceRequestKind::Seek, h, sector, 1, DEV_SECTOR_NOT_FOUND);
    }
    std::uint32_t result = 0;
    // An image has no head to move, so a sector within the disc is enough for success.
    if (!h->image) {
        lsn_t lsn = static_cast<lsn_t>(sector + h->origin - kLeadIn);
        mmc_cdb_t cdb;
        std::memset(&cdb, 0, sizeof cdb);
        CDIO_MMC_SET_COMMAND(cdb.field, CDIO_MMC_GPCMD_SEEK_10);
        CDIO_MMC_SET_READ_LBA(cdb.field, lsn);
        // The command transfers no data; the buffer only gives the call a valid pointer, with a
        // length of 0.
        unsigned char none[1] = {0};
        errno = 0;
        driver_return_code_t rc = mmc_run_cmd(h->cdio, 0, &cdb, SCSI_MMC_DATA_NONE, 0, none);
        int error = errno;
        if (rc != DRIVER_OP_SUCCESS) {
            result = DeviceErrorOf(h, rc, error);
        }
    }
    return Finish(DeviceRequestKind::Seek, h, sector, 1, result);
}

std::uint32_t DeviceStopAudio(DeviceHandle* h) {
    std::uint32_t code = 0;
    if (FaultHit(DeviceRequestKind::StopAudio, h->name, 0, 0, &code)) {
        return Finish(DeviceRequestKind::StopAudio, h, 0, 0, code);
    }
    std::uint32_t result = 0;
    // An image has no audio play of its own (the layer's player is stopped by the layer).
    if (!h->image && cdio_audio_stop(h->cdio) != DRIVER_OP_SUCCESS) {
        result = kDeviceRefused;
    }
    return Finish(DeviceRequestKind::StopAudio, h, 0, 0, result);
}

std::uint32_t DevicePlayAudio(DeviceHandle* h, const RedBookAddress& start,
                              const RedBookAddress& end) {
    // Fault rules and the record get absolute frame numbers here, not sectors from the origin as
    // for reads and seeks.
    std::uint32_t from = FrameNumber(start);
    // An end that is not after the start counts as length 0 instead of wrapping. From 00:02:00
    // (150) to 00:04:00 (300) the length is 150.
    std::uint32_t length = FrameNumber(end) > from ? FrameNumber(end) - from : 0;
    std::uint32_t code = 0;
    if (FaultHit(DeviceRequestKind::PlayAudio, h->name, from, length, &code)) {
        return Finish(DeviceRequestKind::PlayAudio, h, from, length, code);
    }
    msf_t s = BcdMsf(start);
    msf_t e = BcdMsf(end);
    // The image drivers answer "unsupported": an image has no audio output.
    driver_return_code_t rc = cdio_audio_play_msf(h->cdio, &s, &e);
    // "Unsupported" is kept apart from "refused", so a caller can tell a device without audio play
    // from one that turned this request down.
    std::uint32_t result = rc == DRIVER_OP_SUCCESS ? 0
                           : (rc == DRIVER_OP_UNSUPPORTED || rc == DRIVER_OP_NO_DRIVER)
                               ? kDeviceUnsupported
                               : kDeviceRefused;
    return Finish(DeviceRequestKind::PlayAudio, h, from, length, result);
}

namespace {

// libcdio reads a cue sheet's TITLE and PERFORMER as ISO-8859-1 and hands them out as UTF-8.
// Cue sheets are often written in UTF-8, which that turns into pairs of Latin characters: a
// text whose ISO-8859-1 form is UTF-8 with more than ASCII in it was UTF-8 in the sheet.
std::string ImageText(const std::string& text) {
    const std::string bytes = Latin1FromUtf8(text, '\0');
    if (bytes.find('\0') != std::string::npos || !IsValidUtf8(bytes)) {
        return text;
    }
    const bool beyondAscii = std::any_of(
        bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
    return beyondAscii ? bytes : text;
}

}  // namespace

std::uint32_t DeviceReadCdText(DeviceHandle* h, CdText* text) {
    *text = CdText();
    const std::size_t tracks = static_cast<std::size_t>(h->lastTrack - h->firstTrack + 1);
    text->trackTitles.assign(tracks, std::string());
    text->trackArtists.assign(tracks, std::string());
    // Owned by the libcdio handle, released with it.
    cdtext_t* cdtext = cdio_get_cdtext(h->cdio);
    if (cdtext == nullptr) {
        return 0;
    }
    auto field = [&](cdtext_field_t key, track_t track) {
        const char* value = cdtext_get_const(cdtext, key, track);
        std::string s = value != nullptr ? value : "";
        // Only valid UTF-8 leaves the layer; a disc's bytes are the disc maker's.
        s = Utf8FromUtf8OrLatin1(s);
        return h->image ? ImageText(s) : s;
    };
    text->albumTitle = field(CDTEXT_FIELD_TITLE, 0);
    text->albumArtist = field(CDTEXT_FIELD_PERFORMER, 0);
    bool any = !text->albumTitle.empty() || !text->albumArtist.empty();
    for (std::size_t i = 0; i < tracks; ++i) {
        const auto track = static_cast<track_t>(h->firstTrack + i);
        text->trackTitles[i] = field(CDTEXT_FIELD_TITLE, track);
        text->trackArtists[i] = field(CDTEXT_FIELD_PERFORMER, track);
        any = any || !text->trackTitles[i].empty() || !text->trackArtists[i].empty();
    }
    text->present = any;
    return 0;
}
