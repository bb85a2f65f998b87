/*
 * Sends GET requests over one connection and decodes the replies, with all state held in HttpConn.
 * HttpOpen must come first: it fixes the peer that later reconnects use. HttpGet then sends a
 * request and reads the status and headers, from which bodyRemaining is set; HttpReadBody,
 * directly or through HttpReadLine, uses that count to find the body's end. A body has to be read
 * to its end before the next HttpGet on a kept connection, since bytes left over would be read as
 * the next status line.
 */
#include "cddb/http.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "resources/texts.h"
#include "services/status.h"

namespace {

// A server may send any number of header lines or interim responses; past these limits the
// response is taken as broken rather than read for ever.
constexpr int kMaxHeaderLines = 200;
constexpr int kMaxInterimResponses = 20;
constexpr int kMaxBlankLinesBeforeStatus = 20;

struct UrlParts {
    std::string host;
    std::int32_t port = 80;
};

// "http://host[:port]/...": the host part runs to the first "/" and holds at most 511
// characters; an empty port reads as 0, a port number as far as its digits go.
bool ParseUrl(const char* url, UrlParts* out) {
    // sizeof counts the terminator, hence the minus 1: exactly the seven characters of the scheme
    // are compared, and case matters.
    static constexpr char kScheme[] = "http://";
    if (url == nullptr || std::strncmp(url, kScheme, sizeof kScheme - 1) != 0) {
        return false;
    }
    const char* p = url + sizeof kScheme - 1;
    std::size_t n = std::strcspn(p, "/");
    if (n > 511) {
        n = 511;
    }
    std::string hostPart(p, n);
    if (hostPart.empty()) {
        return false;
    }
    out->port = 80;
    std::size_t colon = hostPart.find(':');
    if (colon != std::string::npos) {
        long long port = 0;
        for (std::size_t i = colon + 1; i < hostPart.size(); ++i) {
            char c = hostPart[i];
            if (c < '0' || c > '9') {
                break;
            }
            port = port * 10 + (c - '0');
            if (port > INT32_MAX) {
                port = INT32_MAX;
            }
        }
        out->port = static_cast<std::int32_t>(port);
        hostPart.resize(colon);
    }
    out->host = hostPart;
    return !out->host.empty();
}

// Null counts as having no line break, so the optional host and user agent can be passed in
// unchecked.
bool HasLineBreak(const char* text) {
    return text != nullptr && std::strpbrk(text, "\r\n") != nullptr;
}

// An empty string is not a blank line: it stands for a closed connection, which callers test for
// separately.
bool IsBlankLine(const char* line) {
    return line[0] == '\r' || line[0] == '\n';
}

// Leading hexadecimal number of a chunk size line (extensions after it are ignored). False for
// a line without one or a size this client cannot hold.
bool ParseChunkSize(const char* line, std::int32_t* size) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    long long value = 0;
    int digits = 0;
    for (;; ++p) {
        int d;
        if (*p >= '0' && *p <= '9') {
            d = *p - '0';
        } else if (*p >= 'a' && *p <= 'f') {
            d = *p - 'a' + 10;
        } else if (*p >= 'A' && *p <= 'F') {
            d = *p - 'A' + 10;
        } else {
            break;
        }
        // For "1a;x" the value goes 1, then 1 * 16 + 10 = 26, and the ";" ends the number. The
        // limit is tested after each digit, so value cannot overflow, while leading zeros do no
        // harm.
        value = value * 16 + d;
        ++digits;
        if (value > INT32_MAX) {
            return false;
        }
    }
    // The digit count tells a real "0", which ends the body, from a line without a number.
    if (digits == 0) {
        return false;
    }
    *size = static_cast<std::int32_t>(value);
    return true;
}

// Content-Length value: digits only, within what this client can count.
enum class LengthValue { Valid, Invalid, TooLarge };
LengthValue ParseContentLength(const char* value, std::int32_t* length) {
    if (*value == '\0') {
        return LengthValue::Invalid;
    }
    long long n = 0;
    bool tooLarge = false;
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return LengthValue::Invalid;
        }
        // Once the number is too large the scan goes on without adding, so a later non-digit still
        // makes the value Invalid rather than TooLarge. 2147483647 is the largest length accepted.
        if (!tooLarge) {
            n = n * 10 + (*p - '0');
            tooLarge = n > INT32_MAX;
        }
    }
    if (tooLarge) {
        return LengthValue::TooLarge;
    }
    *length = static_cast<std::int32_t>(n);
    return LengthValue::Valid;
}

