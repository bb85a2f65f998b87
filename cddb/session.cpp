#include "cddb/session.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cddb/cache.h"
#include "resources/texts.h"
#include "services/status.h"

namespace {

// The transports end a line with a terminator; a NUL byte inside the line would end the text
// early and hide its line ending. The buffer is zeroed before the read, so the received bytes
// run up to the last line feed (or the last non-zero byte); NUL bytes among them are dropped.
void DropNulBytes(char* buffer, std::int32_t size) {
    std::size_t limit = static_cast<std::size_t>(size) - 1;
    std::size_t end = 0;
    if (const void* lf = memrchr(buffer, '\n', limit)) {
        end = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer) + 1;
    } else {
        for (std::size_t i = limit; i > 0; --i) {
            if (buffer[i - 1] != '\0') {
                end = i;
                break;
            }
        }
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (buffer[i] != '\0') {
            buffer[out++] = buffer[i];
        }
    }
    buffer[out] = '\0';
}

bool IsEscaped(unsigned char c) {
    static const char kEscaped[] = "!\"#$%&'(),:;<=>?{\\}~+";
    return c != '\0' && std::strchr(kEscaped, c) != nullptr;
}

std::string EncodeToFit(const std::string& text, std::size_t room) {
    std::string out(room == 0 ? 1 : room, '\0');
    UrlEncode(text.c_str(), out.data(), out.size());
    out.resize(std::strlen(out.c_str()));
    return out;
}

// The "&hello=...&proto=N" tail every HTTP command carries.
std::string HelloParameters(const CddbSession* session) {
    char hello[kCddbLineSize * 2];
    std::snprintf(hello, sizeof hello, "%s %s %s %s", session->userName.c_str(),
                  session->hostName.c_str(), kCddbClientName, kCddbClientVersion);
    return "&hello=" + EncodeToFit(hello, kCddbCommandUrlRoom) +
           "&proto=" + std::to_string(session->protocolLevel);
}

void StartCommandUrl(CddbSession* session) {
    if (session->commandUrl.empty()) {
        session->commandUrl = session->scriptPath + "?cmd=";
        if (session->commandUrl.size() >= kCddbCommandUrlRoom) {
            session->commandUrl.resize(kCddbCommandUrlRoom - 1);
        }
    }
}

std::size_t Length(const char* line) {
    return std::strlen(line);
}

}  // namespace

std::unique_ptr<CddbSession> CddbCreateSession() {
    auto session = std::make_unique<CddbSession>();
    session->cacheDirectory = ReadCacheDirectory();
    session->owner = HWND_DESKTOP;
    return session;
}

void CddbDestroySession(std::unique_ptr<CddbSession> session) {
    if (session) {
        CddbClearTexts(session.get());
        CddbClose(session.get());
    }
}

std::int32_t CddbOpenHttp(CddbSession* session, const char* serverUrl, const char* proxyUrl,
                          const char* scriptPath) {
    if (session->http) {
        CddbClose(session);
    }
    session->http = std::make_unique<HttpConn>();
    session->scriptPath = scriptPath != nullptr ? scriptPath : "";
    session->commandUrl.clear();
    const char* proxy = proxyUrl != nullptr && proxyUrl[0] != '\0' ? proxyUrl : nullptr;
    std::int32_t connected = HttpOpen(session->http.get(), serverUrl, proxy);
    NetCopyState(&session->connection, session->http->connection);
    return connected;
}

std::int32_t CddbClose(CddbSession* session) {
    if (session->http) {
        std::int32_t closed = NetClose(&session->http->connection);
        NetCopyState(&session->connection, session->http->connection);
        session->http.reset();
        return closed;
    }
    return NetClose(&session->connection);
}

void CddbClearTexts(CddbSession* session) {
    session->artist.reset();
    session->discTitle.reset();
    session->extendedDisc.reset();
    session->discTitleValue.reset();
    for (CddbTrackText& track : session->tracks) {
        track.title.reset();
        track.extended.reset();
    }
}

