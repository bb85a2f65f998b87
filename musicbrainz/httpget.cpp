#include "musicbrainz/httpget.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "musicbrainz/lookup.h"
#include "resources/texts.h"
#include "services/textstore.h"

namespace {

// A Retry-After beyond a day is taken as a day.
constexpr std::uint32_t kMaxRetryAfterSeconds = 24 * 3600;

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
        *why = ProgramMessage(kMsgNotHttpAddress);
        return false;
    }
    if (rest >= server.size() || server[rest] == '/' || server[rest] == ':' ||
        server.find_first_of("?#", rest) != std::string::npos) {
        *why = ProgramMessage(kMsgAddressNoHost);
        return false;
    }
    for (char c : server) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
            *why = ProgramMessage(kMsgAddressBlank);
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
    InitCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        *error = ProgramMessage(kMsgHttpNoRequest);
        return kMbHttpFailed;
    }
    const std::string agent = MbUserAgent();
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (!request.accept.empty()) {
        headers.reset(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
    }
    Body body;
    body.limit = request.maxBytes;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.maxRedirects);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    if (headers) {
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, TakeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply->status);
    if (body.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        return kMbHttpTooLarge;
    }
    if (rc != CURLE_OK) {
        *error =
            errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(rc));
        return kMbHttpFailed;
    }
    curl_off_t retryAfter = 0;
    if (curl_easy_getinfo(c, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0) {
        reply->retryAfterSeconds =
            static_cast<std::uint32_t>(std::min<curl_off_t>(retryAfter, kMaxRetryAfterSeconds));
    }
    char* type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
        reply->contentType = type;
    }
    reply->body = std::move(body.bytes);
    return kMbHttpOk;
}
