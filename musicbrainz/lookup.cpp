// The lookup: cache, request gate, one GET through libcurl, the reply's status and body.
#include "musicbrainz/lookup.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "musicbrainz/cache.h"
#include "musicbrainz/discid.h"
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
constexpr std::int64_t kRequestSpacingMs = 1000;
// A Retry-After beyond a day is taken as a day.
constexpr std::uint32_t kMaxRetryAfterSeconds = 24 * 3600;
constexpr long kMaxRedirects = 3;

std::mutex g_gateLock;
MbRequestGate g_gate;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Body {
    std::string bytes;
    std::size_t limit = 0;
    bool tooLarge = false;
};

std::size_t TakeBody(char* data, std::size_t size, std::size_t count, void* user) {
    Body* body = static_cast<Body*>(user);
    const std::size_t n = size * count;
    if (body->bytes.size() + n > body->limit) {
        body->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    body->bytes.append(data, n);
    return n;
}

std::string Trimmed(std::string server) {
    while (!server.empty() && server.back() == '/') {
        server.pop_back();
    }
    return server;
}

// "MusicBrainz server https://musicbrainz.org": how every message names where it went.
std::string ServerName(const MbSettings& s) {
    return "MusicBrainz server " + Trimmed(s.server);
}

std::string Megabytes(std::size_t bytes) {
    if (bytes % (1u << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

std::string Seconds(std::uint32_t n) {
    return std::to_string(n) + (n == 1 ? " second" : " seconds");
}

// Only an http:// or https:// address with a host is asked.
bool AddressUsable(const std::string& server, std::string* why) {
    std::string lower;
    for (char c : server) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::size_t rest = 0;
    if (lower.rfind("http://", 0) == 0) {
        rest = 7;
    } else if (lower.rfind("https://", 0) == 0) {
        rest = 8;
    } else {
        *why = "the address is not an http:// or https:// address";
        return false;
    }
    if (rest >= server.size() || server[rest] == '/' || server[rest] == ':' ||
        server.find_first_of("?#", rest) != std::string::npos) {
        *why = "the address names no host, or has a query";
        return false;
    }
    for (char c : server) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
            *why = "the address holds a blank or a control character";
            return false;
        }
    }
    return true;
}

// Waits for the request's slot. False (nothing sent) while a server's Retry-After holds.
bool AwaitSlot(const MbSettings& s, MbLookupResult* result) {
    std::int64_t wait = 0;
    std::int64_t remaining = 0;
    {
        std::lock_guard guard(g_gateLock);
        const std::int64_t now = NowMs();
        wait = MbGateReserve(&g_gate, now);
        remaining = g_gate.blockedUntilMs - now;
    }
    if (wait < 0) {
        const auto seconds = static_cast<std::uint32_t>((remaining + 999) / 1000);
        result->code = kMbBusy;
        result->retryAfterSeconds = seconds;
        result->message = ServerName(s) + " asked for no request before " + Seconds(seconds) +
                          " from now have passed (503 Service Unavailable); try again then";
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
    if (until > g_gate.blockedUntilMs) {
        g_gate.blockedUntilMs = until;
    }
}

struct HttpReply {
    long status = 0;
    std::string body;
    std::uint32_t retryAfterSeconds = 0;
};

// One GET. False with result filled when no complete reply arrived.
bool Fetch(const MbSettings& s, const std::string& url, HttpReply* reply, MbLookupResult* result) {
    InitCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        result->code = kMbFailed;
        result->message = ServerName(s) + ": the HTTP library could not start a request";
        return false;
    }
    const std::string agent = MbUserAgent();
    std::unique_ptr<curl_slist, SlistDeleter> headers(
        curl_slist_append(nullptr, "Accept: application/json"));
    Body body;
    body.limit = s.maxReplyBytes;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(s.timeoutMs));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.maxReplyBytes));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, TakeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply->status);
    if (body.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        result->code = kMbFailed;
        result->message = ServerName(s) + ": the reply is larger than " +
                          Megabytes(s.maxReplyBytes) + ", which no disc reply is; it was refused";
        return false;
    }
    if (rc != CURLE_OK) {
        result->code = kMbFailed;
        result->message =
            ServerName(s) + ": " +
            (errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(rc)));
        return false;
    }
    curl_off_t retryAfter = 0;
    if (curl_easy_getinfo(c, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0) {
        reply->retryAfterSeconds =
            static_cast<std::uint32_t>(std::min<curl_off_t>(retryAfter, kMaxRetryAfterSeconds));
    }
    reply->body = std::move(body.bytes);
    return true;
}