char* CddbReadReply(CddbSession* session, char* buffer, std::int32_t size) {
    if (buffer == nullptr || size <= 0) {
        return nullptr;
    }
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    char* line = nullptr;
    std::int32_t length = 0;
    if (session->http) {
        line = HttpReadLine(session->http.get(), buffer, size, &length);
        NetCopyState(&session->connection, session->http->connection);
    } else {
        line = NetReadLine(&session->connection, buffer, size, &length);
    }
    session->lastLineCut = false;
    session->readContinuedLine = session->lineContinues;
    session->lineContinues = false;
    if (line == nullptr) {
        return nullptr;
    }
    bool ended = length > 0 && buffer[static_cast<std::size_t>(length) - 1] == '\n';
    // Short of the buffer's room and without a line feed: the stream ended inside the line.
    session->lastLineCut = length > 0 && length < size - 1 && !ended;
    session->lineContinues = length == size - 1 && !ended;
    DropNulBytes(buffer, size);
    return buffer;
}

char* CddbReadListLine(CddbSession* session, char* buffer, std::int32_t size) {
    if (session->listActive == 0) {
        return nullptr;
    }
    auto end = [session](CddbListEnd how) {
        session->listActive = 0;
        session->listEnd = how;
        return nullptr;
    };
    if (session->listBytes >= kCddbMaxListBytes) {
        return end(CddbListEnd::TooLong);
    }
    char* line = CddbReadReply(session, buffer, size);
    if (line == nullptr) {
        return end(CddbListEnd::Failed);
    }
    if (line[0] == '.' && !session->readContinuedLine) {
        return end(CddbListEnd::Terminated);
    }
    // An empty text (not even a line feed) is what the readers give at the end of the stream; a
    // line the stream ended in is a piece of something that never came whole.
    if (line[0] == '\0' || session->lastLineCut) {
        return end(CddbListEnd::Broken);
    }
    session->listBytes += Length(line);
    return line;
}

void CddbOpenList(CddbSession* session) {
    session->listActive = 1;
    session->listEnd = CddbListEnd::Open;
    session->listBytes = 0;
}

void CddbReportIncompleteList(const CddbSession* session, CddbListKind kind) {
    const bool record = kind == CddbListKind::Record;
    switch (session->listEnd) {
        case CddbListEnd::Broken:
            ReportStatusMessage(record ? kMsgCddbRecordBroken : kMsgCddbMatchesBroken);
            break;
        case CddbListEnd::TooLong:
            ReportStatusMessage(record ? kMsgCddbRecordTooLong : kMsgCddbMatchesTooLong,
                                kCddbMaxListBytes >> 20);
            break;
        default:
            break;  // whole, still open, or the transport has said why it failed
    }
}

std::int32_t CddbReplyClass(const CddbSession*, const char* line) {
    if (line == nullptr) {
        return 0;
    }
    switch (line[0]) {
        case '1':
        case '2':
            return 1;
        case '3':
            return 2;
        default:
            return 0;
    }
}

std::int32_t CddbReadBanner(CddbSession* session) {
    session->listActive = 0;
    if (session->http) {
        return 1;
    }
    char line[kCddbLineSize];
    if (CddbReadReply(session, line, sizeof line) == nullptr) {
        return 0;
    }
    if (Length(line) >= 3) {
        switch (line[2]) {
            case '0':
            case '1':
                return 1;  // 200, 201: ready, posting allowed or not
            case '2':
            case '3':
            case '4':
                return 0;  // 432, 433, 434: no connections allowed
            default:
                break;
        }
    }
    return CddbReplyClass(session, line);
}

std::int32_t CddbNegotiateProto(CddbSession* session) {
    session->protocolLevel = 3;
    for (;;) {
        char command[32];
        int n = std::snprintf(command, sizeof command, "proto %d\n",
                              static_cast<int>(session->protocolLevel));
        if (CddbSendCommand(session, command, n) < 1) {
            return 0;
        }
        char line[kCddbProtoLineSize];
        if (CddbReadReply(session, line, sizeof line) == nullptr) {
            return 0;
        }
        bool illegalLevel = Length(line) >= 3 && line[0] == '5' && line[2] == '1';
        if (!illegalLevel) {
            return 1;
        }
        // 501: illegal protocol level. Level 1 is the lowest there is.
        if (session->protocolLevel <= 1) {
            return 0;
        }
        --session->protocolLevel;
    }
}

