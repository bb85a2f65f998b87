#include "musicbrainz/httpget.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "musicbrainz/lookup.h"
#include "resources/texts.h"
#include "services/curlapi.h"
#include "services/textstore.h"

namespace {

// A Retry-After beyond a day is taken as a day.
constexpr std::uint32_t kMaxRetryAfterSeconds = 24 * 3600;

struct SlistDeleter {
    const CurlApi* api = nullptr;
    void operator()(curl_slist* list) const { api->slistFreeAll(list); }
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
    const CurlApi* api = LoadCurl(error);
    if (api == nullptr) {
        return kMbHttpFailed;
    }
    CurlEasy curl(api->easyInit(), CurlEasyDeleter{api});
    if (!curl) {
        *error = ProgramMessage(kMsgHttpNoRequest);
        return kMbHttpFailed;
    }
    const std::string agent = MbUserAgent();
    std::unique_ptr<curl_slist, SlistDeleter> headers(nullptr, SlistDeleter{api});
    if (!request.accept.empty()) {
        headers.reset(api->slistAppend(nullptr, ("Accept: " + request.accept).c_str()));
    }
    Body body;
    body.limit = request.maxBytes;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    api->easySetopt(c, CURLOPT_URL, request.url.c_str());
    api->easySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api->easySetopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api->easySetopt(c, CURLOPT_MAXREDIRS, request.maxRedirects);
    api->easySetopt(c, CURLOPT_USERAGENT, agent.c_str());
    if (headers) {
        api->easySetopt(c, CURLOPT_HTTPHEADER, headers.get());
    }
    api->easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    api->easySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
    api->easySetopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
    api->easySetopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
    api->easySetopt(c, CURLOPT_ACCEPT_ENCODING, "");
    api->easySetopt(c, CURLOPT_WRITEFUNCTION, TakeBody);
    api->easySetopt(c, CURLOPT_WRITEDATA, &body);
    api->easySetopt(c, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode rc = api->easyPerform(c);
    api->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &reply->status);
    if (body.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        return kMbHttpTooLarge;
    }
    if (rc != CURLE_OK) {
        *error = errorText[0] != '\0' ? std::string(errorText) : std::string(api->easyStrerror(rc));
        return kMbHttpFailed;
    }
    curl_off_t retryAfter = 0;
    if (api->easyGetinfo(c, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0) {
        reply->retryAfterSeconds =
            static_cast<std::uint32_t>(std::min<curl_off_t>(retryAfter, kMaxRetryAfterSeconds));
    }
    char* type = nullptr;
    if (api->easyGetinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
        reply->contentType = type;
    }
    reply->body = std::move(body.bytes);
    return kMbHttpOk;
}
