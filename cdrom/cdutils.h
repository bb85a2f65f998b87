// The CD layer: the drive list, the disc state of the drive read last, and every operation the
// rest of the program uses to reach a CD-ROM drive. Each operation opens the drive by its name
// and closes it before it returns; only a grab keeps a handle for the length of a track.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/messages.h"

// Result codes; the text of a code is the catalogue message with that number.
inline constexpr std::uint32_t CDU_OK = 0;
inline constexpr std::uint32_t CDU_NO_DISC = 301;
inline constexpr std::uint32_t CDU_INVALID_DISK = 302;
inline constexpr std::uint32_t CDU_INVALID_TRACK = 303;
inline constexpr std::uint32_t CDU_NO_AUDIO = 304;
inline constexpr std::uint32_t CDU_NO_MEMORY = 305;
inline constexpr std::uint32_t CDU_NO_TOC = 306;
inline constexpr std::uint32_t CDU_IN_USE = 308;
inline constexpr std::uint32_t CDU_NO_DEVICE = 309;
inline constexpr std::uint32_t CDU_INTERNAL = 311;
inline constexpr std::uint32_t CDU_NOT_INITIALIZED = 312;
inline constexpr std::uint32_t CDU_NO_CDDA = 313;
// A track to be played through the desktop's sound output finds no sound server.
inline constexpr std::uint32_t CDU_NO_SOUND = 314;

// Device error codes of the read and seek requests.
inline constexpr std::uint32_t DEV_NOT_READY = 2;
inline constexpr std::uint32_t DEV_UNKNOWN_COMMAND = 3;
inline constexpr std::uint32_t DEV_SECTOR_NOT_FOUND = 8;
inline constexpr std::uint32_t DEV_UNCERTAIN_MEDIA = 16;
inline constexpr std::uint32_t DEV_BAD_PARAMETER = 19;
inline constexpr std::uint32_t DEV_IN_USE = 20;

// Device status word bits.
inline constexpr std::uint32_t CDS_DOOR_OPEN = 1u << 0;
inline constexpr std::uint32_t CDS_DOOR_UNLOCKED = 1u << 1;
inline constexpr std::uint32_t CDS_RAW_READ = 1u << 2;
inline constexpr std::uint32_t CDS_WRITE = 1u << 3;
inline constexpr std::uint32_t CDS_PLAY_AUDIO = 1u << 4;
inline constexpr std::uint32_t CDS_INTERLEAVE = 1u << 5;
inline constexpr std::uint32_t CDS_PREFETCH = 1u << 7;
inline constexpr std::uint32_t CDS_AUDIO_CHANNELS = 1u << 8;
inline constexpr std::uint32_t CDS_RED_BOOK = 1u << 9;
inline constexpr std::uint32_t CDS_XA = 1u << 10;
inline constexpr std::uint32_t CDS_NO_DISC = 1u << 11;
inline constexpr std::uint32_t CDS_PLAYING = 1u << 12;
inline constexpr std::uint32_t CDS_CDDA = 1u << 30;

// Bits of a track's control byte.
inline constexpr std::uint8_t kDataTrack = 0x40;
inline constexpr std::uint8_t kFourChannels = 0x08;
inline constexpr std::uint8_t kCopyPermitted = 0x02;
inline constexpr std::uint8_t kPreEmphasis = 0x01;

inline constexpr std::uint32_t kAudioSectorBytes = 2352;
inline constexpr std::uint32_t kDataSectorBytes = 2048;
inline constexpr std::uint32_t kMaxBurstSectors = 27;
inline constexpr std::size_t kMaxDescription = 28;

// Red Book address: frame (0..74), second, minute, zero.
struct RedBookAddress {
    std::uint8_t frame = 0;
    std::uint8_t second = 0;
    std::uint8_t minute = 0;
    std::uint8_t zero = 0;
};
inline std::uint32_t FrameNumber(const RedBookAddress& a) {
    return (a.minute * 60u + a.second) * 75u + a.frame;
}

struct CdDrive {
    std::string name;  // the device or image path
    std::uint32_t status = 0;
    std::uint32_t statusValid = 0;
    std::string description;  // vendor product revision, at most 28 characters
};

struct TrackEntry {
    RedBookAddress start;
    std::uint8_t control = 0;  // kDataTrack, kFourChannels, kCopyPermitted, kPreEmphasis
    RedBookAddress end;
    std::uint32_t startFrame = 0;
    std::uint32_t endFrame = 0;
    std::uint32_t size = 0;
};

struct DiscInfo {
    std::uint32_t drive = 0;
    std::uint32_t discId = 0;
    std::uint32_t kind = 0;  // 1 audio, 2 mixed, 3 data, 0 no tracks
    std::uint16_t playingTime = 0;
    std::uint32_t trackCount = 0;
    std::uint32_t origin = 0;
    std::string queryLine;
    std::vector<TrackEntry> tracks;
    bool valid = false;  // a table of contents is held
};

