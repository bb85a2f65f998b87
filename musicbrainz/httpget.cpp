/*
 * Sends one blocking GET through libcurl and sorts the outcome into a reply, a body past its cap,
 * or a failure with its text. MbHttpGet makes a new handle for each call, and TakeBody gathers the
 * body into a record on that call's stack, so calls share no request state here. The address
 * helpers do no network work; MbHttpGet does not call them, so a caller checks its base address
 * before building the URL.
 */
#include "musicbrainz/httpget.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "musicbrainz/lookup.h"
#include "services/weblibrary.h"

namespace {

// A Retry-After beyond a day is taken as a day.
constexpr std::uint32_t kMaxRetryAfterSeconds = 24 * 3600;

// Only made once the library is loaded.
struct CurlDeleter {
    const WebLibrary* web;
    void operator()(CURL* curl) const { web->easyCleanup(curl); }
};
struct SlistDeleter {
    const WebLibrary* web;
    void operator()(curl_slist* list) const { web->slistFreeAll(list); }
};

struct Body {
    std::string bytes;
    std::size_t limit = 0;
    bool tooLarge = false;
};

// libcurl may call this many times for one body. A count other than the one handed in makes it
// abort, and tooLarge tells that abort apart from other write errors. A body of exactly limit
// bytes passes.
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

}  // namespace

std::string MbTrimmedAddress(std::string server) {
    while (!server.empty() && server.back() == '/') {
        server.pop_back();
    }
    return server;
}

// Only an http:// or https:// address with a host is asked.
bool MbHttpAddressUsable(const std::string& server, std::string* why) {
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
        // The cast matters where char is signed: without it, bytes from 0x80 up would be negative
        // and count as blanks.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
            *why = "the address holds a blank or a control character";
            return false;
        }
    }
    return true;
}

std::string MbSizeText(std::size_t bytes) {
    if (bytes % (1u << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

int MbHttpGet(const MbHttpRequest& request, MbHttpReply* reply, std::string* error) {
    *reply = MbHttpReply();
    std::string why;
    const WebLibrary* web = LoadWebLibrary(&why);
    if (web == nullptr) {
        *error = "the HTTP library could not be loaded: " + why;
        return kMbHttpFailed;
    }
    std::unique_ptr<CURL, CurlDeleter> curl(web->easyInit(), CurlDeleter{web});
    if (!curl) {
        *error = "the HTTP library could not start a request";
        return kMbHttpFailed;
    }
    const std::string agent = MbUserAgent();
    // The list must outlive easyPerform, as libcurl keeps the pointer and does not copy the
    // entries.
    std::unique_ptr<curl_slist, SlistDeleter> headers(nullptr, SlistDeleter{web});
    if (!request.accept.empty()) {
        headers.reset(web->slistAppend(nullptr, ("Accept: " + request.accept).c_str()));
    }
    Body body;
    body.limit = request.maxBytes;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    const auto setopt = web->easySetopt;
    setopt(c, CURLOPT_URL, request.url.c_str());
    setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    setopt(c, CURLOPT_MAXREDIRS, request.maxRedirects);
    setopt(c, CURLOPT_USERAGENT, agent.c_str());
    if (headers) {
        setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }
    setopt(c, CURLOPT_NOSIGNAL, 1L);
    setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
    setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
    // Stops a body by its announced length; TakeBody catches one whose length was not announced.
    setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
    setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    setopt(c, CURLOPT_WRITEFUNCTION, TakeBody);
    setopt(c, CURLOPT_WRITEDATA, &body);
    setopt(c, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode rc = web->easyPerform(c);
    web->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &reply->status);
    // Tested before rc, since a transfer ended by TakeBody also comes back as an error. Past both
    // tests any status counts as a reply, 404 and 503 included.
    if (body.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        return kMbHttpTooLarge;
    }
    if (rc != CURLE_OK) {
        *error = errorText[0] != '\0' ? std::string(errorText) : std::string(web->easyStrerror(rc));
        return kMbHttpFailed;
    }
    curl_off_t retryAfter = 0;
    if (web->easyGetinfo(c, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0) {
        reply->retryAfterSeconds =
            static_cast<std::uint32_t>(std::min<curl_off_t>(retryAfter, kMaxRetryAfterSeconds));
    }
    char* type = nullptr;
    if (web->easyGetinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
        // type points into the handle's memory, so the text is copied before the handle is cleaned
        // up.
        reply->contentType = type;
    }
    reply->body = std::move(body.bytes);
    return kMbHttpOk;
}