std::int32_t CddbHello(CddbSession* session, const char* userName, const char* hostName) {
    session->listActive = 0;
    if (userName == nullptr) {
        userName = "";
    }
    if (hostName == nullptr) {
        hostName = "";
    }
    if (session->http) {
        session->userName = userName;
        session->hostName = hostName;
        return CddbNegotiateProto(session) == 1 ? 1 : 0;
    }
    if (CddbNegotiateProto(session) == 0) {
        return 0;
    }
    std::string command = std::string("cddb hello ") + userName + " " + hostName + " " +
                          kCddbClientName + " " + kCddbClientVersion + "\n";
    if (CddbSendCommand(session, command.c_str(), static_cast<std::int32_t>(command.size())) < 1) {
        return 0;
    }
    char line[kCddbLineSize];
    if (CddbReadReply(session, line, sizeof line) == nullptr) {
        return 0;
    }
    if (Length(line) >= 3) {
        if (line[0] == '2' && line[2] == '0') {
            return 1;  // 200: handshake successful
        }
        if (line[0] == '4' && line[2] == '1') {
            return 0;  // 431: handshake not successful
        }
        if (line[0] == '4' && line[2] == '2') {
            return 1;  // 402: already shook hands
        }
    }
    return CddbReplyClass(session, line);
}

std::int32_t CddbSendCommand(CddbSession* session, const char* text, std::int32_t length) {
    if (text == nullptr) {
        return -1;
    }
    if (!session->http) {
        // A connection that failed or timed out stays down: later commands fail at once instead
        // of each waiting for the time-out again.
        if (session->connection.connected == 0) {
            return -1;
        }
        return NetSend(&session->connection, text, length);
    }
    if (length < 0) {
        return -1;
    }
    // A server that let a request time out is not asked again in this lookup: each further
    // request would wait for the whole time-out too.
    if (session->http->connection.lastSocketError == kSocketErrorTimedOut) {
        session->commandUrl.clear();
        return -1;
    }
    StartCommandUrl(session);
    std::size_t used = session->commandUrl.size();
    if (length == 0 || text[length - 1] != '\n') {
        // A piece of a longer command: keep it for the call that brings the line feed.
        std::string piece(text, static_cast<std::size_t>(length));
        session->commandUrl += EncodeToFit(piece, kCddbCommandUrlRoom - used);
        return length;
    }
    std::string piece(text, static_cast<std::size_t>(length) - 1);
    std::string tail = HelloParameters(session);
    if (used + tail.size() >= kCddbCommandUrlRoom) {
        session->commandUrl.clear();
        return -1;  // the hello parameters alone overflow the request
    }
    // The tail must fit, so the command gets the room that is left.
    session->commandUrl += EncodeToFit(piece, kCddbCommandUrlRoom - used - tail.size());
    session->commandUrl += tail;
    std::int32_t status = HttpGet(session->http.get(), kHttpKeepAlive, session->commandUrl.c_str());
    NetCopyState(&session->connection, session->http->connection);
    session->commandUrl.clear();
    return status == 200 ? length : -1;
}

std::size_t UrlEncode(const char* text, char* destination, std::size_t room) {
    if (destination == nullptr || room == 0) {
        return 0;
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::size_t count = 0;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (IsEscaped(c)) {
            if (count + 4 >= room) {
                destination[count] = '\0';
                return 0;
            }
            destination[count++] = '%';
            destination[count++] = kHex[c >> 4];
            destination[count++] = kHex[c & 0x0F];
        } else {
            if (count + 1 >= room) {
                destination[count] = '\0';
                return 0;
            }
            destination[count++] = c == ' ' ? '+' : static_cast<char>(c);
        }
    }
    destination[count] = '\0';
    return count;
}