// Clears what the last response left, but not the peer, the connection or its request count. As
// connectionClose goes too, HttpGet has to look at it before it sends the next request.
void ResetResponse(HttpConn* conn) {
    conn->httpMajor = 0;
    conn->httpMinor = 0;
    conn->status = 0;
    conn->bodyRemaining = 0;
    conn->connectionClose = 0;
    conn->chunked = 0;
    conn->contentLength = 0;
    conn->proxyChallenge.reset();
    conn->challenge.reset();
    conn->location.reset();
}

// Reads the next line of the body's framing (a chunk size or the end of chunk data). Null when
// it could not be read whole.
char* ReadFramingLine(HttpConn* conn, char* line) {
    // The size is not passed in, so the caller's array must hold at least kHttpLineMax + 1
    // characters.
    char* got = NetReadLine(&conn->connection, line, kHttpLineMax + 1);
    if (got == nullptr) {
        return nullptr;
    }
    std::size_t n = std::strlen(line);
    // No line feed at the end means that the connection ended or that the line is longer than the
    // buffer; either way the position in the framing is lost.
    if (n == 0 || line[n - 1] != '\n') {
        ReportStatusMessage(kMsgHttpBodyCut);
        return nullptr;
    }
    return got;
}

// The next chunk's size line: sets body remaining, reads the trailer after the last chunk.
bool ReadChunkSize(HttpConn* conn) {
    char line[kHttpLineMax + 1];
    if (ReadFramingLine(conn, line) == nullptr) {
        return false;
    }
    std::int32_t size = 0;
    if (!ParseChunkSize(line, &size)) {
        // Cut off the line end so that the message quotes only the size text.
        line[std::strcspn(line, "\r\n")] = '\0';
        ReportStatusMessage(kMsgHttpBadChunk, line);
        return false;
    }
    // A zero size marks the last chunk. The trailer lines up to the empty line must be consumed
    // here, or the next response on this connection would start in the middle of them.
    if (size == 0) {
        if (HttpParseHeaders(conn) < 0) {
            return false;
        }
        conn->bodyRemaining = 0;
    } else {
        conn->bodyRemaining = size;
    }
    return true;
}

// Runs after the headers are parsed, as it quotes the location and challenge fields, and after
// bodyRemaining is set, as it overrides that for 204 and 304. Those two have no body even if a
// length was sent, and waiting for one would stall the reader. Successes other than 202 and 204
// pass without a message.
void ReportStatusClass(HttpConn* conn, const char* reason) {
    int status = conn->status;
    int cls = status / 100;
    // Also catches status 0, which ReadResponse leaves when the status line could not be parsed.
    if (status < 100 || status >= 600) {
        ReportStatusMessage(kMsgHttpUnknown);
        return;
    }
    switch (cls) {
        case 2:
            if (status == 202) {
                ReportStatusMessage(kMsgHttpReason, reason);
            } else if (status == 204) {
                ReportStatusMessage(kMsgHttpReason, reason);
                conn->bodyRemaining = 0;
            }
            break;
        case 3:
            if (status == 304) {
                ReportStatusMessage(kMsgHttpReason, reason);
                conn->bodyRemaining = 0;
            } else if (status == 305) {
                if (conn->location) {
                    ReportStatusMessage(kMsgHttpRetryProxy, conn->location->c_str());
                }
            } else if (conn->location) {
                ReportStatusMessage(kMsgHttpRetryAt, conn->location->c_str());
            }
            break;
        case 4:
            if (status == 401) {
                if (conn->challenge) {
                    ReportStatusMessage(kMsgHttpChallenge, conn->challenge->c_str());
                }
            } else if (status == 407) {
                if (conn->proxyChallenge) {
                    ReportStatusMessage(kMsgHttpProxyChallenge, conn->proxyChallenge->c_str());
                }
            } else {
                ReportStatusMessage(kMsgHttpReason, reason);
            }
            break;
        case 5:
            ReportStatusMessage(kMsgHttpReason, reason);
            break;
        default:
            break;
    }
}

// Opens the connection to the proxy or the server again.
std::int32_t Reconnect(HttpConn* conn) {
    // Zero requests marks the connection as fresh, so HttpGet neither checks it for a dropped peer
    // nor sends again on it.
    conn->requests = 0;
    return NetConnect(&conn->connection, conn->peerHost.c_str(), conn->peerPort);
}

}  // namespace

