// The lookup of a disc's file over HTTP with libcurl: one GET, bounded in time and size, whose
// every way of failing ends as a result with its reason, never as an empty list of entries.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "accuraterip/accuraterip.h"
#include "services/weblibrary.h"
#include "settings/keys.h"

#ifndef QUILLET_VERSION
#error "QUILLET_VERSION must be defined by the build"
#endif

namespace {

// Longest text setting the lookup reads (with the terminator).
constexpr std::uint32_t kSettingRoom = 1024;
constexpr long kMaxRedirections = 5;

// Only made once the library is loaded.
struct EasyDeleter {
    const WebLibrary* web;
    void operator()(CURL* easy) const { web->easyCleanup(easy); }
};
struct UrlDeleter {
    const WebLibrary* web;
    void operator()(CURLU* url) const { web->urlCleanup(url); }
};
struct TextDeleter {
    const WebLibrary* web;
    void operator()(char* text) const { web->free(text); }
};

// Host and port of a URL, for the texts; false when it is no URL libcurl can use.
struct Peer {
    std::string host;
    std::string port;
};

bool PeerOf(const WebLibrary& web, const std::string& url, Peer* peer) {
    std::unique_ptr<CURLU, UrlDeleter> parts(web.url(), UrlDeleter{&web});
    if (!parts || web.urlSet(parts.get(), CURLUPART_URL, url.c_str(),
                             CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return false;
    }
    char* host = nullptr;
    char* port = nullptr;
    if (web.urlGet(parts.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        return false;
    }
    std::unique_ptr<char, TextDeleter> hostText(host, TextDeleter{&web});
    if (web.urlGet(parts.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK) {
        return false;
    }
    std::unique_ptr<char, TextDeleter> portText(port, TextDeleter{&web});
    peer->host = host;
    peer->port = port;
    return true;
}

std::string Where(const Peer& peer) {
    return peer.host + " port " + peer.port;
}

std::string ErrnoText(long error) {
    char buffer[128];
    // The GNU strerror_r: thread-safe, answers a text for every number.
    return strerror_r(static_cast<int>(error), buffer, sizeof buffer);
}

std::string Seconds(std::int32_t ms) {
    if (ms % 1000 == 0) {
        return std::to_string(ms / 1000) + " s";
    }
    return std::to_string(ms) + " ms";
}

struct Body {
    std::string bytes;
    bool tooLong = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t bytes = size * count;
    if (bytes > kArReplyLimit - body->bytes.size()) {
        body->tooLong = true;
        return 0;  // libcurl ends the transfer
    }
    body->bytes.append(data, bytes);
    return bytes;
}

ArLookup NotChecked(ArLookup lookup, std::string reason) {
    lookup.status = ArStatus::NotChecked;
    lookup.reason = std::move(reason);
    return lookup;
}

// The reason a transfer failed, naming the server, or the proxy when that is where it failed.
std::string FailureText(const WebLibrary& web, CURLcode code, long osError, const Body& body,
                        std::int32_t timeoutMs, const Peer& server, const Peer* proxy,
                        const char* detail) {
    const std::string via = proxy != nullptr ? " through the proxy " + Where(*proxy) : "";
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "Host not found: " + server.host + via;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "Proxy not found: " + (proxy != nullptr ? proxy->host : std::string());
        case CURLE_COULDNT_CONNECT: {
            const std::string why = osError != 0 ? ErrnoText(osError) : "Could not connect";
            if (proxy != nullptr) {
                return why + ": proxy " + Where(*proxy);
            }
            return why + ": " + Where(server);
        }
        case CURLE_OPERATION_TIMEDOUT:
            return "No whole reply within " + Seconds(timeoutMs) + ": " + Where(server) + via;
        case CURLE_FILESIZE_EXCEEDED:
            return "The reply is longer than 1 MiB: " + Where(server) + via;
        case CURLE_WRITE_ERROR:
            if (body.tooLong) {
                return "The reply is longer than 1 MiB: " + Where(server) + via;
            }
            break;
        case CURLE_PARTIAL_FILE:
            return "The reply was cut short: " + Where(server) + via;
        case CURLE_GOT_NOTHING:
            return "The connection closed without a reply: " + Where(server) + via;
        default:
            break;
    }
    std::string text = detail != nullptr && detail[0] != '\0' ? detail : web.easyStrerror(code);
    return text + ": " + Where(server) + via;
}

}  // namespace

ArSettings ReadArSettings(HINI hini) {
    ArSettings s;
    s.server = ReadTextSetting(hini, SettingId::AccurateRipServer, kSettingRoom);
    s.lookup = ReadIntSetting(hini, SettingId::AccurateRipLookup);
    s.useProxy = ReadIntSetting(hini, SettingId::CddbUseProxy);
    s.proxyServer = ReadTextSetting(hini, SettingId::CddbProxyServer, kSettingRoom);
    s.proxyPort = ReadIntSetting(hini, SettingId::CddbProxyPort);
    return s;
}

ArLookup LookUpAccurateRip(const ArSettings& settings, const ArDisc& disc) {
    ArLookup lookup;
    if (settings.lookup == 0) {
        return NotChecked(std::move(lookup), "turned off: AccurateRip Lookup is 0");
    }
    if (disc.audioTracks.empty()) {
        return NotChecked(std::move(lookup), "the disc has no audio track");
    }
    if (settings.server.empty()) {
        return NotChecked(std::move(lookup), "no server: AccurateRip Server is empty");
    }
    lookup.url = ArUrl(settings.server, disc);
    std::string why;
    const WebLibrary* web = LoadWebLibrary(&why);
    if (web == nullptr) {
        return NotChecked(std::move(lookup), "libcurl could not be set up: " + why);
    }
    Peer server;
    if (!PeerOf(*web, lookup.url, &server)) {
        return NotChecked(std::move(lookup), "not a web address: " + settings.server);
    }
    const bool useProxy = settings.useProxy != 0;
    Peer proxy;
    std::string proxyUrl;
    if (useProxy) {
        if (settings.proxyServer.empty()) {
            return NotChecked(std::move(lookup), "the proxy is on, but CDDB ProxyServer is empty");
        }
        if (settings.proxyPort < 1 || settings.proxyPort > 65535) {
            return NotChecked(std::move(lookup), "the proxy port " +
                                                     std::to_string(settings.proxyPort) +
                                                     " is not a port number (1 to 65535)");
        }
        proxyUrl = "http://" + settings.proxyServer + ":" + std::to_string(settings.proxyPort);
        if (!PeerOf(*web, proxyUrl, &proxy)) {
            return NotChecked(std::move(lookup), "not a proxy address: " + settings.proxyServer);
        }
    }
    std::unique_ptr<CURL, EasyDeleter> easy(web->easyInit(), EasyDeleter{web});
    if (!easy) {
        return NotChecked(std::move(lookup), "libcurl could not be set up");
    }
    // The whole lookup is bounded, however the record was filled.
    const std::int32_t timeoutMs = settings.timeoutMs > 0 && settings.timeoutMs < kArTimeoutMs
                                       ? settings.timeoutMs
                                       : kArTimeoutMs;
    Body body;
    char detail[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    const auto setopt = web->easySetopt;
    setopt(h, CURLOPT_URL, lookup.url.c_str());
    setopt(h, CURLOPT_ERRORBUFFER, detail);
    setopt(h, CURLOPT_NOSIGNAL, 1L);
    setopt(h, CURLOPT_USERAGENT, "Quillet/" QUILLET_VERSION);
    setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    setopt(h, CURLOPT_MAXREDIRS, kMaxRedirections);
    setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
    setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kArReplyLimit));
    setopt(h, CURLOPT_WRITEFUNCTION, Collect);
    setopt(h, CURLOPT_WRITEDATA, &body);
    // The proxy is the CDDB page's or none: an empty text also keeps libcurl from taking one
    // from the environment, and an empty exception list sends every host through it.
    setopt(h, CURLOPT_PROXY, useProxy ? proxyUrl.c_str() : "");
    if (useProxy) {
        setopt(h, CURLOPT_NOPROXY, "");
    }
    const CURLcode code = web->easyPerform(h);
    if (code != CURLE_OK) {
        long osError = 0;
        web->easyGetinfo(h, CURLINFO_OS_ERRNO, &osError);
        return NotChecked(std::move(lookup),
                          FailureText(*web, code, osError, body, timeoutMs, server,
                                      useProxy ? &proxy : nullptr, detail));
    }
    long status = 0;
    web->easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const std::string via = useProxy ? " through the proxy " + Where(proxy) : "";
    if (status == 404) {
        lookup.status = ArStatus::NotInDatabase;
        return lookup;
    }
    if (status != 200) {
        return NotChecked(std::move(lookup),
                          "HTTP status " + std::to_string(status) + ": " + Where(server) + via);
    }
    std::vector<ArEntry> entries;
    const ArReply reply = ParseArReply(reinterpret_cast<const std::uint8_t*>(body.bytes.data()),
                                       body.bytes.size(), disc, &entries);
    switch (reply) {
        case ArReply::Entries:
            lookup.status = ArStatus::Found;
            lookup.entries = std::move(entries);
            break;
        case ArReply::NoEntry:
            lookup.status = ArStatus::NotInDatabase;
            lookup.reason = "the reply holds no entry for this disc";
            break;
        case ArReply::NotEntries:
            lookup.status = ArStatus::NotInDatabase;
            lookup.reason = "the reply from " + Where(server) + " is not a list of entries";
            break;
    }
    return lookup;
}

std::string ArLookupText(const ArLookup& lookup) {
    switch (lookup.status) {
        case ArStatus::Found: {
            const std::size_t n = lookup.entries.size();
            return "AccurateRip: found (" + std::to_string(n) + (n == 1 ? " entry)" : " entries)");
        }
        case ArStatus::NotInDatabase:
            if (lookup.reason.empty()) {
                return "AccurateRip: not in the database";
            }
            return "AccurateRip: not in the database (" + lookup.reason + ")";
        case ArStatus::NotChecked:
            break;
    }
    return "AccurateRip: not checked (" + lookup.reason + ")";
}
