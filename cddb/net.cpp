/*
 * Runs IPv4 TCP connections with time-outs, each held in a NetConn that its caller owns.
 * NetConnect resolves and connects, then starts a deadline for the server's greeting; NetSend
 * writes a request and starts the deadline again for its reply. NetReceive, NetReadLine and
 * NetAwaitData read under that deadline and share the record's inbox, so they can be mixed without
 * losing bytes. Failures clear connected and leave the socket open until NetClose, which the next
 * NetConnect and the destructor also call. Errno values become BSD-numbered codes, which select
 * the catalogue texts shown in the status line.
 */
#include "cddb/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "resources/texts.h"
#include "services/status.h"
#include "services/textstore.h"

namespace {

// These settings are process-wide and atomic, so one thread may change them while another is using
// a connection. A value of zero or less means no limit.
std::atomic<std::int32_t> g_connectTimeoutMs{kDefaultNetTimeoutMs};
std::atomic<std::int32_t> g_ioTimeoutMs{kDefaultNetTimeoutMs};
std::atomic<bool> g_trace{true};

// Linux errno to the classic BSD number the error tables are keyed by.
struct ErrnoMapping {
    int linuxErrno;
    std::int32_t bsdErrno;
};

// The left side uses the platform's names, the right side fixed numbers, because Linux numbers
// many of these errors differently; ECONNREFUSED, for one, must come out as 61.
constexpr ErrnoMapping kErrnoMap[] = {
    {EPERM, 1},
    {ESRCH, 3},
    {EINTR, 4},
    {ENXIO, 6},
    {EBADF, 9},
    {EACCES, 13},
    {EFAULT, 14},
    {EINVAL, 22},
    {EMFILE, 24},
    {EPIPE, 32},
    {EAGAIN, 35},
    {EINPROGRESS, 36},
    {EALREADY, 37},
    {ENOTSOCK, 38},
    {EDESTADDRREQ, 39},
    {EMSGSIZE, 40},
    {EPROTOTYPE, 41},
    {ENOPROTOOPT, 42},
    {EPROTONOSUPPORT, 43},
    {ESOCKTNOSUPPORT, 44},
    {EOPNOTSUPP, 45},
    {EPFNOSUPPORT, 46},
    {EAFNOSUPPORT, 47},
    {EADDRINUSE, 48},
    {EADDRNOTAVAIL, 49},
    {ENETDOWN, 50},
    {ENETUNREACH, 51},
    {ENETRESET, 52},
    {ECONNABORTED, 53},
    {ECONNRESET, 54},
    {ENOBUFS, 55},
    {EISCONN, 56},
    {ENOTCONN, 57},
    {ESHUTDOWN, 58},
    {ETOOMANYREFS, 59},
    {ETIMEDOUT, 60},
    {ECONNREFUSED, 61},
    {ELOOP, 62},
    {ENAMETOOLONG, 63},
    {EHOSTDOWN, 64},
    {EHOSTUNREACH, 65},
    {ENOTEMPTY, 66},
};

// The result is an offset from kSocketErrorBase, which SocketErrorText later subtracts again:
// ECONNREFUSED gives kSocketErrorBase + 61. An errno missing from the table becomes
// kSocketErrorSystem, so the errno itself is lost.
std::int32_t SocketErrorFromErrno(int err) {
    // EWOULDBLOCK equals EAGAIN and ENOTSUP equals EOPNOTSUPP on Linux.
    for (const ErrnoMapping& m : kErrnoMap) {
        if (m.linuxErrno == err) {
            return kSocketErrorBase + m.bsdErrno;
        }
    }
    return kSocketErrorSystem;
}

// A receive or send that ran into its time-out reports EAGAIN; the user is better told that
// the server did not answer in time.
std::int32_t IoErrorFromErrno(int err) {
    if (err == EAGAIN || err == EWOULDBLOCK) {
        return kSocketErrorTimedOut;
    }
    return SocketErrorFromErrno(err);
}

std::int32_t ResolverErrorFromGai(int rc) {
    switch (rc) {
        case EAI_NONAME:
            return kResolverHostNotFound;
        case EAI_AGAIN:
            return kResolverTryAgain;
        case EAI_NODATA:
        case EAI_ADDRFAMILY:
            return kResolverNoData;
        // Zero is no resolver code; NetConnect takes it as the sign to report the socket error
        // derived from errno instead.
        case EAI_SYSTEM:
            return 0;  // the errno carries the cause
        default:
            return kResolverNoRecovery;
    }
}

// peer: "host port N" when the failure is the connect's, so the user sees which server (or proxy)
// it was; null once connected.
void ReportSocketError(std::int32_t code, const std::string* peer = nullptr) {
    // An interrupted call is not shown to the user, though the callers still record its code and
    // mark the connection as down.
    if (code == kSocketErrorInterrupted) {
        return;
    }
    const std::string where =
        peer != nullptr ? FormatProgramMessage(kMsgPeerPlace, peer->c_str()) : std::string();
    const char* text = SocketErrorText(code);
    if (text != nullptr) {
        ReportStatusMessage(kMsgSocketError, text, where.c_str());
    } else {
        // Codes without a catalogue text are shown as their number, so the user still gets
        // something to go by.
        ReportStatusMessage(kMsgSocketErrorCode, static_cast<int>(code), where.c_str());
    }
}

void Trace(const char* data, std::size_t length) {
    if (length > 0 && g_trace.load()) {
        // The flush after each piece keeps the trace current while the next network call blocks.
        std::fwrite(data, 1, length, stdout);
        std::fflush(stdout);
    }
}

// Sends may block for the time-out each; receives are bounded by the reply's deadline instead.
void SetSendTimeout(int fd) {
    std::int32_t ms = g_ioTimeoutMs.load();
    if (ms <= 0) {
        return;
    }
    timeval tv{};
    // The time-out is split into whole seconds and microseconds: 1500 ms becomes 1 s and 500000
    // us. Since this is set once per connection, a later NetSetTimeouts does not alter the sends
    // of a connection already open.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The deadline is a fixed point in time for the whole reply, and receiving does not move it, so a
// server that trickles single bytes cannot stretch the wait. The zero time point stands for no
// limit. The steady clock keeps changes of the system time out of it.
void ArmReplyDeadline(NetConn* conn) {
    std::int32_t ms = g_ioTimeoutMs.load();
    conn->replyDeadline = ms > 0 ? std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)
                                 : std::chrono::steady_clock::time_point{};
}

// Marks the connection as down, but leaves the socket open and the inbox as it is; closing remains
// with NetClose.
void Fail(NetConn* conn, std::int32_t code) {
    conn->connected = 0;
    conn->lastSocketError = code;
    ReportSocketError(code);
}

// Waits until the socket is readable or the reply's deadline passes. 0 when readable, else the
// socket error code (the time-out, or an interrupted wait).
std::int32_t WaitReadable(NetConn* conn) {
    using Clock = std::chrono::steady_clock;
    if (conn->replyDeadline == Clock::time_point{}) {
        return 0;  // no limit: the receive itself blocks
    }
    for (;;) {
        // Rounding up matters: with 0.4 ms left, truncation would give 0 and report a time-out too
        // early, while ceil gives a wait of 1 ms. The time left is computed anew on each pass, and
        // the loop ends once it reaches zero.
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(conn->replyDeadline - Clock::now());
        if (left.count() <= 0) {
            return kSocketErrorTimedOut;
        }
        pollfd p{conn->socket, POLLIN, 0};
        // The wait is capped because poll takes an int. If a capped wait runs out, the loop simply
        // goes round again.
        int rc = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT32_MAX)));
        if (rc > 0) {
            return 0;
        }
        if (rc < 0) {
            return SocketErrorFromErrno(errno);
        }
    }
}