void TrimValue(char* text) {
    if (text == nullptr) {
        return;
    }
    auto isTrim = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    char* start = text;
    // The terminator is not a trimmed character, so the loop stops by itself on a text of blanks
    // only.
    while (isTrim(*start)) {
        ++start;
    }
    std::size_t n = std::strlen(start);
    while (n > 0 && isTrim(start[n - 1])) {
        --n;
    }
    if (n > 0 && start[0] == '"' && start[n - 1] == '"') {
        // A lone quote is both first and last character; taking 2 from a length of 1 would wrap
        // the unsigned count. With "abc" in quotes, n goes from 5 to 3 and start moves one on.
        if (n == 1) {
            n = 0;
        } else {
            ++start;
            n -= 2;
        }
    }
    // Source and destination overlap in the same buffer, which memcpy does not allow.
    std::memmove(text, start, n);
    text[n] = '\0';
}

std::int32_t HttpOpen(HttpConn* conn, const char* serverUrl, const char* proxyUrl) {
    UrlParts server;
    if (!ParseUrl(serverUrl, &server)) {
        ReportStatusMessage(kMsgHttpBadUrl, serverUrl != nullptr ? serverUrl : "");
        return 0;
    }
    // Kept even when a proxy is used: HttpGet builds the absolute URI from this host and port,
    // while peerHost and peerPort say where to connect.
    conn->host = server.host;
    conn->port = server.port;
    if (proxyUrl != nullptr && proxyUrl[0] != '\0') {
        conn->useProxy = 1;
        UrlParts proxy;
        if (!ParseUrl(proxyUrl, &proxy)) {
            ReportStatusMessage(kMsgHttpBadProxyUrl, proxyUrl);
            return 0;
        }
        conn->peerHost = proxy.host;
        conn->peerPort = proxy.port;
    } else {
        conn->useProxy = 0;
        conn->peerHost = conn->host;
        conn->peerPort = conn->port;
    }
    return Reconnect(conn);
}

std::int32_t HttpSendRequest(HttpConn* conn, const char* method, const char* uri,
                             std::int32_t connectionMode, const char* host, const char* userAgent) {
    // Comes before the checks, so even a refused request leaves no status or headers of the
    // previous response behind.
    ResetResponse(conn);
    // Blanks and tabs are refused in the URI because spaces separate the three parts of the
    // request line.
    if (method == nullptr || uri == nullptr || HasLineBreak(method) || HasLineBreak(uri) ||
        std::strpbrk(uri, " \t") != nullptr || HasLineBreak(host) || HasLineBreak(userAgent)) {
        // A line break here would let a field write headers of its own.
        ReportStatusMessage(kMsgHttpBadRequest);
        return 0;
    }
    // One buffer for the whole request, however long the URI; HTTP/1.1 wants CRLF line ends.
    std::string request;
    // The 128 only saves regrowing the string; it is no limit on the other fields.
    request.reserve(std::strlen(uri) + 128);
    request.append(method).append(" ").append(uri).append(" HTTP/1.1\r\n");
    if (connectionMode == kHttpKeepAlive) {
        request.append("Connection: Keep-Alive\r\n");
    } else if (connectionMode == kHttpClose) {
        request.append("Connection: close\r\n");
    }
    if (host != nullptr) {
        request.append("Host: ").append(host).append("\r\n");
    }
    if (userAgent != nullptr) {
        request.append("User-Agent: ").append(userAgent).append("\r\n");
    }
    request.append("\r\n");
    // The transport counts bytes in 32 bits, so the size must fit before the cast below.
    if (request.size() > INT32_MAX) {
        ReportStatusMessage(kMsgHttpBadRequest);
        return 0;
    }
    std::int32_t length = static_cast<std::int32_t>(request.size());
    std::int32_t sent = NetSend(&conn->connection, request.data(), length);
    // A partial send counts as failure, since the peer would be left with half a request.
    return sent == length ? 1 : 0;
}

