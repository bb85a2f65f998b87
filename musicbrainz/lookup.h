// A disc's names from the MusicBrainz web service: the settings record, the lookup of a disc id
// (the local cache first, then one GET of ws/2/discid), and its result codes and texts. Any
// thread may look up; the process sends at most one request a second and, after a 503, none
// before the server's Retry-After has passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "musicbrainz/release.h"
#include "settings/keys.h"
#include "settings/profile.h"

// A disc reply runs to some hundred kilobytes for the largest box sets; anything past this is no
// reply of the service and is refused rather than read into memory.
inline constexpr std::size_t kMbMaxReplyBytes = 4u << 20;
inline constexpr std::int32_t kMbConnectTimeoutMs = 10000;
inline constexpr std::int32_t kMbTimeoutMs = 30000;

// What a lookup needs; the caller reads it from the profile (MbReadSettings) or builds it.
struct MbSettings {
    // The base address, http:// or https://; by default the key table's.
    std::string server = SettingInfo(SettingId::MusicBrainzServer).jobText;
    bool use = true;             // false: the lookup asks nothing
    std::string cacheDirectory;  // where replies are kept; empty: no cache
    std::int32_t connectTimeoutMs = kMbConnectTimeoutMs;
    std::int32_t timeoutMs = kMbTimeoutMs;  // the whole request
    std::size_t maxReplyBytes = kMbMaxReplyBytes;
    // Only the kept reply answers: nothing is sent (a disc not kept is not found).
    bool cacheOnly = false;
};

// MusicBrainz "Server" and "Use", and the directory of the CDDB cache (CDDB "Directory"; absent
// or empty: UserCddbCacheDirectory). hini may be 0: the defaults apply.
MbSettings MbReadSettings(HINI hini);

// Result codes of a lookup.
inline constexpr int kMbFound = 0;        // releases holds at least one release
inline constexpr int kMbNotFound = 1;     // the service knows no release with the disc
inline constexpr int kMbSwitchedOff = 2;  // MusicBrainz "Use" is 0: nothing was asked
inline constexpr int kMbBusy = 3;         // the server asked to wait (503, Retry-After)
inline constexpr int kMbFailed = 4;       // the address, the network, the server or its reply

struct MbLookupResult {
    int code = kMbFailed;
    // Why nothing was found or what failed, naming the server; empty when found.
    std::string message;
    std::vector<MbRelease> releases;  // only with kMbFound; never part of a reply
    bool fromCache = false;
    // Beside a result: what went wrong on the side (the reply could not be kept in the cache).
    std::string note;
    std::uint32_t retryAfterSeconds = 0;  // with kMbBusy: the wait the server asked for
};

// Looks discId up. A reply is kept in the cache only when it was read whole and well, and a
// cached one answers without the network.
int MbLookupDisc(const MbSettings& settings, const std::string& discId, MbLookupResult* result);

// "BASE/ws/2/discid/ID?inc=recordings+artist-credits+labels&fmt=json" (BASE without its
// trailing slashes).
std::string MbDiscUrl(const std::string& server, const std::string& discId);
// "Quillet/VERSION ( CONTACT )", as every request names the program.
std::string MbUserAgent();

// Forgets the last request's time and a server's Retry-After, so a test's first request is not
// held back by the one before it.
void MbResetRequestGate();

// How long a request made at now must wait to keep one second after the last one, reserving its
// slot; the gate's rule, apart from the clock so that it can be checked without waiting.
struct MbRequestGate {
    std::int64_t nextMs = 0;          // no request before this
    std::int64_t blockedUntilMs = 0;  // a 503's Retry-After: none before this
};
// The wait in milliseconds and the slot taken, or -1 (nothing taken) while a Retry-After holds.
std::int64_t MbGateReserve(MbRequestGate* gate, std::int64_t nowMs);
