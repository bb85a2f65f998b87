// CDDB protocol session: one lookup's conversation with a CDDB server, over cddbp (a TCP
// connection with greeting, protocol level and handshake) or over HTTP (one GET of the server's
// CDDB script per command, optionally through a proxy). The session also holds the disc texts
// that the record readers (cddb/xmcd.h, cddb/cache.h) fill.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cddb/http.h"
#include "cddb/net.h"
#include "services/messages.h"

inline constexpr const char* kCddbClientName = "Quillet";
inline constexpr const char* kCddbClientVersion = "2.00";

inline constexpr int kCddbTrackTexts = 256;               // track numbers 0..255 of a record
inline constexpr std::size_t kCddbChosenRoom = 256;       // chosen match line, with terminator
inline constexpr std::size_t kCddbDirectoryRoom = 260;    // cache directory, with terminator
inline constexpr std::size_t kCddbCommandUrlRoom = 2048;  // HTTP command URL, with terminator
inline constexpr std::size_t kCddbCategoryRoom = 24;
inline constexpr std::size_t kCddbTitleRoom = 80;

// Reply buffer sizes.
inline constexpr std::int32_t kCddbLineSize = 512;  // greeting, hello, query, record lines
inline constexpr std::int32_t kCddbProtoLineSize = 128;
inline constexpr std::int32_t kCddbChoiceLineSize = 256;

// A multi-line reply is read to its "." line; a peer that never sends one is cut off here so a
// lookup cannot run (and fill the disk) for ever.
inline constexpr std::size_t kCddbMaxListBytes = 16u << 20;
// Longest text kept for one record field; longer continuations are dropped.
inline constexpr std::size_t kCddbMaxFieldText = 65535;

struct CddbTrackText {
    std::optional<std::string> title;
    std::optional<std::string> extended;
};

// How the last multi-line reply ended. Only a terminated reply is whole.
enum class CddbListEnd {
    Open,        // still being read (or none read yet)
    Terminated,  // its "." line arrived
    Broken,      // the stream or body ended before the "." line, or inside a line
    Failed,      // a read failed (the transport has reported why: an error, the time-out)
    TooLong,     // kCddbMaxListBytes arrived without the "." line
};

struct CddbSession {
    NetConn connection;                     // cddbp connection; mirrors the HTTP state in HTTP mode
    char chosenLine[kCddbChosenRoom] = {};  // the match line chosen among inexact matches
    std::uint32_t trackCount = 0;
    std::uint32_t discId = 0;  // identifier of the disc in the drive
    std::optional<std::string> artist;
    std::optional<std::string> discTitle;
    std::optional<std::string> extendedDisc;
    std::array<CddbTrackText, kCddbTrackTexts> tracks;
    int listActive = 0;
    std::int32_t protocolLevel = 0;
    std::unique_ptr<HttpConn> http;  // present only in HTTP mode
    std::string scriptPath;
    std::string userName;  // HTTP mode: for the hello parameter
    std::string hostName;
    std::string cacheDirectory;  // at most kCddbDirectoryRoom - 1 characters
    Hwnd owner = kNoWindow;      // owner of the inexact-match choice
    // Set by the dialog when the user cancelled: nobody waits for this lookup any more, so it
    // asks the user nothing (no choice among matches, no "not found" box).
    std::atomic<bool> cancelled{false};
    // Set by the query when the user declined the choice among matches: nothing is read.
    bool matchDeclined = false;
    // A lookup nobody watches (the one after a scan): it asks nothing either, and a list of
    // inexact matches gives no names. Set before the lookup starts.
    bool unattended = false;
    std::string commandUrl;  // HTTP mode: the request being assembled

    // The whole disc title value as read so far; artist and disc title are split from it.
    std::optional<std::string> discTitleValue;
    CddbListEnd listEnd = CddbListEnd::Open;
    std::size_t listBytes = 0;  // bytes of the current multi-line reply
    // The last reply line read ended without its line feed because the stream (or the body)
    // ended, not because the buffer was full.
    bool lastLineCut = false;
    // The last read filled the buffer inside a line, so the next read gets the rest of it; and
    // whether the last read was such a rest. A rest that starts with "." is no end of a list.
    bool lineContinues = false;
    bool readContinuedLine = false;
    // The last "cddb read" brought a record that did not arrive whole: nothing of it is kept.
    bool recordIncomplete = false;
    // Why the record of the last "cddb read" could not be kept in the cache (the directory or
    // the file, and the reason); empty when it was kept or there was nothing to keep. The
    // record's texts are the answer all the same.
    std::string cacheTrouble;
};

