// The lookup of a disc's file over HTTP with libcurl: one GET, bounded in time and size, whose
// every way of failing ends as a result with its reason, never as an empty list of entries.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "accuraterip/accuraterip.h"
#include "resources/texts.h"
#include "services/curlapi.h"
#include "services/textstore.h"
#include "settings/keys.h"

#ifndef QUILLET_VERSION
#error "QUILLET_VERSION must be defined by the build"
#endif

namespace {

// Longest text setting the lookup reads (with the terminator).
constexpr std::uint32_t kSettingRoom = 1024;
constexpr long kMaxRedirections = 5;

struct UrlDeleter {
    const CurlApi* api = nullptr;
    void operator()(CURLU* url) const { api->urlCleanup(url); }
};
struct TextDeleter {
    const CurlApi* api = nullptr;
    void operator()(char* text) const { api->free(text); }
};

// Host and port of a URL, for the texts; false when it is no URL libcurl can use.
struct Peer {
    std::string host;
    std::string port;
};

bool PeerOf(const CurlApi* api, const std::string& url, Peer* peer) {
    std::unique_ptr<CURLU, UrlDeleter> parts(api->url(), UrlDeleter{api});
    if (!parts || api->urlSet(parts.get(), CURLUPART_URL, url.c_str(),
                              CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return false;
    }
    char* host = nullptr;
    char* port = nullptr;
    if (api->urlGet(parts.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        return false;
    }
    std::unique_ptr<char, TextDeleter> hostText(host, TextDeleter{api});
    if (api->urlGet(parts.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK) {
        return false;
    }
    std::unique_ptr<char, TextDeleter> portText(port, TextDeleter{api});
    peer->host = host;
    peer->port = port;
    return true;
}

MessageText Where(const Peer& peer) {
    return Wording(kMsgArWhere, {Literal(peer.host), Literal(peer.port)});
}

// A place, and the proxy the request went through when there is one.
MessageText Via(MessageText place, const Peer* proxy) {
    if (proxy == nullptr)
        return place;
    return Wording(kMsgArThroughProxy, {std::move(place), Where(*proxy)});
}

std::string ErrnoText(long error) {
    char buffer[128];
    // The GNU strerror_r: thread-safe, answers a text for every number.
    return strerror_r(static_cast<int>(error), buffer, sizeof buffer);
}

MessageText Seconds(std::int32_t ms) {
    if (ms % 1000 == 0) {
        return Wording(kMsgArSeconds, {Literal(std::to_string(ms / 1000))});
    }
    return Wording(kMsgArMilliseconds, {Literal(std::to_string(ms))});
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

ArLookup NotChecked(ArLookup lookup, MessageText reason) {
    lookup.status = ArStatus::NotChecked;
    lookup.reason = std::move(reason);
    return lookup;
}

// The reason a transfer failed, naming the server, or the proxy when that is where it failed.
MessageText FailureText(const CurlApi* api, CURLcode code, long osError, const Body& body,
                        std::int32_t timeoutMs, const Peer& server, const Peer* proxy,
                        const char* detail) {
    const MessageText at = Via(Where(server), proxy);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return Wording(kMsgArHostNotFound, {Via(Literal(server.host), proxy)});
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Wording(kMsgArProxyNotFound,
                           {Literal(proxy != nullptr ? proxy->host : std::string())});
        case CURLE_COULDNT_CONNECT: {
            MessageText why =
                osError != 0 ? Literal(ErrnoText(osError)) : Wording(kMsgArCouldNotConnect);
            if (proxy != nullptr) {
                return Wording(kMsgArWhyAtProxy, {std::move(why), Where(*proxy)});
            }
            return Wording(kMsgArWhyAt, {std::move(why), Where(server)});
        }
        case CURLE_OPERATION_TIMEDOUT:
            return Wording(kMsgArNoWholeReply, {Seconds(timeoutMs), at});
        case CURLE_FILESIZE_EXCEEDED:
            return Wording(kMsgArReplyTooLong, {at});
        case CURLE_WRITE_ERROR:
            if (body.tooLong) {
                return Wording(kMsgArReplyTooLong, {at});
            }
            break;
        case CURLE_PARTIAL_FILE:
            return Wording(kMsgArReplyCut, {at});
        case CURLE_GOT_NOTHING:
            return Wording(kMsgArNoReply, {at});
        default:
            break;
    }
    // libcurl's own words stand as they are.
    std::string text = detail != nullptr && detail[0] != '\0' ? detail : api->easyStrerror(code);
    return Wording(kMsgArWhyAt, {Literal(std::move(text)), at});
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
        return NotChecked(std::move(lookup), Wording(kMsgArTurnedOff));
    }
    if (disc.audioTracks.empty()) {
        return NotChecked(std::move(lookup), Wording(kMsgArNoAudioTrack));
    }
    if (settings.server.empty()) {
        return NotChecked(std::move(lookup), Wording(kMsgArNoServer));
    }
    std::string unloaded;
    const CurlApi* api = LoadCurl(&unloaded);
    if (api == nullptr) {
        return NotChecked(std::move(lookup), Literal(unloaded));  // loaded once, in English
    }
    lookup.url = ArUrl(settings.server, disc);
    Peer server;
    if (!PeerOf(api, lookup.url, &server)) {
        return NotChecked(std::move(lookup),
                          Wording(kMsgArNotWebAddress, {Literal(settings.server)}));
    }
    const bool useProxy = settings.useProxy != 0;
    Peer proxy;
    std::string proxyUrl;
    if (useProxy) {
        if (settings.proxyServer.empty()) {
            return NotChecked(std::move(lookup), Wording(kMsgArProxyEmpty));
        }
        if (settings.proxyPort < 1 || settings.proxyPort > 65535) {
            return NotChecked(
                std::move(lookup),
                Wording(kMsgArProxyPort, {Literal(std::to_string(settings.proxyPort))}));
        }
        proxyUrl = "http://" + settings.proxyServer + ":" + std::to_string(settings.proxyPort);
        if (!PeerOf(api, proxyUrl, &proxy)) {
            return NotChecked(std::move(lookup),
                              Wording(kMsgArNotProxyAddress, {Literal(settings.proxyServer)}));
        }
    }
    CurlEasy easy(api->easyInit(), CurlEasyDeleter{api});
    if (!easy) {
        return NotChecked(std::move(lookup), Wording(kMsgArNoCurl));
    }
    // The whole lookup is bounded, however the record was filled.
    const std::int32_t timeoutMs = settings.timeoutMs > 0 && settings.timeoutMs < kArTimeoutMs
                                       ? settings.timeoutMs
                                       : kArTimeoutMs;
    Body body;
    char detail[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    api->easySetopt(h, CURLOPT_URL, lookup.url.c_str());
    api->easySetopt(h, CURLOPT_ERRORBUFFER, detail);
    api->easySetopt(h, CURLOPT_NOSIGNAL, 1L);
    api->easySetopt(h, CURLOPT_USERAGENT, "Quillet/" QUILLET_VERSION);
    api->easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easySetopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api->easySetopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    api->easySetopt(h, CURLOPT_MAXREDIRS, kMaxRedirections);
    api->easySetopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    api->easySetopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
    api->easySetopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kArReplyLimit));
    api->easySetopt(h, CURLOPT_WRITEFUNCTION, Collect);
    api->easySetopt(h, CURLOPT_WRITEDATA, &body);
    // The proxy is the CDDB page's or none: an empty text also keeps libcurl from taking one
    // from the environment, and an empty exception list sends every host through it.
    api->easySetopt(h, CURLOPT_PROXY, useProxy ? proxyUrl.c_str() : "");
    if (useProxy) {
        api->easySetopt(h, CURLOPT_NOPROXY, "");
    }
    const CURLcode code = api->easyPerform(h);
    if (code != CURLE_OK) {
        long osError = 0;
        api->easyGetinfo(h, CURLINFO_OS_ERRNO, &osError);
        return NotChecked(std::move(lookup),
                          FailureText(api, code, osError, body, timeoutMs, server,
                                      useProxy ? &proxy : nullptr, detail));
    }
    long status = 0;
    api->easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status == 404) {
        lookup.status = ArStatus::NotInDatabase;
        return lookup;
    }
    if (status != 200) {
        return NotChecked(
            std::move(lookup),
            Wording(kMsgArHttpStatus, {Literal(std::to_string(status)),
                                       Via(Where(server), useProxy ? &proxy : nullptr)}));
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
            lookup.reason = Wording(kMsgArNoEntry);
            break;
        case ArReply::NotEntries:
            lookup.status = ArStatus::NotInDatabase;
            lookup.reason =
                Wording(kMsgArNotEntries, {Via(Where(server), useProxy ? &proxy : nullptr)});
            break;
    }
    return lookup;
}

std::string ArLookupWords(const ArLookup& lookup, TextReader reader) {
    switch (lookup.status) {
        case ArStatus::Found: {
            const std::size_t n = lookup.entries.size();
            if (n == 1)
                return FormatMessageFor(reader, kMsgArFoundOne);
            return FormatMessageFor(reader, kMsgArFound, std::to_string(n).c_str());
        }
        case ArStatus::NotInDatabase:
            if (lookup.reason.empty()) {
                return FormatMessageFor(reader, kMsgArNotInDatabase);
            }
            return FormatMessageFor(reader, kMsgArNotInDatabaseWhy,
                                    Worded(reader, lookup.reason).c_str());
        case ArStatus::NotChecked:
            break;
    }
    return FormatMessageFor(reader, kMsgArNotChecked, Worded(reader, lookup.reason).c_str());
}

std::string ArLookupText(const ArLookup& lookup, TextReader reader) {
    return FormatMessageFor(reader, kMsgArLine, ArLookupWords(lookup, reader).c_str());
}