// One receive of at most size bytes into buffer, within the reply's deadline, traced.
std::int32_t ReceiveFromSocket(NetConn* conn, char* buffer, std::size_t size) {
    std::int32_t waited = WaitReadable(conn);
    if (waited != 0) {
        Fail(conn, waited);
        return -1;
    }
    ssize_t n = recv(conn->socket, buffer, size, 0);
    if (n == 0) {
        conn->connected = 0;
        return 0;
    }
    if (n < 0) {
        Fail(conn, IoErrorFromErrno(errno));
        return -1;
    }
    Trace(buffer, static_cast<std::size_t>(n));
    return static_cast<std::int32_t>(n);
}

// Refills the empty inbox with one receive: its result.
std::int32_t FillInbox(NetConn* conn) {
    // Resetting both indexes first leaves the inbox empty if the receive fails or finds the
    // connection closed. Unread bytes would be lost here, so callers check Buffered first.
    conn->inboxStart = 0;
    conn->inboxEnd = 0;
    std::int32_t n = ReceiveFromSocket(conn, conn->inbox.data(), conn->inbox.size());
    if (n > 0) {
        conn->inboxEnd = static_cast<std::size_t>(n);
    }
    return n;
}

std::size_t Buffered(const NetConn* conn) {
    return conn->inboxEnd - conn->inboxStart;
}