struct TrackInfo {
    RedBookAddress start;
    std::uint8_t control = 0;
    RedBookAddress end;
    std::uint32_t startSector = 0;
    std::uint32_t sectorCount = 0;
    std::uint32_t size = 0;
    std::uint32_t seconds = 0;
};

// Track list block handed from the scan to the main window: one malloc'd allocation, first the
// size in bytes (header + pointer size x count), then one pointer per track to a malloc'd
// TrackInfo.
struct TrackListBlock {
    std::uint32_t size;
    TrackInfo* tracks[1];  // really trackCount entries
};
std::uint32_t TrackListCount(const TrackListBlock* block);
void FreeTrackListBlock(TrackListBlock* block);
// The block as a unique_ptr holds it.
struct TrackListBlockFree {
    void operator()(TrackListBlock* block) const { FreeTrackListBlock(block); }
};
// The payload of UM_TRACKS_READY.
using TrackListPtr = std::unique_ptr<TrackListBlock, TrackListBlockFree>;

// The result of _CduGetCddbInfo: one caller-allocated block; queryLine points into its tail.
struct CddbInfo {
    std::uint32_t discId;
    std::uint32_t playingTime;
    std::uint32_t trackCount;
    char* queryLine;
};

// Drive list (built once at start).
std::uint32_t _CduInit();
void _CduTerm();
std::uint32_t _CduGetCDROM(std::uint32_t drive, CdDrive* entry);
// *indexOrCount: in the index (with a buffer), out the count (without one).
std::uint32_t _CduGetCDROMName(std::uint32_t* indexOrCount, char* name, std::size_t nameSize);
// No text buffer: *length receives the description's length. With one: *length is its room in
// characters (it holds *length + 1 bytes); the description, cut to that, is copied and *length
// receives what was copied.
std::uint32_t _CduGetCDROMDesc(std::uint32_t drive, char* text, std::uint32_t* length);
std::uint32_t _CduGetCDROMStatus(std::uint32_t drive, std::uint32_t* status);
// Whether the drive's disc was put in, taken out or swapped since the last ask, from the drive's
// own flag and without reading the disc (cheap enough for a poll): *changed 1 changed, 0 not,
// -1 the drive cannot tell (a disc image, a driver without the request). 0, 302, 311 or 312.
std::uint32_t _CduMediaChanged(std::uint32_t drive, int* changed);
std::uint32_t _CduLockCDROM(std::uint32_t drive);
std::uint32_t _CduUnlockCDROM(std::uint32_t drive);
// Ejects the drive's disc (a door the program locked is unlocked). 0; 302 for a drive not in the
// list, 312 before _CduInit; or the device's answer: DEV_UNKNOWN_COMMAND for a disc image, which
// has no tray, 1 for a drive that would not. *reason (when given) then says why in words.
std::uint32_t _CduEjectDisc(std::uint32_t drive, std::string* reason = nullptr);
// Plays a track (0 = track 1): through the drive's audio output, or, on a disc image or a drive
// without audio play, through the desktop's sound output until the track ends, the next play,
// _CduStopAudio or _CduTerm. 0, 301, 302, 303 (also for a data track), 304, 305, 306, 308, 312
// or CDU_NO_SOUND.
std::uint32_t _CduPlayTrack(std::uint32_t drive, std::uint32_t track);
// Stops what the drive plays. 0, 301, 302, 308 or 312.
std::uint32_t _CduStopAudio(std::uint32_t drive);
void ReportReadError(Hwnd owner, std::uint32_t deviceCode, const char* description);
// The description of one of the six device error codes; nullptr for any other code.
const char* DeviceErrorDescription(std::uint32_t deviceCode);

// Table of contents and disc state.
std::uint32_t _CduReadTOC(std::uint32_t drive, std::uint32_t* discId);
std::uint32_t _CduGetTrackCount(std::uint32_t drive, std::uint32_t* count);
std::uint32_t _CduGetTrack(std::uint32_t drive, std::uint32_t track, TrackEntry* entry);
std::uint32_t _CduGetTrackInfo(std::uint32_t drive, std::uint32_t track, TrackInfo* info,
                               std::uint32_t* size);
// A copy of the disc state (for the grab: origin and track entries).
std::uint32_t _CduGetDiscInfo(std::uint32_t drive, DiscInfo* disc);

// Disc identity.
std::uint32_t ComputeDiscId(const std::vector<TrackEntry>& tracks, std::uint16_t playingTime,
                            std::uint32_t trackCount);
std::string BuildQueryLine(std::uint32_t discId, std::uint32_t trackCount,
                           const std::vector<TrackEntry>& tracks, std::uint16_t playingTime);
std::uint32_t _CduGetCddbInfo(std::uint32_t drive, CddbInfo* block, std::uint32_t* size);

// The disc's CD-TEXT (the first language block), in UTF-8. A disc image's texts come from its cue
// sheet (TITLE and PERFORMER lines, or the binary packs of a CDTEXTFILE).
struct CdText {
    bool present = false;  // the disc has CD-TEXT with at least one of these texts
    std::string albumTitle;
    std::string albumArtist;
    // One entry per track of the disc, in order; empty where the track has no text.
    std::vector<std::string> trackTitles;
    std::vector<std::string> trackArtists;
};
// Reads the CD-TEXT of the disc in the drive (opened by name and closed again). 0 (present false
// when the disc has none), 301, 302, 311 (no record given) or 312.
std::uint32_t _CduReadCdText(std::uint32_t drive, CdText* text);