struct CddbMatch {
    char category[kCddbCategoryRoom] = {};
    char title[kCddbTitleRoom] = {};
    std::uint32_t discId = 0;
};

// Creation reads CDDB "Directory" from the profile. Destruction frees every text and closes
// the connection.
std::unique_ptr<CddbSession> CddbCreateSession();
void CddbDestroySession(std::unique_ptr<CddbSession> session);

// Switches the session to HTTP mode and opens the connection (to the proxy when one is given).
// proxyUrl may be null or empty. The connected flag.
std::int32_t CddbOpenHttp(CddbSession* session, const char* serverUrl, const char* proxyUrl,
                          const char* scriptPath);
// 1 when the socket was closed. In HTTP mode the HTTP connection is destroyed as well.
std::int32_t CddbClose(CddbSession* session);
void CddbClearTexts(CddbSession* session);

// 1 ready, 0 refused or failed. HTTP mode has no greeting: 1.
std::int32_t CddbReadBanner(CddbSession* session);
// Agrees on a protocol level from 3 down. 1 done, 0 failed (also when level 1 is refused).
std::int32_t CddbNegotiateProto(CddbSession* session);
// 1 accepted (or already shaken hands), 0 refused or failed.
std::int32_t CddbHello(CddbSession* session, const char* userName, const char* hostName);
// text ends in a line feed. cddbp: what NetSend returns. HTTP: length when the server answered
// 200, else -1; a piece without a line feed is kept for the next call and length returned.
std::int32_t CddbSendCommand(CddbSession* session, const char* text, std::int32_t length);
// One reply line with its line ending, or null when the read failed. NUL bytes of the line are
// dropped, so the text ends at its real end.
char* CddbReadReply(CddbSession* session, char* buffer, std::int32_t size);
// The next line of the open multi-line reply, or null at its end (the "." line, the end of the
// stream, an error, or kCddbMaxListBytes read). session->listEnd tells which.
char* CddbReadListLine(CddbSession* session, char* buffer, std::int32_t size);
// Marks a multi-line reply as open (list active, nothing read yet).
void CddbOpenList(CddbSession* session);
// What a multi-line reply was: the message of an incomplete one names it.
enum class CddbListKind { Matches, Record };
// Tells the status line that the multi-line reply just read is incomplete, unless it ended whole
// or the transport has already said why.
void CddbReportIncompleteList(const CddbSession* session, CddbListKind kind);
// 1 for "1xx"/"2xx", 2 for "3xx", 0 for anything else.
std::int32_t CddbReplyClass(const CddbSession* session, const char* line);

// Re-reads the disc in the drive and queries the server. 1 a match is in *match, -1 no match
// (also when the disc cannot be read, and when a list of matches holds no entry, the user
// declined it (matchDeclined) or the lookup was cancelled before one was chosen), 0 failure, else
// the reply class of an unexpected reply.
std::int32_t CddbQuery(CddbSession* session, std::uint32_t drive, CddbMatch* match);
// One line of a list of matches, "category identifier title", into *match: the category cut at
// 19 characters (the rest of a longer word skipped), the identifier in hexadecimal, the title
// to the line end cut at 79. Fields the line does not supply stay as they are. Returns where the
// title begins in text (its whole length when the line has no category or identifier).
std::size_t CddbParseMatchLine(const char* text, CddbMatch* match);
// The catalogue message (resources/texts.h) that names one of CDDB's eleven categories in
// words ("rock": "Rock"), the name matched without case; 0 for any other name.
std::int32_t CddbCategoryMessage(const char* category);
// "cddb read" of the match: parses the record into the session and stores it in the cache under
// the matched identifier and, when it differs, under the disc's own (the user's cache directory
// is made then; what failed is in cacheTrouble). 1 read (or no such entry),
// 0 failure, else the reply class of an unexpected reply. A record that does not arrive whole
// (no "." line, cut inside a line, longer than kCddbMaxListBytes) is reported, leaves the
// session without texts and sets recordIncomplete; the result is then 0.
std::int32_t CddbReadRecord(CddbSession* session, const char* category, std::uint32_t discId);

// Form encoding into destination (room characters with the terminator). The number of
// characters written, 0 when the text had to be cut.
std::size_t UrlEncode(const char* text, char* destination, std::size_t room);

// The disc's CDDB values, read afresh from the drive.
struct CddbDiscValues {
    std::uint32_t discId = 0;
    std::uint32_t trackCount = 0;
    std::string queryLine;
};
// Locks the drive, re-reads its table of contents, fetches the values and unlocks. CD-layer
// result code, 0 on success.
std::uint32_t CddbFetchDiscValues(std::uint32_t drive, CddbDiscValues* values);
