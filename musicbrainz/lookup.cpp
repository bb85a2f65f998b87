// The lookup: cache, request gate, one GET through libcurl, the reply's status and body.
#include "musicbrainz/lookup.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "musicbrainz/cache.h"
#include "musicbrainz/discid.h"
#include "musicbrainz/httpget.h"
#include "resources/texts.h"
#include "services/textstore.h"
#include "settings/keys.h"

#ifndef QUILLET_VERSION
#error "QUILLET_VERSION must be defined by the build"
#endif
#ifndef QUILLET_CONTACT
#error "QUILLET_CONTACT must be defined by the build"
#endif

namespace {

// Room of the text settings as the lookup reads them (with the terminator); the directory as the
// CDDB cache reads it.
constexpr std::uint32_t kServerRoom = 256;
constexpr std::uint32_t kDirectoryRoom = 260;
// Gap between two reserved slots, in milliseconds; MbGateReserve adds it to each slot it hands
// out.
constexpr std::int64_t kRequestSpacingMs = 1000;
constexpr long kMaxRedirects = 3;

// Guards g_gate, which all lookups in the process share. It is held only while the gate is read or
// changed, never during a sleep or a request.
std::mutex g_gateLock;
MbRequestGate g_gate;

// A steady clock, so setting the system time neither shortens nor stretches a wait.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "MusicBrainz server https://musicbrainz.org": how every message names where it went.
std::string ServerName(const MbSettings& s) {
    return FormatProgramMessage(kMsgMbServer, MbTrimmedAddress(s.server).c_str());
}

std::string Seconds(std::uint32_t n) {
    return FormatProgramMessage(n == 1 ? kMsgMbOneSecond : kMsgMbSeconds, n);
}

// Waits for the request's slot. False (nothing sent) while a server's Retry-After holds.
bool AwaitSlot(const MbSettings& s, MbLookupResult* result) {
    std::int64_t wait = 0;
    std::int64_t remaining = 0;
    {
        // The clock is read under the lock and the slot is reserved there too, so two threads
        // cannot take the same one. The sleep comes after the lock is released, which lets other
        // threads queue for later slots meanwhile.
        std::lock_guard guard(g_gateLock);
        const std::int64_t now = NowMs();
        wait = MbGateReserve(&g_gate, now);
        remaining = g_gate.blockedUntilMs - now;
    }
    if (wait < 0) {
        // Rounded up so that the caller is not told to come back too early: 2500 ms left gives 3
        // seconds, 1 ms gives 1.
        const auto seconds = static_cast<std::uint32_t>((remaining + 999) / 1000);
        result->code = kMbBusy;
        result->retryAfterSeconds = seconds;
        result->message =
            FormatProgramMessage(kMsgMbHeldOff, ServerName(s).c_str(), Seconds(seconds).c_str());
        return false;
    }
    if (wait > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    return true;
}

void HoldOffAfterBusy(std::uint32_t seconds) {
    std::lock_guard guard(g_gateLock);
    const std::int64_t until = NowMs() + static_cast<std::int64_t>(seconds) * 1000;
    // A hold is only ever lengthened: a shorter wait from a second 503 does not cut short one
    // already in force.
    if (until > g_gate.blockedUntilMs) {
        g_gate.blockedUntilMs = until;
    }
}

// One GET. False with result filled when no complete reply arrived.
bool Fetch(const MbSettings& s, const std::string& url, MbHttpReply* reply,
           MbLookupResult* result) {
    MbHttpRequest request;
    request.url = url;
    request.accept = "application/json";
    request.maxRedirects = kMaxRedirects;
    request.connectTimeoutMs = s.connectTimeoutMs;
    request.timeoutMs = s.timeoutMs;
    request.maxBytes = s.maxReplyBytes;
    std::string error;
    // True means that a reply with some status arrived, so the caller still has to look at
    // reply->status.
    switch (MbHttpGet(request, reply, &error)) {
        case kMbHttpOk:
            return true;
        case kMbHttpTooLarge:
            result->code = kMbFailed;
            result->message = FormatProgramMessage(kMsgMbReplyTooLarge, ServerName(s).c_str(),
                                                   MbSizeText(s.maxReplyBytes).c_str());
            return false;
        default:
            result->code = kMbFailed;
            result->message = FormatProgramMessage(kMsgMbWhy, ServerName(s).c_str(), error.c_str());
            return false;
    }
}

// Reads a reply body into result. False (result says why) when it is no disc reply.
bool Read(const MbSettings& s, const std::string& discId, const std::string& body, bool kept,
          MbLookupResult* result) {
    // kept only selects the wording of the failure. Releases are gathered in a local list, so
    // result gets them only after the whole body was read.
    std::string why;
    std::vector<MbRelease> releases;
    if (MbReadDiscReply(body, discId, &releases, &why) != kMbReplyOk) {
        result->code = kMbFailed;
        result->message = FormatProgramMessage(kept ? kMsgMbKeptNoDiscReply : kMsgMbNoDiscReply,
                                               ServerName(s).c_str(), why.c_str());
        return false;
    }
    // A well-formed reply without releases is an answer, not a failure, hence true; the caller
    // must look at code to tell it from a find.
    if (releases.empty()) {
        result->code = kMbNotFound;
        result->message =
            FormatProgramMessage(kMsgMbNoRelease, ServerName(s).c_str(), discId.c_str());
        return true;
    }
    result->code = kMbFound;
    result->message.clear();
    result->releases = std::move(releases);
    return true;
}

}  // namespace

MbSettings MbReadSettings(HINI hini) {
    // The time-outs, the reply cap and cacheOnly are not read from the profile and keep their
    // defaults.
    MbSettings s;
    s.server = ReadTextSetting(hini, SettingId::MusicBrainzServer, kServerRoom);
    s.use = ReadIntSetting(hini, SettingId::MusicBrainzUse) != 0;
    s.cacheDirectory = ReadTextSetting(hini, SettingId::CddbDirectory, kDirectoryRoom);
    return s;
}

std::string MbDiscUrl(const std::string& server, const std::string& discId) {
    return MbTrimmedAddress(server) + "/ws/2/discid/" + discId +
           "?inc=recordings+artist-credits+labels&fmt=json";
}

std::string MbUserAgent() {
    return std::string("Quillet/") + QUILLET_VERSION + " ( " + QUILLET_CONTACT + " )";
}

// Takes no lock itself; a caller sharing the gate must hold one. On a fresh gate, calls at 5000,
// 5200 and 5300 get the slots 5000, 6000 and 7000, so they wait 0, 800 and 1700 ms. A refused call
// leaves nextMs alone.
std::int64_t MbGateReserve(MbRequestGate* gate, std::int64_t nowMs) {
    if (nowMs < gate->blockedUntilMs) {
        return -1;
    }
    const std::int64_t slot = std::max(nowMs, gate->nextMs);
    gate->nextMs = slot + kRequestSpacingMs;
    return slot - nowMs;
}

void MbResetRequestGate() {
    std::lock_guard guard(g_gateLock);
    g_gate = MbRequestGate();
}

// The cheap refusals come first, then the cache, then the network, so that a request slot is spent
// only when nothing nearer can answer. The return value is also in result->code. The calling
// thread may sleep for its slot and then blocks for the request.
int MbLookupDisc(const MbSettings& settings, const std::string& discId, MbLookupResult* result) {
    *result = MbLookupResult();
    if (!settings.use) {
        result->code = kMbSwitchedOff;
        result->message = ProgramMessage(kMsgMbSwitchedOff);
        return result->code;
    }
    if (!MbValidDiscId(discId)) {
        result->code = kMbFailed;
        result->message = FormatProgramMessage(kMsgMbBadDiscId, discId.c_str());
        return result->code;
    }

    std::string cacheTrouble;
    std::string cached;
    const int cacheRead =
        MbReadCachedReply(settings.cacheDirectory, discId, settings.maxReplyBytes, &cached);
    if (cacheRead == 0) {
        // Read into a result of its own: when the kept reply proves unreadable, its message moves
        // to cacheTrouble and *result stays clean for the request that follows.
        MbLookupResult fromCache;
        if (Read(settings, discId, cached, true, &fromCache)) {
            fromCache.fromCache = true;
            *result = std::move(fromCache);
            return result->code;
        }
        cacheTrouble = MbCacheFileName(settings.cacheDirectory, discId) + ": " + fromCache.message;
    } else if (cacheRead != ENOENT) {
        // A file that is simply absent (ENOENT) is the usual miss and is not reported; other
        // errors are kept for the message.
        cacheTrouble =
            MbCacheFileName(settings.cacheDirectory, discId) + ": " + std::strerror(cacheRead);
    }
    if (settings.cacheOnly) {
        result->code = kMbNotFound;
        result->message = FormatProgramMessage(kMsgMbNothingKept, discId.c_str());
        if (!cacheTrouble.empty()) {
            result->message = FormatProgramMessage(kMsgMbWithTrouble, result->message.c_str(),
                                                   cacheTrouble.c_str());
        }
        return result->code;
    }
    // The kept reply's trouble goes with any failure of the request that replaces it.
    auto failed = [&](MbLookupResult* r) {
        if (!cacheTrouble.empty()) {
            r->message = FormatProgramMessage(kMsgMbWithKeptTrouble, r->message.c_str(),
                                              cacheTrouble.c_str());
        }
        return r->code;
    };

    std::string why;
    // Comes before AwaitSlot, so an unusable address neither waits nor uses up a slot.
    if (!MbHttpAddressUsable(settings.server, &why)) {
        result->code = kMbFailed;
        result->message =
            FormatProgramMessage(kMsgMbWhy, ServerName(settings).c_str(), why.c_str());
        return failed(result);
    }
    if (!AwaitSlot(settings, result)) {
        return failed(result);
    }
    MbHttpReply reply;
    if (!Fetch(settings, MbDiscUrl(settings.server, discId), &reply, result)) {
        return failed(result);
    }
    switch (reply.status) {
        case 200:
            break;
        case 404:
            result->code = kMbNotFound;
            result->message = FormatProgramMessage(kMsgMbUnknownDisc, ServerName(settings).c_str(),
                                                   discId.c_str());
            return failed(result);
        case 503: {
            // Without a usable Retry-After the hold is one second, and the message then names no
            // wait. The hold applies to the whole process: later lookups that need the network get
            // kMbBusy from AwaitSlot until it ends.
            const std::uint32_t wait = reply.retryAfterSeconds > 0 ? reply.retryAfterSeconds : 1;
            HoldOffAfterBusy(wait);
            result->code = kMbBusy;
            result->retryAfterSeconds = wait;
            result->message =
                reply.retryAfterSeconds > 0
                    ? FormatProgramMessage(kMsgMbBusyWait, ServerName(settings).c_str(),
                                           Seconds(wait).c_str())
                    : FormatProgramMessage(kMsgMbBusy, ServerName(settings).c_str());
            return failed(result);
        }
        default:
            result->code = kMbFailed;
            result->message = FormatProgramMessage(kMsgMbHttpStatus, ServerName(settings).c_str(),
                                                   static_cast<int>(reply.status));
            return failed(result);
    }
    if (!Read(settings, discId, reply.body, false, result)) {
        return failed(result);
    }
    // Only a find is kept. A disc without a release is asked for again next time, so one added to
    // the service later will be seen.
    if (result->code == kMbFound && !settings.cacheDirectory.empty()) {
        // A reply that cannot be kept is still the answer; the next lookup asks again.
        result->note =
            MbKeepFile(settings.cacheDirectory, MbCacheFileName(settings.cacheDirectory, discId),
                       reply.body.data(), reply.body.size(), kMsgMbNotKept);
    }
    return result->code;
}
