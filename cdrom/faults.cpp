/*
 * Decides for each device request whether an injected fault applies, records the requests, and
 * slows reads to a set rate. Rules come from AddFault or from the text that ParseFaultRules reads,
 * and MatchRule picks one for FaultHit and ReadFaultHit. The state is shared by the whole process
 * behind one mutex, with an atomic switch in front: while it is off, requests pass without a
 * fault, a record or pacing. Waits, hooks and log writes run after the mutex is released.
 */
#include "cdrom/faults.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// used counts the requests this rule has hit, for comparison with rule.times; a times of 0 sets no
// limit.
struct ActiveRule {
    FaultRule rule;
    std::uint32_t used = 0;
};

// The read rate's running account: when the reads asked for so far are done, in nanoseconds of
// the pacing clock plus a remainder in 1/rate nanoseconds, so no rounding piles up.
struct PaceAccount {
    // False until the first paced read; due means nothing before that.
    bool started = false;
    std::uint64_t due = 0;
    std::uint64_t remainder = 0;
};

struct FaultState {
    std::mutex mutex;
    std::vector<ActiveRule> rules;
    std::vector<RequestRecord> records;
    SleepHook sleepHook = nullptr;
    bool noWait = false;
    std::string logPath;
    std::uint32_t readRate = 0;
    std::int32_t driveOffset = 0;
    PaceAccount pace;
    PaceClock paceClock = nullptr;
    PaceWait paceWait = nullptr;
};

FaultState& State() {
    static FaultState state;
    return state;
}

// Kept outside FaultState so that a request can test it without taking the mutex.
std::atomic<bool> g_enabled{false};

// Jitter is a matter of samples, not of sectors.
constexpr std::uint32_t kMaxShiftBytes = 100 * 2352;
constexpr std::uint32_t kSectorBytes = 2352;

struct KindName {
    DeviceRequestKind kind;
    const char* name;
};
// Read in both directions, by name when a rule is parsed and by kind when a log line is written. A
// new kind needs an entry here to be usable in either.
constexpr KindName kKindNames[] = {
    {DeviceRequestKind::Open, "open"},
    {DeviceRequestKind::CloseTray, "closetray"},
    {DeviceRequestKind::Identify, "identify"},
    {DeviceRequestKind::Status, "status"},
    {DeviceRequestKind::LockDoor, "lockdoor"},
    {DeviceRequestKind::DiscInfo, "discinfo"},
    {DeviceRequestKind::TrackInfo, "trackinfo"},
    {DeviceRequestKind::ReadLong, "readlong"},
    {DeviceRequestKind::Seek, "seek"},
    {DeviceRequestKind::StopAudio, "stopaudio"},
    {DeviceRequestKind::PlayAudio, "playaudio"},
    {DeviceRequestKind::Wait, "wait"},
    {DeviceRequestKind::MediaChanged, "mediachanged"},
    {DeviceRequestKind::Eject, "eject"},
};

// For these kinds a rule's sector range is compared with the request; MatchRule ignores the range
// for the others.
bool HasSector(DeviceRequestKind kind) {
    return kind == DeviceRequestKind::ReadLong || kind == DeviceRequestKind::Seek ||
           kind == DeviceRequestKind::TrackInfo || kind == DeviceRequestKind::PlayAudio;
}

// Accepts plain decimal digits, no sign or blanks. Ten digits can not overflow the 64-bit sum, so
// the range test after the loop is reliable: 4294967295 passes and 4294967296 is refused. *value
// is written on success alone.
bool ParseNumber(const std::string& text, std::uint32_t* value) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull) {
        return false;
    }
    *value = static_cast<std::uint32_t>(v);
    return true;
}

// Empty parts are kept: "a::b" gives three parts, and an empty text gives one empty part, so
// fields[0] exists for every caller.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        std::string::size_type end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