// Reads a reply body into result. False (result says why) when it is no disc reply.
bool Read(const MbSettings& s, const std::string& discId, const std::string& body, const char* from,
          MbLookupResult* result) {
    std::string why;
    std::vector<MbRelease> releases;
    if (MbReadDiscReply(body, discId, &releases, &why) != kMbReplyOk) {
        result->code = kMbFailed;
        result->message = ServerName(s) + ": " + from + " is no disc reply: " + why;
        return false;
    }
    if (releases.empty()) {
        result->code = kMbNotFound;
        result->message = ServerName(s) + " knows the disc " + discId + " but no release with it";
        return true;
    }
    result->code = kMbFound;
    result->message.clear();
    result->releases = std::move(releases);
    return true;
}

}  // namespace

MbSettings MbReadSettings(HINI hini) {
    MbSettings s;
    s.server = ReadTextSetting(hini, SettingId::MusicBrainzServer, kServerRoom);
    s.use = ReadIntSetting(hini, SettingId::MusicBrainzUse) != 0;
    s.cacheDirectory = ReadTextSetting(hini, SettingId::CddbDirectory, kDirectoryRoom);
    return s;
}

std::string MbDiscUrl(const std::string& server, const std::string& discId) {
    return Trimmed(server) + "/ws/2/discid/" + discId +
           "?inc=recordings+artist-credits+labels&fmt=json";
}

std::string MbUserAgent() {
    return std::string("Quillet/") + QUILLET_VERSION + " ( " + QUILLET_CONTACT + " )";
}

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

int MbLookupDisc(const MbSettings& settings, const std::string& discId, MbLookupResult* result) {
    *result = MbLookupResult();
    if (!settings.use) {
        result->code = kMbSwitchedOff;
        result->message = "MusicBrainz lookups are switched off (MusicBrainz Use is 0)";
        return result->code;
    }
    if (!MbValidDiscId(discId)) {
        result->code = kMbFailed;
        result->message = "'" + discId + "' is no MusicBrainz disc id";
        return result->code;
    }

    std::string cacheTrouble;
    std::string cached;
    const int cacheRead =
        MbReadCachedReply(settings.cacheDirectory, discId, settings.maxReplyBytes, &cached);
    if (cacheRead == 0) {
        MbLookupResult fromCache;
        if (Read(settings, discId, cached, "the kept reply", &fromCache)) {
            fromCache.fromCache = true;
            *result = std::move(fromCache);
            return result->code;
        }
        cacheTrouble = MbCacheFileName(settings.cacheDirectory, discId) + ": " + fromCache.message;
    } else if (cacheRead != ENOENT) {
        cacheTrouble =
            MbCacheFileName(settings.cacheDirectory, discId) + ": " + std::strerror(cacheRead);
    }
    // The kept reply's trouble goes with any failure of the request that replaces it.
    auto failed = [&](MbLookupResult* r) {
        if (!cacheTrouble.empty()) {
            r->message += " (the kept reply " + cacheTrouble + ")";
        }
        return r->code;
    };

    std::string why;
    if (!AddressUsable(settings.server, &why)) {
        result->code = kMbFailed;
        result->message = ServerName(settings) + ": " + why;
        return failed(result);
    }
    if (!AwaitSlot(settings, result)) {
        return failed(result);
    }
    HttpReply reply;
    if (!Fetch(settings, MbDiscUrl(settings.server, discId), &reply, result)) {
        return failed(result);
    }
    switch (reply.status) {
        case 200:
            break;
        case 404:
            result->code = kMbNotFound;
            result->message = ServerName(settings) + " knows no disc with the id " + discId;
            return failed(result);
        case 503: {
            const std::uint32_t wait = reply.retryAfterSeconds > 0 ? reply.retryAfterSeconds : 1;
            HoldOffAfterBusy(wait);
            result->code = kMbBusy;
            result->retryAfterSeconds = wait;
            result->message = ServerName(settings) + " is busy (503 Service Unavailable) and " +
                              (reply.retryAfterSeconds > 0 ? "asks to wait " + Seconds(wait)
                                                           : std::string("names no wait")) +
                              " before the next request";
            return failed(result);
        }
        default:
            result->code = kMbFailed;
            result->message =
                ServerName(settings) + " answered with HTTP status " + std::to_string(reply.status);
            return failed(result);
    }
    if (!Read(settings, discId, reply.body, "the reply", result)) {
        return failed(result);
    }
    if (result->code == kMbFound && !settings.cacheDirectory.empty()) {
        // A reply that cannot be kept is still the answer; the next lookup asks again.
        if (const int stored = MbStoreReply(settings.cacheDirectory, discId, reply.body);
            stored != 0) {
            result->note = "the reply could not be kept in " +
                           MbCacheFileName(settings.cacheDirectory, discId) + ": " +
                           std::strerror(stored);
        }
    }
    return result->code;
}
