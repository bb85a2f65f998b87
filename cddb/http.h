// HTTP/1.1 client for CDDB over HTTP: one connection to the web server or to a proxy, kept for
// every request of a lookup. It never follows redirections, authenticates or retries; statuses
// other than success are reported to the status line and left to the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cddb/net.h"

inline constexpr const char* kHttpUserAgent = "Quillet/2.00";

// Connection modes of HttpGet / HttpSendRequest; any other mode sends no Connection header.
inline constexpr std::int32_t kHttpKeepAlive = 0;
inline constexpr std::int32_t kHttpClose = 1;

// Longest status or header line read at once (without the terminator).
inline constexpr std::int32_t kHttpLineMax = 511;

struct HttpConn {
    NetConn connection;     // to the web server or to the proxy
    std::string host;       // the web server's host from the server URL
    std::int32_t port = 0;  // the web server's port, 80 when the URL names none
    std::int32_t useProxy = 0;
    // Bytes left in the current chunk or body; -1: a chunk size line is due (chunked) or the
    // body runs until the server closes; 0: the body is complete.
    std::int32_t bodyRemaining = 0;
    std::int32_t httpMajor = 0;
    std::int32_t httpMinor = 0;
    std::int32_t status = 0;
    std::uint8_t connectionClose = 0;
    std::uint8_t chunked = 0;
    std::optional<std::string> proxyChallenge;  // last Proxy-Authenticate
    std::optional<std::string> challenge;       // last WWW-Authenticate
    std::optional<std::string> location;        // last Location
    std::int32_t contentLength = 0;
    // Where the connection goes (the proxy or the server), to reconnect when the peer has
    // dropped a kept-alive connection between requests.
    std::string peerHost;
    std::int32_t peerPort = 0;
    std::int32_t requests = 0;  // requests sent on the current connection
};

// Parses the URLs ("http://host[:port][/...]") and connects to the proxy when one is given,
// else to the server. The connected flag; 0 also for an invalid URL. proxyUrl may be null.
std::int32_t HttpOpen(HttpConn* conn, const char* serverUrl, const char* proxyUrl);
// Sends GET for path (absolute URI through a proxy), reads the status line and headers, skips
// 1xx responses and reports unsuccessful statuses. A connection the peer has closed since the
// last response is opened again first; a kept-alive connection that ends without any answer is
// opened again and the request sent once more. The status, or -1 when the request was not
// sent or no status line arrived.
std::int32_t HttpGet(HttpConn* conn, std::int32_t connectionMode, const char* path);
// 1 sent, 0 a send failed or a field would break the request. host and userAgent may be null.
std::int32_t HttpSendRequest(HttpConn* conn, const char* method, const char* uri,
                             std::int32_t connectionMode, const char* host, const char* userAgent);
// Reads header lines up to the empty line. 1 when they fixed how the body ends (chunked, a
// length, or close), 0 otherwise, -1 when the block could not be read or never ended.
std::int32_t HttpParseHeaders(HttpConn* conn);
// Bytes of body read (> 0), 0 at the end of the body, -1 on error.
std::int32_t HttpReadBody(HttpConn* conn, char* buffer, std::int32_t size);
// The next body line with its line feed and a terminator (empty at the end of the body), or
// null when the last read failed. *length, when given, receives the number of bytes read.
char* HttpReadLine(HttpConn* conn, char* buffer, std::int32_t size, std::int32_t* length = nullptr);

// In place: strips leading and trailing blanks, tabs and line feeds (not carriage returns), then
// one pair of enclosing double quotes.
void TrimValue(char* text);
