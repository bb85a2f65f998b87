// Socket transport: one blocking TCP connection (IPv4) used by the HTTP client and the CDDB
// session. Errors are kept in the record and reported to the status line; every byte sent and
// received is copied to standard output while the trace is on (NetSetTrace).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

// Socket error numbers: 10000 plus the classic BSD errno; 10100 for anything below the socket
// layer that has no BSD number.
inline constexpr std::int32_t kSocketErrorBase = 10000;
inline constexpr std::int32_t kSocketErrorInterrupted = 10004;
inline constexpr std::int32_t kSocketErrorTimedOut = 10060;
inline constexpr std::int32_t kSocketErrorRefused = 10061;
inline constexpr std::int32_t kSocketErrorSystem = 10100;

// Resolver codes.
inline constexpr std::int32_t kResolverHostNotFound = 1;
inline constexpr std::int32_t kResolverTryAgain = 2;
inline constexpr std::int32_t kResolverNoRecovery = 3;
inline constexpr std::int32_t kResolverNoData = 4;

// Time-out applied when none is set: a silent server must not hang a lookup for ever.
inline constexpr std::int32_t kDefaultNetTimeoutMs = 30000;

// Bytes the connection reads from the socket at once. Lines are cut from this buffer, so a long
// reply costs one receive call per block, not one per byte.
inline constexpr std::size_t kNetInboxSize = 8192;

// A new record is cleared: no socket, not connected, no errors. The record owns its socket and
// closes it when destroyed; it cannot be copied (copy the state fields with NetCopyState).
struct NetConn {
    std::int32_t socket = -1;  // -1 while the record holds no socket
    std::int32_t connected = 0;
    std::int32_t lastSocketError = 0;
    std::int32_t lastResolverError = 0;

    // Received bytes not yet handed out; every reader of the connection takes from here first,
    // so what follows a line is where the next reader looks for it.
    std::array<char, kNetInboxSize> inbox{};
    std::size_t inboxStart = 0;
    std::size_t inboxEnd = 0;
    // When the reply to the last request must have arrived whole (armed by a connect and by
    // every send); the epoch means no limit. A server that trickles bytes cannot stretch it.
    std::chrono::steady_clock::time_point replyDeadline{};

    NetConn() = default;
    NetConn(const NetConn&) = delete;
    NetConn& operator=(const NetConn&) = delete;
    ~NetConn();
};

inline constexpr std::int32_t kSocketErrorInvalidArgument = 10022;

// 1 connected, 0 failed. host: a dotted IPv4 address or a name. Closes a connected record first.
// A port outside 1 to 65535 is refused (invalid argument, with a status text), never cut to 16
// bits: a profile's 70000 must not reach port 4464.
std::int32_t NetConnect(NetConn* conn, const char* host, std::int32_t port);
// Bytes sent, or -1 when the last send failed. A length of 0 or less sends nothing.
std::int32_t NetSend(NetConn* conn, const char* data, std::int32_t length);
// One receive: bytes received (> 0), 0 when the peer has closed, -1 on error (also when the
// reply's deadline has passed: "Connection timed out"). Bytes already buffered come first.
std::int32_t NetReceive(NetConn* conn, char* buffer, std::int32_t size);
// One line with its line feed and a terminating zero, at most size - 1 bytes; the bytes after
// the line stay buffered in the connection for the next reader. Null only when the last receive
// failed with an error; at the end of the stream the partial (possibly empty) line. *length,
// when given, receives the number of bytes read (NUL bytes of the line included).
char* NetReadLine(NetConn* conn, char* buffer, std::int32_t size, std::int32_t* length = nullptr);
// The line reader behind HttpReadLine: reads one byte at a time with
// read(char* into, std::int32_t count), which answers like NetReceive (> 0, 0 at the end, -1).
template <class Read>
char* ReadLineWith(Read read, char* buffer, std::int32_t size, std::int32_t* length = nullptr) {
    if (length != nullptr) {
        *length = 0;
    }
    if (buffer == nullptr || size <= 0) {
        return buffer;
    }
    std::int32_t count = 0;
    std::int32_t last = 1;
    while (count < size - 1) {
        last = read(buffer + count, 1);
        if (last <= 0) {
            break;
        }
        ++count;
        if (buffer[count - 1] == '\n') {
            break;
        }
    }
    buffer[count] = '\0';
    if (length != nullptr) {
        *length = count;
    }
    return last < 0 ? nullptr : buffer;
}
// 1 when the peer has closed a connection that still looks connected (nothing is consumed):
// a kept-alive connection that the server or proxy dropped between requests.
std::int32_t NetPeerClosed(NetConn* conn);
// Waits (until the reply's deadline) until the peer sends or goes, consuming nothing: 1 data
// is there, 0 the peer closed or reset the connection (marked not connected, not reported), -1
// an error or the time-out (stored and reported as by NetReceive).
std::int32_t NetAwaitData(NetConn* conn);
// 1 when the socket was closed, 0 otherwise (also when the record held none).
std::int32_t NetClose(NetConn* conn);

// English texts of the error tables, null for a code they lack.
const char* SocketErrorText(std::int32_t code);
const char* ResolverErrorText(std::int32_t code);

// Copies connected flag and error codes (not the socket) into an owner's own record.
void NetCopyState(NetConn* to, const NetConn& from);

// Connect time-out, and the time a whole reply (and each send) may take, of every later
// connection, in milliseconds (0 or less: wait for ever). Process-wide; tests shorten them.
void NetSetTimeouts(std::int32_t connectMs, std::int32_t ioMs);
std::int32_t NetConnectTimeoutMs();
std::int32_t NetIoTimeoutMs();

// The trace: every byte sent (up to its first zero byte) and received, copied to standard
// output. On unless turned off; process-wide. The tools leave it on and decide where their
// standard output goes; the desktop program turns it on only when asked (--verbose,
// QUILLET_TRACE=1).
void NetSetTrace(bool on);
bool NetTraceOn();