// An entry reads kind[:sectors[:code[:times]]][@drive], and parts left out keep the defaults of
// FaultRule. "readlong:100-199:3:2@/dev/sr0" answers code 3 to the first two reads of that drive
// that touch sectors 100 to 199. On false the rule may be partly filled.
bool ParseEntry(const std::string& entry, FaultRule* rule) {
    std::string body = entry;
    // The drive is cut off before the split, so a colon in its path is not taken for a field
    // separator.
    std::string::size_type at = body.find('@');
    if (at != std::string::npos) {
        rule->drive = body.substr(at + 1);
        body = body.substr(0, at);
        if (rule->drive.empty()) {
            return false;
        }
    }
    std::vector<std::string> fields = Split(body, ':');
    if (fields.size() > 4 || !ParseDeviceRequestName(fields[0], &rule->kind)) {
        return false;
    }
    // A lone number is a range of one sector: "500" sets both ends to 500. An empty field is
    // refused, so "*" is the way to skip the range and still give a code.
    if (fields.size() > 1 && fields[1] != "*") {
        std::string::size_type dash = fields[1].find('-');
        if (dash == std::string::npos) {
            if (!ParseNumber(fields[1], &rule->firstSector)) {
                return false;
            }
            rule->lastSector = rule->firstSector;
        } else if (!ParseNumber(fields[1].substr(0, dash), &rule->firstSector) ||
                   !ParseNumber(fields[1].substr(dash + 1), &rule->lastSector) ||
                   rule->lastSector < rule->firstSector) {
            return false;
        }
    }
    if (fields.size() > 2) {
        const std::string& code = fields[2];
        // Both words hold for readlong alone; with another kind they fall through to ParseNumber,
        // which refuses them.
        if (code == "damage" && rule->kind == DeviceRequestKind::ReadLong) {
            rule->effect = FaultEffect::Damage;
            rule->code = 0;
        } else if (code.rfind("shift=", 0) == 0 && rule->kind == DeviceRequestKind::ReadLong) {
            std::string n = code.substr(6);
            bool negative = !n.empty() && n[0] == '-';
            std::uint32_t bytes = 0;
            // A shift of 0 would do nothing and is refused. The upper limit, 235200 bytes, also
            // keeps the signed conversion in range. "shift=-8" parses 8 and stores -8.
            if (!ParseNumber(negative ? n.substr(1) : n, &bytes) || bytes == 0 ||
                bytes > kMaxShiftBytes) {
                return false;
            }
            rule->effect = FaultEffect::Shift;
            rule->code = 0;
            rule->shiftBytes =
                negative ? -static_cast<std::int32_t>(bytes) : static_cast<std::int32_t>(bytes);
        } else if (!ParseNumber(code, &rule->code)) {
            return false;
        }
    }
    if (fields.size() > 3 && !ParseNumber(fields[3], &rule->times)) {
        return false;
    }
    return true;
}

// The file is opened and closed for each record, so a line has left the program's buffer before
// the next request. A file that can not be opened loses the line without an error. The drive comes
// last, so blanks in its path do not move the other fields.
void AppendToLog(const std::string& path, const RequestRecord& r) {
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr) {
        return;
    }
    std::fprintf(f, "%s %u %u %u %s\n", DeviceRequestName(r.kind), r.sector, r.count, r.result,
                 r.drive.c_str());
    std::fclose(f);
}

}  // namespace

const char* DeviceRequestName(DeviceRequestKind kind) {
    for (const KindName& k : kKindNames) {
        if (k.kind == kind) {
            return k.name;
        }
    }
    return nullptr;
}

bool ParseDeviceRequestName(const std::string& name, DeviceRequestKind* kind) {
    for (const KindName& k : kKindNames) {
        if (name == k.name) {
            *kind = k.kind;
            return true;
        }
    }
    return false;
}

void EnableFaultLayer(bool on) {
    g_enabled.store(on);
}
bool FaultLayerEnabled() {
    return g_enabled.load();
}

// Order matters: an earlier rule that matches hides the later ones until its times are used up.
// Adding a rule does not switch the layer on.
void AddFault(const FaultRule& rule) {
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.rules.push_back(ActiveRule{rule, 0});
}

// The on/off switch and the log path are left as they are.
void ResetFaultLayer() {
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.rules.clear();
    s.records.clear();
    s.sleepHook = nullptr;
    s.noWait = false;
    s.readRate = 0;
    s.driveOffset = 0;
    s.pace = PaceAccount{};
    s.paceClock = nullptr;
    s.paceWait = nullptr;
}

std::vector<RequestRecord> RecordedRequests() {
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.records;
}

void ClearRecordedRequests() {
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.records.clear();
}

void SetSleepHook(SleepHook hook) {
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sleepHook = hook;
}

void SetReadRate(std::uint32_t bytesPerSecond) {
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.readRate = bytesPerSecond;
    // The remainder counts in units of 1/rate nanoseconds, so it can not be carried over to
    // another rate.
    s.pace = PaceAccount{};
}

void SetDriveOffset(std::int32_t samples) {
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.driveOffset = samples;
}

// Answers 0 while the layer is off, even when an offset has been set.
std::int32_t DriveOffset() {
    if (!g_enabled.load()) {
        return 0;
    }
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.driveOffset;
}

void SetPaceHooks(PaceClock clock, PaceWait wait) {
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.paceClock = clock;
    s.paceWait = wait;
    // Times of the old clock can not be compared with those of the new one, so the account starts
    // afresh.
    s.pace = PaceAccount{};
}

