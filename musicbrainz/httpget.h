// One GET through libcurl for the web services this folder asks (the MusicBrainz web service and
// the Cover Art Archive): HTTP or HTTPS only, redirects followed to HTTP or HTTPS, time-outs, a
// cap on the body that ends the transfer as soon as it is passed, the program's User-Agent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct MbHttpRequest {
    std::string url;
    std::string accept;  // the Accept header's value; empty: none sent
    long maxRedirects = 3;
    std::int32_t connectTimeoutMs = 10000;
    std::int32_t timeoutMs = 30000;  // the whole request
    std::size_t maxBytes = 0;        // the body's cap
};

struct MbHttpReply {
    long status = 0;
    std::string body;
    std::string contentType;              // as the last response named it; empty when it did not
    std::uint32_t retryAfterSeconds = 0;  // a Retry-After header, at most a day
};

// Result codes.
inline constexpr int kMbHttpOk = 0;        // a whole reply with some status arrived
inline constexpr int kMbHttpTooLarge = 1;  // the body (announced or sent) passed maxBytes
inline constexpr int kMbHttpFailed = 2;    // no reply: *error says why (libcurl's text)

int MbHttpGet(const MbHttpRequest& request, MbHttpReply* reply, std::string* error);

// "4 MiB" for whole mebibytes, else "N bytes".
std::string MbSizeText(std::size_t bytes);

// The address without its trailing slashes.
std::string MbTrimmedAddress(std::string server);
// Only an http:// or https:// address with a host, no query and no blank is asked; false with
// *why otherwise.
bool MbHttpAddressUsable(const std::string& server, std::string* why);