std::int32_t HttpParseHeaders(HttpConn* conn) {
    char line[kHttpLineMax + 1];
    bool fixed = false;
    for (int count = 0;; ++count) {
        if (count >= kMaxHeaderLines) {
            ReportStatusMessage(kMsgHttpHeadersTooLong);
            return -1;
        }
        if (NetReadLine(&conn->connection, line, sizeof line) == nullptr) {
            return -1;
        }
        if (line[0] == '\0') {
            // The server closed before the empty line; what arrived still counts.
            break;
        }
        if (IsBlankLine(line)) {
            break;
        }
        char name[80];
        char value[kHttpLineMax + 1];
        value[0] = '\0';
        // One converted field is enough: a header with nothing after its colon is handled with the
        // empty value set above. "Content-Length:" alone therefore ends as an invalid length and
        // returns -1. The widths 79 and 511 leave room for the terminators.
        if (std::sscanf(line, "%79[^:]: %511[^\r\n]", name, value) < 1) {
            continue;
        }
        TrimValue(value);
        if (strcasecmp(name, "Connection") == 0) {
            if (strcasecmp(value, "close") == 0) {
                conn->connectionClose = 1;
                fixed = true;
            }
        } else if (strcasecmp(name, "Transfer-Encoding") == 0) {
            if (strcasecmp(value, "chunked") == 0) {
                conn->chunked = 1;
                fixed = true;
            }
        } else if (strcasecmp(name, "Proxy-Authenticate") == 0) {
            conn->proxyChallenge = value;
        } else if (strcasecmp(name, "WWW-Authenticate") == 0) {
            conn->challenge = value;
        } else if (strcasecmp(name, "Location") == 0) {
            conn->location = value;
        } else if (strcasecmp(name, "Content-Length") == 0) {
            // Without a length the body's end is unknown: taking it as empty would turn a reply
            // into "nothing found" without a word.
            std::int32_t length = 0;
            LengthValue parsed = ParseContentLength(value, &length);
            if (parsed == LengthValue::TooLarge) {
                ReportStatusMessage(kMsgHttpLengthTooLarge, value);
                return -1;
            }
            if (parsed == LengthValue::Invalid) {
                ReportStatusMessage(kMsgHttpBadLength, value);
                return -1;
            }
            // A length of 0 also sets fixed, so the result 1 does not imply that a body follows.
            conn->contentLength = length;
            fixed = true;
        }
    }
    return fixed ? 1 : 0;
}

namespace {

// Kept apart from -1 so that HttpGet can send again only when the peer gave no answer at all.
constexpr std::int32_t kNoAnswer = -2;

// Status line and headers of the response to the request just sent, 1xx responses skipped.
// The status, -1 on failure (reported), kNoAnswer when the peer closed before sending a byte.
std::int32_t ReadResponse(HttpConn* conn) {
    char line[kHttpLineMax + 1];
    for (int interim = 0;; ++interim) {
        if (interim >= kMaxInterimResponses) {
            ReportStatusMessage(kMsgHttpTooManyInterim);
            return -1;
        }
        int blank = 0;
        for (;;) {
            if (NetReadLine(&conn->connection, line, sizeof line) == nullptr) {
                return -1;
            }
            if (!IsBlankLine(line)) {
                break;
            }
            // Blank lines ahead of the status line are skipped; the 21st gives up.
            if (++blank > kMaxBlankLinesBeforeStatus) {
                ReportStatusMessage(kMsgHttpUnknown);
                return -1;
            }
        }
        // The peer closed. After a blank line or an interim response something did arrive, so that
        // case is a failure and not a missing answer.
        if (line[0] == '\0') {
            return interim == 0 && blank == 0 ? kNoAnswer : -1;
        }
        char reason[kHttpLineMax + 1];
        reason[0] = '\0';
        int major = 0;
        int minor = 0;
        int status = 0;
        // Three fields suffice because the reason may be absent: "HTTP/1.1 200" leaves it empty.
        // With fewer, status stays 0, the headers are still read, and the status is reported as
        // unknown and returned as 0.
        if (std::sscanf(line, "HTTP/%d.%d %d %511[^\r\n]", &major, &minor, &status, reason) >= 3) {
            conn->httpMajor = major;
            conn->httpMinor = minor;
            conn->status = status;
        }
        int headers = HttpParseHeaders(conn);
        if (headers < 0) {
            // Where this response ends is unknown, so the connection cannot carry another.
            NetClose(&conn->connection);
            return -1;
        }
        // The order matters: chunked framing outranks a length, and a length outranks reading
        // until the close. For a chunked body, -1 makes HttpReadBody fetch the first size line.
        if (headers == 0) {
            conn->bodyRemaining = 0;
        } else if (conn->chunked != 0) {
            conn->bodyRemaining = -1;
        } else if (conn->contentLength != 0) {
            conn->bodyRemaining = conn->contentLength;
        } else if (conn->connectionClose != 0) {
            conn->bodyRemaining = -1;
        } else {
            conn->bodyRemaining = 0;
        }
        if (conn->status >= 100 && conn->status < 200) {
            // The interim response's fields give way to the final one's.
            ResetResponse(conn);
            continue;
        }
        ReportStatusClass(conn, reason);
        return conn->status;
    }
}

}  // namespace