// Why this thread's last open of a disc image failed, as "PATH: reason" (a missing file, a BIN
// shorter than its cue sheet); empty when it did not fail or the drive is a device.
std::string CduOpenFailureReason();

// Scan: runs ScanThread for the configured drive and returns when it has ended. The track list
// then arrives at mainWindow as UM_TRACKS_READY.
void StartScan(Hwnd mainWindow);
// The drive the scan reads: the only drive when there is one, else the profile's General
// "CD-ROM". Playing or writing a track of the list and a CDDB lookup use it too, so all of them
// find the disc the list was read from (a setting left from a second drive is not obeyed).
std::uint32_t ScanDrive();
// Empties the main window's track list; StartScan calls it before the scan starts (nullptr:
// nothing to empty). The desktop program empties its list itself before it starts a scan.
using TrackListResetHook = void (*)(Hwnd mainWindow);
void SetTrackListResetHook(TrackListResetHook hook);
struct ScanRequest {
    Hwnd mainWindow;
    std::uint32_t drive;
};
void ScanThread(ScanRequest request);

// An open drive, for the grab and the sector reader.
struct CdHandle;
std::uint32_t _CduOpenDrive(std::uint32_t drive, CdHandle** handle);  // 0 or 301
void _CduCloseDrive(CdHandle* handle);

// Sector reads on an open drive; sectors count from the disc's origin.
std::uint32_t _CduReadSectors(CdHandle* handle, std::uint32_t first, std::uint32_t count,
                              void* buffer);
std::uint32_t _CduReadSectorsRetry(CdHandle* handle, std::uint32_t first, std::uint32_t count,
                                   void* buffer, std::uint32_t tries, std::uint32_t delayMs);

// The drive's read offset: a drive delivers its audio a fixed number of samples late (or early,
// negative). With it set, every read of the handle (plain and secure alike, since the secure
// reader's requests come here too) is corrected: sample k of what it answers for sector s is
// sample k + samples of the stream the drive delivers from sector s on, so one sector more is
// read on that side, and samples past the disc's readable ends (before sector 0, from the
// lead-out on) are silence. Consecutive reads share the sector between them, so a grab read in
// order costs one sector more in all. The range a read may be asked for stays [0, lead-out).
// 0 or DEV_BAD_PARAMETER (no handle, or more than kMaxReadOffset samples either way).
inline constexpr std::int32_t kMaxReadOffset = 2940;  // samples: five sectors
std::uint32_t _CduSetReadOffset(CdHandle* handle, std::int32_t samples);

// Secure reading: overlap-verified reads with jitter correction and re-reads (libcdio-paranoia in
// full mode), its reads going through _CduReadSectors on the open drive, so the bounds checks and
// the fault layer apply to them as to a plain grab.
struct SecureReadCounts {
    std::uint32_t jitterFixes = 0;     // places where a read was moved back into line
    std::uint32_t reReads = 0;         // reads repeated because one failed or did not verify
    std::uint32_t skippedSectors = 0;  // sectors that could not be read and verified (filled)
    // The track's start could not be read from before it, and a direct read after it did not
    // confirm where paranoia placed the audio: the track may be off by some samples.
    bool startUnverified = false;
};
struct SecureReadOptions {
    std::uint32_t retries = 10;  // re-reads of a stretch that does not verify (Advanced/JittRetry)
    std::uint32_t burst = kMaxBurstSectors;  // sectors per read request
    // Sectors before first that belong to the same audio run and may be read, so that the
    // track's start is placed by overlap like the rest of it (at most kSecureLeadSectors used).
    std::uint32_t lead = 0;
    // Looked at in every read request: once set, the reader stops asking the drive and the
    // sector in progress ends at once as unread.
    const std::atomic<bool>* cancel = nullptr;
};
// How far before a track the secure reader starts when the disc allows it.
inline constexpr std::uint32_t kSecureLeadSectors = 64;
// The re-read limit given to paranoia: it compares its count with the limit only every fifth
// re-read, so any other limit would never end a stretch that does not read.
std::uint32_t SecureRetryLimit(std::uint32_t retries);
struct SecureReader;
// Reads sectors first to end - 1 of an open drive.
std::uint32_t _CduOpenSecureReader(CdHandle* handle, std::uint32_t first, std::uint32_t end,
                                   const SecureReadOptions& options, SecureReader** reader);
void _CduCloseSecureReader(SecureReader* reader);
// The next sector (2352 bytes) into buffer. 0 when it was read and verified; otherwise the
// device error code of its failed reads (DEV_NOT_READY after a cancel), and buffer holds
// silence where it never read.
std::uint32_t _CduSecureReadSector(SecureReader* reader, void* buffer);
SecureReadCounts _CduSecureReadCounts(const SecureReader* reader);
