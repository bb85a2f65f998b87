// The CDDB lookup job: fills the main window with a disc's artist, title, genre and track names,
// from the local cache or from a CDDB server. It runs on a thread of its own and reports only
// through posted messages to its dialog (status texts, results, and the close request last).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cddb/session.h"
#include "services/messages.h"

// Colours (RGB) of the connection dialog's status texts (catalogue messages kMsgLookupConnecting,
// kMsgLookupReceivingLogin, kMsgLookupSendingQuery, kMsgLookupQuerying), in the order shown.
inline constexpr std::uint32_t kLookupConnectingColour = 0xFF0000;
inline constexpr std::uint32_t kLookupReceivingLoginColour = 0x0000FF;
inline constexpr std::uint32_t kLookupSendingQueryColour = 0x0000F0;
inline constexpr std::uint32_t kLookupQueryingColour = 0xF0F0F0;

// How a lookup ended, carried as the first parameter of its close request. A lookup that could
// not start closes with Failed.
enum class CddbLookupOutcome : std::uint32_t {
    Failed = 0,    // the profile, the connection or the server failed
    Found = 1,     // a record, from the cache or the server, was delivered
    NotFound = 2,  // the server knows no such disc, or there is no disc to look up
};

// Another source of names asked on the lookup thread before CDDB (the program's MusicBrainz
// lookup): it posts what it found to dialog itself and returns the outcome, or nothing when CDDB
// is to be asked. cacheOnly: only what is kept on disk may answer, nothing is sent.
using CddbNamesSource =
    std::function<std::optional<CddbLookupOutcome>(Hwnd dialog, bool cacheOnly)>;

// What the dialog hands the thread. The session is shared: the dialog keeps it for as long as it
// is open, and a lookup whose dialog was cancelled frees it when its thread ends.
struct CddbLookupStart {
    Hwnd dialog = kNoWindow;
    std::shared_ptr<CddbSession> session;
    CddbNamesSource before;  // may be empty
    // The order of the sources: false (Search) asks before, then CDDB (cache, then server);
    // true (after a scan) asks what is kept of both first (before with cacheOnly, the CDDB
    // cache), and then, with online, before and the CDDB server.
    bool cachesFirst = false;
    bool online = true;
};

// Where the texts that follow UM_NAMES_SOURCE come from: its mp2 (PostOwned).
struct NamesOrigin {
    std::string server;  // the CDDB server asked; empty for the cache
    std::string note;    // what went wrong beside them: the record could not be kept; or empty
};

// The thread's body. Posts UM_CDDB_STATUS, UM_SET_GENRE, UM_NAMES_SOURCE (the CDDB cache or
// CDDB), UM_SET_TRACK_NAME, UM_SET_ARTIST and UM_SET_TITLE to start.dialog, and WM_CLOSE as its
// last act, with the CddbLookupOutcome as its first parameter. Texts travel as heap copies; a
// message to a dialog that is gone is dropped and its copy released.
void CddbLookupThread(CddbLookupStart start);

// Starts CddbLookupThread on a new thread. A thread that could not be started is not joinable;
// the dialog then gets its close request at once.
std::thread StartCddbLookup(Hwnd dialog, std::shared_ptr<CddbSession> session);
std::thread StartCddbLookup(CddbLookupStart start);

// True while a lookup thread started by StartCddbLookup has not ended. A cancelled lookup runs
// on to its end (its blocking socket calls cannot be stopped) and re-reads the disc on the way,
// so the commands that re-read, write or play the disc, and a new lookup, wait for this to turn
// false. Any thread may ask; when none runs, the threads handed over by AbandonCddbLookup are
// joined here.
bool CddbLookupRunning();
// Takes over the thread of a lookup whose dialog has gone: it is joined once it has ended
// (by CddbLookupRunning, or when the process ends).
void AbandonCddbLookup(std::thread thread);