void DropInbox(NetConn* conn) {
    conn->inboxStart = 0;
    conn->inboxEnd = 0;
}

// connect() bounded by the connect time-out. 0 on success, else an errno value.
int ConnectWithTimeout(int fd, const sockaddr_in& addr) {
    std::int32_t ms = g_connectTimeoutMs.load();
    const sockaddr* sa = reinterpret_cast<const sockaddr*>(&addr);
    // Without a limit of ours the socket stays blocking and the system decides when to give up.
    if (ms <= 0) {
        return connect(fd, sa, sizeof addr) == 0 ? 0 : errno;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        return errno;
    }
    int err = 0;
    if (connect(fd, sa, sizeof addr) != 0) {
        err = errno;
        // A non-blocking connect normally reports EINPROGRESS and becomes writable once the
        // attempt has ended. Any other errno is already the final result.
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int rc = poll(&p, 1, ms);
            if (rc == 0) {
                err = ETIMEDOUT;
            } else if (rc < 0) {
                err = errno;
            } else {
                // Being writable does not mean connected: a refused connection wakes poll too.
                // SO_ERROR holds the real outcome and overwrites err, with 0 for success.
                socklen_t len = sizeof err;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
                    err = errno;
                }
            }
        }
    }
    // Blocking mode is restored because the later sends, and receives without a deadline, rely on
    // the socket to wait. A failure here counts only if the connect itself succeeded, so the first
    // error is kept.
    if (fcntl(fd, F_SETFL, flags) < 0 && err == 0) {
        err = errno;
    }
    return err;
}

}  // namespace

NetConn::~NetConn() {
    NetClose(this);
}

// Returns 1 when connected, else 0 with the cause in lastSocketError or lastResolverError and a
// status message posted. Whatever connection the record held before is closed first, even if the
// new attempt then fails.
std::int32_t NetConnect(NetConn* conn, const char* host, std::int32_t port) {
    conn->lastSocketError = 0;
    conn->lastResolverError = 0;
    if (conn->connected != 0) {
        NetClose(conn);
    }
    // A record reused after a failed connect still holds that socket.
    if (conn->socket >= 0) {
        NetClose(conn);
    }
    // The range is checked before the cast to 16 bits, which would silently wrap: 65616 would
    // become port 80.
    if (port < 1 || port > 65535) {
        conn->connected = 0;
        conn->lastSocketError = kSocketErrorInvalidArgument;
        ReportStatusMessage(kMsgSocketBadPort, static_cast<int>(port));
        return 0;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        conn->connected = 0;
        conn->lastSocketError = SocketErrorFromErrno(errno);
        ReportSocketError(conn->lastSocketError);
        return 0;
    }
    // From here on the record owns the descriptor, so the error returns below need not close it.
    conn->socket = fd;

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));

    const char* name = host != nullptr ? host : "";
    const std::string peer = FormatProgramMessage(kMsgHostPort, name, static_cast<int>(port));
    // A numeric address is used as it stands; only other names go to the resolver.
    if (inet_aton(name, &addr.sin_addr) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* result = nullptr;
        // errno means something only for EAI_SYSTEM. It is cleared before the call and saved right
        // after it, before other calls can change it.
        errno = 0;
        int rc = getaddrinfo(name, nullptr, &hints, &result);
        int savedErrno = errno;
        if (rc != 0 || result == nullptr) {
            conn->connected = 0;
            conn->lastResolverError = rc != 0 ? ResolverErrorFromGai(rc) : kResolverNoData;
            conn->lastSocketError =
                (rc == EAI_SYSTEM && savedErrno != 0) ? SocketErrorFromErrno(savedErrno) : 0;
            if (result != nullptr) {
                freeaddrinfo(result);
            }
            if (conn->lastResolverError > 0) {
                ReportStatusMessage(kMsgResolverError, ResolverErrorText(conn->lastResolverError),
                                    name);
            } else if (conn->lastSocketError <= 0) {
                ReportStatusMessage(kMsgUnknownNetError, peer.c_str());
            } else {
                ReportSocketError(conn->lastSocketError, &peer);
            }
            return 0;
        }
        // The hints ask for AF_INET only, which makes this cast valid. Just the first address is
        // tried.
        addr.sin_addr = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
        freeaddrinfo(result);
    }

    int err = ConnectWithTimeout(fd, addr);
    if (err != 0) {
        conn->connected = 0;
        conn->lastSocketError = SocketErrorFromErrno(err);
        ReportSocketError(conn->lastSocketError, &peer);
        return 0;
    }
    SetSendTimeout(fd);
    ArmReplyDeadline(conn);  // for the greeting
    conn->connected = 1;
    return 1;
}

