// Fault injection for tests: makes chosen device requests fail with chosen codes, records every
// request issued, routes the read-retry wait through a replaceable sleep hook, and can pace reads
// to a drive's read rate. It sits inside the device requests over libcdio (device.cpp), so
// everything above them - the CD layer, the grab - runs unchanged against a real image. It is not
// a fake drive.
//
// Off unless a test switches it on (EnableFaultLayer) or the environment does (QUILLET_FAULTS,
// read once at the first request; see docs/testing.md). While it is off no request is recorded
// and the wait really sleeps.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

enum class DeviceRequestKind : std::uint8_t {
    Open,
    CloseTray,
    Identify,
    Status,
    LockDoor,  // sector: 1 lock, 0 unlock
    DiscInfo,
    TrackInfo,  // sector: the track number
    ReadLong,   // sector, count
    Seek,       // sector
    StopAudio,
    PlayAudio,  // sector: start frame, count: end frame - start frame
    Wait,       // the retry wait, not a request: count is the delay in milliseconds
    MediaChanged,
    Eject,
};

// "readlong", "seek", ... (the names QUILLET_FAULTS uses); nullptr for an unknown kind.
const char* DeviceRequestName(DeviceRequestKind kind);
bool ParseDeviceRequestName(const std::string& name, DeviceRequestKind* kind);

inline constexpr std::uint32_t kAnySector = std::numeric_limits<std::uint32_t>::max();

// What a matching read long does. A drive does more than fail: it may deliver the sectors from a
// slightly wrong place (jitter), or deliver damaged bytes once and good ones when read again.
enum class FaultEffect : std::uint8_t {
    Fail,    // the request answers the rule's code (every kind of request)
    Shift,   // read long only: answers 0 with the bytes from shiftBytes further on (or back)
    Damage,  // read long only: answers 0 with damaged samples in the sectors the rule covers
};

struct FaultRule {
    DeviceRequestKind kind = DeviceRequestKind::ReadLong;
    // Sector range (inclusive) a request must touch; a read of [s, s + count) touches it when
    // the two overlap. Requests without a sector match any range.
    std::uint32_t firstSector = 0;
    std::uint32_t lastSector = kAnySector;
    std::uint32_t code = 8;   // what the request answers
    std::uint32_t times = 0;  // how many matching requests fail; 0: every one
    std::string drive;        // the drive's name; empty: any drive
    FaultEffect effect = FaultEffect::Fail;
    std::int32_t shiftBytes = 0;  // Shift: bytes the delivered data is moved (4 per sample)
};

struct RequestRecord {
    DeviceRequestKind kind;
    std::string drive;
    std::uint32_t sector;
    std::uint32_t count;
    std::uint32_t result;  // what the request answered
};

// On: rules apply and requests are recorded. Off: both stop (rules and records are kept).
void EnableFaultLayer(bool on);
bool FaultLayerEnabled();
void AddFault(const FaultRule& rule);
// Removes every rule and record, the read rate and its account, and restores the real sleep and
// the real pacing clock.
void ResetFaultLayer();
std::vector<RequestRecord> RecordedRequests();
void ClearRecordedRequests();

// The retry wait goes through this hook while the layer is on; nullptr restores the real sleep.
using SleepHook = void (*)(std::uint32_t milliseconds);
void SetSleepHook(SleepHook hook);

// Read rate: while the layer is on and a rate is set, every read long request of one or more
// sectors takes as long as a drive delivering bytesPerSecond would take for its bytes, whatever
// it answers. One running account for all reads: each read is due when the ones before it are
// done plus its own bytes / rate, so many small reads add up to the same time as one large one.
// Up to kReadAheadNanoseconds of the time between reads counts as reading (a drive reads on
// while the host handles the last answer); a longer pause earns no more. 0: reads are not paced.
inline constexpr std::uint64_t kReadAheadNanoseconds = 10'000'000;
void SetReadRate(std::uint32_t bytesPerSecond);
// The clock (nanoseconds, steady) and the wait the pacing uses; nullptr restores the real ones.
using PaceClock = std::uint64_t (*)();
using PaceWait = void (*)(std::uint64_t nanoseconds);
void SetPaceHooks(PaceClock clock, PaceWait wait);

// The drive's read offset: while the layer is on, every read long delivers the disc's audio
// shifted by this many samples, as a real drive does by a fixed amount of its own. A drive with
// offset +30 delivers its audio 30 samples late (sector s starts with the 30 samples before it;
// the grab's Advanced/ReadOffset 30 corrects it), -30 early; what falls outside the disc is
// silence. Rules apply on top of it. 0: none.
inline constexpr std::int32_t kMaxDriveOffset = 58800;  // samples, 100 sectors
void SetDriveOffset(std::int32_t samples);
std::int32_t DriveOffset();

// What QUILLET_FAULTS sets besides its rules.
struct FaultOptions {
    bool noWait = false;           // "nowait": the retry wait returns at once
    std::uint32_t readRate = 0;    // "rate=N": reads paced to N bytes a second; 0: not paced
    std::int32_t driveOffset = 0;  // "offset=N": the drive's read offset in samples
};

// Parses rules of the QUILLET_FAULTS form: entries separated by ';', each
//   KIND[:FIRST[-LAST]|*[:CODE[:TIMES]]][@DRIVE]
// or the word "nowait" (the retry wait returns at once), "rate=N" (N bytes a second, at most
// one such entry) or "offset=N" (the drive's read offset, N samples, may be negative; at most
// one). For readlong, CODE may also be "shift=N" (N bytes, may be negative) or
// "damage". False on a malformed entry.
bool ParseFaultRules(const std::string& text, std::vector<FaultRule>* rules, FaultOptions* options);

// --- used by the device requests and the sector reader ---

// Reads QUILLET_FAULTS once per process (and QUILLET_FAULTS_LOG, a file that receives one
// line per recorded request).
void ConfigureFaultsFromEnvironment();
// True when a rule makes this request fail; *code is then its answer. Counts the rule's use.
bool FaultHit(DeviceRequestKind kind, const std::string& drive, std::uint32_t sector,
              std::uint32_t count, std::uint32_t* code);
// The same for read long, with the whole rule that matched (its effect and shift).
bool ReadFaultHit(const std::string& drive, std::uint32_t sector, std::uint32_t count,
                  FaultRule* hit);
// Damages the samples of [sector, sector + count) in buffer that the rule covers, the way a
// scratch read badly once does.
void DamageSectors(const FaultRule& rule, std::uint32_t sector, std::uint32_t count, void* buffer);
void RecordRequest(DeviceRequestKind kind, const std::string& drive, std::uint32_t sector,
                   std::uint32_t count, std::uint32_t result);
// The retry wait: recorded, then the hook or a real sleep.
void RetryWait(const std::string& drive, std::uint32_t milliseconds);
// The read rate's wait for a read long of this many bytes (see SetReadRate); returns at once
// while the layer is off or no rate is set.
void PaceRead(std::uint64_t bytes);