// Sends at most twice. Only a reused connection leads to a second attempt, and Reconnect sets the
// request count to 0, so that attempt runs as not reused and a missing answer is then reported. A
// failure inside a response, -1 from ReadResponse, is returned without sending again.
std::int32_t HttpGet(HttpConn* conn, std::int32_t connectionMode, const char* path) {
    if (path == nullptr) {
        return -1;
    }
    std::string uri;
    if (conn->useProxy != 0) {
        uri = "http://" + conn->host + ":" + std::to_string(conn->port) + path;
    } else {
        uri = path;
    }
    for (int attempt = 0;; ++attempt) {
        // Servers and proxies may drop a kept-alive connection after any response (tinyproxy
        // does after each); CDDB requests are safe to send again on a new one.
        bool reused = conn->requests > 0;
        // connectionClose still belongs to the previous response here; HttpSendRequest clears it.
        if (reused && (conn->connectionClose != 0 || NetPeerClosed(&conn->connection) != 0)) {
            if (Reconnect(conn) == 0) {
                return -1;
            }
            reused = false;
        }
        if (HttpSendRequest(conn, "GET", uri.c_str(), connectionMode, conn->host.c_str(),
                            kHttpUserAgent) == 0) {
            return -1;
        }
        ++conn->requests;
        if (reused) {
            std::int32_t ready = NetAwaitData(&conn->connection);
            if (ready < 0) {
                return -1;
            }
            if (ready == 0 && attempt == 0) {
                if (Reconnect(conn) == 0) {
                    return -1;
                }
                continue;
            }
        }
        std::int32_t status = ReadResponse(conn);
        if (status != kNoAnswer) {
            return status;
        }
        if (!reused || attempt > 0) {
            ReportStatusMessage(kMsgHttpNoResponse);
            return -1;
        }
        if (Reconnect(conn) == 0) {
            return -1;
        }
    }
}

std::int32_t HttpReadBody(HttpConn* conn, char* buffer, std::int32_t size) {
    if (buffer == nullptr || size <= 0) {
        return -1;
    }
    // True only before the first chunk: later size lines are read below as soon as a chunk runs
    // out.
    if (conn->chunked != 0 && conn->bodyRemaining == -1) {
        if (!ReadChunkSize(conn)) {
            return -1;
        }
    }
    if (conn->bodyRemaining == 0) {
        return 0;
    }
    std::int32_t want = size;
    // Never ask for more than the chunk or body still holds, or the read would swallow the framing
    // or the next response.
    if (conn->bodyRemaining > 0 && conn->bodyRemaining < size) {
        want = conn->bodyRemaining;
    }
    std::int32_t got = NetReceive(&conn->connection, buffer, want);
    if (got < 0) {
        return -1;
    }
    // With bodyRemaining at -1 the close is the regular end of the body, so 0 is returned without
    // a message.
    if (got == 0) {
        if (conn->bodyRemaining > 0) {
            // A length or chunk was promised and not delivered: the body is cut short.
            ReportStatusMessage(kMsgHttpBodyCut);
            return -1;
        }
        return 0;
    }
    // A body that runs until the close keeps its -1 and is not counted down.
    if (conn->bodyRemaining > 0) {
        conn->bodyRemaining -= got;
        // The line end after the chunk's data and the next size line are read at once, so that
        // bodyRemaining 0 means the end of the whole body and not just of a chunk. A 26-byte chunk
        // read into 10 bytes can give 10, 10 and 6, and the last read also fetches the next size.
        // If that fails, the result is -1 although data is already in the buffer.
        if (conn->chunked != 0 && conn->bodyRemaining == 0) {
            char line[kHttpLineMax + 1];
            if (ReadFramingLine(conn, line) == nullptr || !ReadChunkSize(conn)) {
                return -1;
            }
        }
    }
    return got;
}

char* HttpReadLine(HttpConn* conn, char* buffer, std::int32_t size, std::int32_t* length) {
    // Lines are built from decoded body bytes, so one may span two chunks without a size line
    // showing up inside it.
    auto readBody = [conn](char* into, std::int32_t count) {
        return HttpReadBody(conn, into, count);
    };
    return ReadLineWith(readBody, buffer, size, length);
}