// Returns the bytes sent, or -1 on an error even if part of the data had already gone out. A send
// may accept only part of the data, so the loop carries on from sent until everything is out.
std::int32_t NetSend(NetConn* conn, const char* data, std::int32_t length) {
    conn->lastSocketError = 0;
    if (length <= 0 || data == nullptr) {
        return 0;
    }
    std::int32_t sent = 0;
    bool failed = false;
    while (sent < length) {
        if (conn->socket < 0) {
            conn->connected = 0;
            conn->lastSocketError = SocketErrorFromErrno(ENOTSOCK);
            ReportSocketError(conn->lastSocketError);
            failed = true;
            break;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE would by
        // default end the process.
        ssize_t n =
            send(conn->socket, data + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL);
        if (n == 0) {
            conn->connected = 0;
            break;
        }
        if (n < 0) {
            conn->connected = 0;
            conn->lastSocketError = IoErrorFromErrno(errno);
            ReportSocketError(conn->lastSocketError);
            failed = true;
            break;
        }
        sent += static_cast<std::int32_t>(n);
    }
    // The trace shows the data as text, up to its first zero byte.
    Trace(data, strnlen(data, static_cast<std::size_t>(length)));
    // A request was made: its reply has the whole time-out from now on.
    ArmReplyDeadline(conn);
    return failed ? -1 : sent;
}

// Returns as soon as some bytes are there, possibly fewer than size; 0 means the peer closed or
// there was nothing to ask for, and -1 an error. Callers needing an exact amount must loop.
std::int32_t NetReceive(NetConn* conn, char* buffer, std::int32_t size) {
    conn->lastSocketError = 0;
    if (conn->socket < 0) {
        Fail(conn, SocketErrorFromErrno(ENOTSOCK));
        return -1;
    }
    if (size <= 0 || buffer == nullptr) {
        return 0;
    }
    std::size_t want = static_cast<std::size_t>(size);
    if (Buffered(conn) == 0) {
        // A request at least as large as the inbox goes straight into the caller's buffer, which
        // saves a copy. That keeps the byte order only because the inbox is empty at this point.
        if (want >= conn->inbox.size()) {
            return ReceiveFromSocket(conn, buffer, want);
        }
        std::int32_t n = FillInbox(conn);
        if (n <= 0) {
            return n;
        }
    }
    std::size_t take = std::min(want, Buffered(conn));
    std::memcpy(buffer, conn->inbox.data() + conn->inboxStart, take);
    conn->inboxStart += take;
    return static_cast<std::int32_t>(take);
}

// Reads up to and including the next line feed and ends the text with a zero byte. A null result
// means an error, yet buffer and length still hold what had arrived. If the peer closes, the
// result is buffer with the partial line, or with length 0 if nothing came.
char* NetReadLine(NetConn* conn, char* buffer, std::int32_t size, std::int32_t* length) {
    if (length != nullptr) {
        *length = 0;
    }
    if (buffer == nullptr || size <= 0) {
        return buffer;
    }
    // One byte is kept for the terminator. With size 10, a line of 15 characters comes back as 9
    // characters without a line feed, and the next call continues it.
    std::size_t room = static_cast<std::size_t>(size) - 1;
    std::size_t count = 0;
    std::int32_t last = 1;
    while (count < room) {
        if (Buffered(conn) == 0) {
            conn->lastSocketError = 0;
            if (conn->socket < 0) {
                Fail(conn, SocketErrorFromErrno(ENOTSOCK));
                last = -1;
                break;
            }
            last = FillInbox(conn);
            if (last <= 0) {
                break;
            }
        }
        const char* from = conn->inbox.data() + conn->inboxStart;
        std::size_t take = std::min(room - count, Buffered(conn));
        const void* lf = std::memchr(from, '\n', take);
        if (lf != nullptr) {
            // The line feed is included in the count. Bytes after it stay in the inbox for the
            // next NetReadLine or NetReceive.
            take = static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1;
        }
        std::memcpy(buffer + count, from, take);
        count += take;
        conn->inboxStart += take;
        if (lf != nullptr) {
            break;
        }
    }
    buffer[count] = '\0';
    if (length != nullptr) {
        *length = static_cast<std::int32_t>(count);
    }
    return last < 0 ? nullptr : buffer;
}

// Asks without waiting and without consuming data or changing the record. Unread bytes in the
// inbox count as still open, so a reply that has already arrived can be read to its end.
std::int32_t NetPeerClosed(NetConn* conn) {
    if (conn->socket < 0 || conn->connected == 0) {
        return 1;
    }
    if (Buffered(conn) > 0) {
        return 0;
    }
    pollfd p{conn->socket, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) {
        return 0;
    }
    char c;
    ssize_t n = recv(conn->socket, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    // A readable socket that yields no bytes has been closed by the peer. EAGAIN and EINTR say
    // nothing about the connection, so they count as open.
    return (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) ? 1 : 0;
}

// Waits for the start of a reply without taking any of it: 1 when data can be read, 0 when the
// connection is closed, -1 when the wait failed or timed out.
std::int32_t NetAwaitData(NetConn* conn) {
    conn->lastSocketError = 0;
    if (conn->socket < 0) {
        conn->connected = 0;
        return 0;
    }
    if (Buffered(conn) > 0) {
        return 1;
    }
    std::int32_t waited = WaitReadable(conn);
    // Without a deadline WaitReadable returns at once, because it leaves the waiting to the
    // receive. No blocking receive follows here, so this poll does the waiting.
    if (waited == 0 && conn->replyDeadline == std::chrono::steady_clock::time_point{}) {
        pollfd p{conn->socket, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) {
            waited = SocketErrorFromErrno(errno);
        }
    }
    if (waited != 0) {
        Fail(conn, waited);
        return -1;
    }
    // Readable may also mean closed, so one byte is peeked at; it stays in the socket for the next
    // receive.
    char c;
    ssize_t n = recv(conn->socket, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        return 1;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return 1;  // spurious wake-up: the next receive waits as usual
    }
    conn->connected = 0;
    return 0;
}

// Can be called repeatedly: setting socket to -1 prevents a second close from hitting a descriptor
// number that has since been reused. Returns 1 only if an open socket was closed without error.
std::int32_t NetClose(NetConn* conn) {
    conn->connected = 0;
    DropInbox(conn);
    conn->replyDeadline = {};
    if (conn->socket < 0) {
        return 0;
    }
    int rc = close(conn->socket);
    conn->socket = -1;
    return rc == 0 ? 1 : 0;
}

namespace {

// The catalogue's text of a message the program's table has, else null.
const char* CatalogueErrorText(std::int32_t number) {
    return FindBuiltInText(number, 0)[0] != '\0' ? ProgramMessage(number) : nullptr;
}

}  // namespace

// Maps kSocketErrorBase + 61 to message kMsgFirstSocketError + 61. Null, for codes outside the
// range or without a text, makes ReportSocketError show the number instead.
const char* SocketErrorText(std::int32_t code) {
    if (code <= kSocketErrorBase || code > kSocketErrorBase + 100) {
        return nullptr;
    }
    return CatalogueErrorText(kMsgFirstSocketError + (code - kSocketErrorBase));
}

const char* ResolverErrorText(std::int32_t code) {
    if (code < 1 || code > 4) {
        return nullptr;
    }
    return CatalogueErrorText(kMsgFirstResolverError + code);
}

// Copies only the status fields. The socket stays with its owner; if two records held it, both
// destructors would close it.
void NetCopyState(NetConn* to, const NetConn& from) {
    to->connected = from.connected;
    to->lastSocketError = from.lastSocketError;
    to->lastResolverError = from.lastResolverError;
}

void NetSetTrace(bool on) {
    g_trace.store(on);
}

bool NetTraceOn() {
    return g_trace.load();
}

// The connect limit applies from the next NetConnect, the other from the next time a reply
// deadline is started, and for sends from the next connection.
void NetSetTimeouts(std::int32_t connectMs, std::int32_t ioMs) {
    g_connectTimeoutMs.store(connectMs);
    g_ioTimeoutMs.store(ioMs);
}

std::int32_t NetConnectTimeoutMs() {
    return g_connectTimeoutMs.load();
}
std::int32_t NetIoTimeoutMs() {
    return g_ioTimeoutMs.load();
}