// Entries are separated by semicolons and empty ones skipped. "nowait;rate=176400;readlong:100:3"
// sets two options and gives one rule. On false, rules and options hold what came before the bad
// entry, and the caller has to discard them.
bool ParseFaultRules(const std::string& text, std::vector<FaultRule>* rules,
                     FaultOptions* options) {
    rules->clear();
    *options = FaultOptions{};
    bool rateGiven = false;
    bool offsetGiven = false;
    for (const std::string& entry : Split(text, ';')) {
        if (entry.empty()) {
            continue;
        }
        if (entry == "nowait") {
            options->noWait = true;
            continue;
        }
        if (entry.rfind("rate=", 0) == 0) {
            // A second rate would leave it open which one holds.
            if (rateGiven || !ParseNumber(entry.substr(5), &options->readRate) ||
                options->readRate == 0) {
                return false;
            }
            rateGiven = true;
            continue;
        }
        if (entry.rfind("offset=", 0) == 0) {
            const std::string n = entry.substr(7);
            const bool negative = !n.empty() && n[0] == '-';
            std::uint32_t samples = 0;
            // The limit applies to the size without its sign, so both directions reach equally
            // far. Unlike a rate, an offset of 0 is accepted.
            if (offsetGiven || !ParseNumber(negative ? n.substr(1) : n, &samples) ||
                samples > static_cast<std::uint32_t>(kMaxDriveOffset)) {
                return false;
            }
            offsetGiven = true;
            options->driveOffset =
                negative ? -static_cast<std::int32_t>(samples) : static_cast<std::int32_t>(samples);
            continue;
        }
        FaultRule rule;
        if (!ParseEntry(entry, &rule)) {
            return false;
        }
        rules->push_back(rule);
    }
    return true;
}

// The environment is read once per process; later calls return at once, and a concurrent first
// call waits until the setup is done.
void ConfigureFaultsFromEnvironment() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* text = std::getenv("QUILLET_FAULTS");
        const char* log = std::getenv("QUILLET_FAULTS_LOG");
        // With neither variable set the switch stays as it is. A log path alone is enough to turn
        // recording on.
        if ((text == nullptr || *text == '\0') && (log == nullptr || *log == '\0')) {
            return;
        }
        std::vector<FaultRule> rules;
        FaultOptions options;
        if (text != nullptr && !ParseFaultRules(text, &rules, &options)) {
            std::fprintf(stderr, "QUILLET_FAULTS: cannot parse \"%s\"; no faults injected\n", text);
            // The parser may have kept entries from before the bad one; they are dropped so that
            // no half of the text takes effect. The layer is still switched on below.
            rules.clear();
            options = FaultOptions{};
        }
        FaultState& s = State();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            for (const FaultRule& r : rules) {
                s.rules.push_back(ActiveRule{r, 0});
            }
            s.noWait = options.noWait;
            s.readRate = options.readRate;
            s.driveOffset = options.driveOffset;
            if (log != nullptr) {
                s.logPath = log;
            }
        }
        // Switched on after the rules are in place, so a thread that sees the layer on also finds
        // them.
        g_enabled.store(true);
    });
}

namespace {

// Takes the first rule in order that fits and spends one of its times. With times 2, the third
// matching request passes over the rule and may hit a later one. *hit is a copy, valid after the
// mutex is released.
bool MatchRule(DeviceRequestKind kind, const std::string& drive, std::uint32_t sector,
               std::uint32_t count, FaultRule* hit) {
    if (!g_enabled.load()) {
        return false;
    }
    FaultState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (ActiveRule& a : s.rules) {
        const FaultRule& r = a.rule;
        if (r.kind != kind || (!r.drive.empty() && r.drive != drive)) {
            continue;
        }
        if (r.times != 0 && a.used >= r.times) {
            continue;
        }
        if (HasSector(kind)) {
            // 64 bits keep the end of the range from wrapping. Sector 100 with count 27 covers 100
            // to 126, so a rule for 126-130 hits and one for 127-130 does not. A count of 0 is
            // treated as the one sector.
            std::uint64_t first = sector;
            std::uint64_t last = first + (count == 0 ? 0 : count - 1);
            if (last < r.firstSector || first > r.lastSector) {
                continue;
            }
        }
        ++a.used;
        *hit = r;
        return true;
    }
    return false;
}

}  // namespace

// Passes on the code alone; a read that must honour damage or shift asks ReadFaultHit. Each call
// that hits spends a use of the rule, so a request should ask through one of the two, once.
bool FaultHit(DeviceRequestKind kind, const std::string& drive, std::uint32_t sector,
              std::uint32_t count, std::uint32_t* code) {
    FaultRule hit;
    if (!MatchRule(kind, drive, sector, count, &hit)) {
        return false;
    }
    *code = hit.code;
    return true;
}

bool ReadFaultHit(const std::string& drive, std::uint32_t sector, std::uint32_t count,
                  FaultRule* hit) {
    return MatchRule(DeviceRequestKind::ReadLong, drive, sector, count, hit);
}

// The buffer must hold count sectors of 2352 bytes. Of a longer read, just the sectors inside the
// rule's range are altered: a read of 100 to 126 under a rule for 110 changes the sector at i =
// 10.
void DamageSectors(const FaultRule& rule, std::uint32_t sector, std::uint32_t count, void* buffer) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t s = sector + i;
        if (s < rule.firstSector || s > rule.lastSector) {
            continue;
        }
        // A run of 100 samples from the sector's middle on, each changed by a different amount.
        std::uint8_t* at = bytes + static_cast<std::size_t>(i) * kSectorBytes + 1000;
        for (std::uint32_t b = 0; b < 400; ++b) {
            // The mask depends on the position and the sector number alone, so reading the sector
            // again gives the same damage. The run covers bytes 1000 to 1399 and stays inside the
            // sector.
            at[b] = static_cast<std::uint8_t>(at[b] ^ (0x5Au + b * 7u + s));
        }
    }
}

void RecordRequest(DeviceRequestKind kind, const std::string& drive, std::uint32_t sector,
                   std::uint32_t count, std::uint32_t result) {
    if (!g_enabled.load()) {
        return;
    }
    RequestRecord record{kind, drive, sector, count, result};
    FaultState& s = State();
    std::string logPath;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.records.push_back(record);
        // Copied so that the file is written without the mutex; lines of parallel requests may
        // therefore land in another order than the records.
        logPath = s.logPath;
    }
    if (!logPath.empty()) {
        AppendToLog(logPath, record);
    }
}

void RetryWait(const std::string& drive, std::uint32_t milliseconds) {
    ConfigureFaultsFromEnvironment();
    SleepHook hook = nullptr;
    bool noWait = false;
    if (g_enabled.load()) {
        // The wait is recorded with its milliseconds in the count field. RecordRequest locks the
        // mutex itself, so it has to run before the lock below: std::mutex can not be taken twice
        // by one thread.
        RecordRequest(DeviceRequestKind::Wait, drive, 0, milliseconds, 0);
        FaultState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        hook = s.sleepHook;
        noWait = s.noWait;
    }
    // A hook takes precedence over nowait. It runs without the mutex, so it may call back into
    // this layer.
    if (hook != nullptr) {
        hook(milliseconds);
    } else if (!noWait && milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

namespace {

// The steady clock does not jump when the system time is set, which would otherwise stretch or
// skip a wait.
std::uint64_t SteadyNanoseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

// Each read moves due on by the time its bytes take at the set rate, and the caller sleeps until
// then. At 1000 bytes per second, 1500 bytes add 1 second for the whole part and 500 * 1000000000
// / 1000 = 500000000 nanoseconds for the rest.
void PaceRead(std::uint64_t bytes) {
    if (!g_enabled.load() || bytes == 0) {
        return;
    }
    FaultState& s = State();
    PaceWait wait = nullptr;
    std::uint64_t nanoseconds = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.readRate == 0) {
            return;
        }
        const std::uint64_t rate = s.readRate;
        const std::uint64_t now = s.paceClock != nullptr ? s.paceClock() : SteadyNanoseconds();
        PaceAccount& a = s.pace;
        // After a pause the account starts again, with at most the read-ahead time to its credit;
        // the first read has none.
        if (!a.started) {
            a = PaceAccount{true, now, 0};
        } else if (a.due + kReadAheadNanoseconds < now) {
            // Time left unused by a long pause is cut to the read-ahead, so a burst after it can
            // not run unpaced for as long as the pause lasted.
            a.due = now - kReadAheadNanoseconds;
            a.remainder = 0;
        }
        // bytes / rate seconds in nanoseconds, split so that no product leaves 64 bits.
        const std::uint64_t rest = (bytes % rate) * 1'000'000'000u + a.remainder;
        a.due += bytes / rate * 1'000'000'000u + rest / rate;
        // At rate 3, three reads of one byte add 333333333, 333333333 and 333333334 nanoseconds,
        // with remainders 1, 2 and 0: exactly one second.
        a.remainder = rest % rate;
        if (a.due <= now) {
            return;
        }
        // due has already been moved on under the mutex, so a parallel read is charged after this
        // one although the sleep happens outside the lock.
        nanoseconds = a.due - now;
        wait = s.paceWait;
    }
    if (wait != nullptr) {
        wait(nanoseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
    }
}
