// The CDDB lookup job: fills the main window with a disc's artist, title, genre and track names,
// from the local cache or from a CDDB server. It runs on a thread of its own and reports only
// through posted messages to its dialog (status texts, results, and the close request last).
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "cddb/session.h"
#include "ui/messages.h"

// Status texts of the connection dialog, with their colours (RGB), in the order shown.
inline constexpr const char* kLookupConnecting = "Connecting...";
inline constexpr const char* kLookupReceivingLogin = "Conected. Receiving login info...";
inline constexpr const char* kLookupSendingQuery = "Logged In. Sending query...";
inline constexpr const char* kLookupQuerying = "Quering CD";
inline constexpr std::uint32_t kLookupConnectingColour = 0xFF0000;
inline constexpr std::uint32_t kLookupReceivingLoginColour = 0x0000FF;
inline constexpr std::uint32_t kLookupSendingQueryColour = 0x0000F0;
inline constexpr std::uint32_t kLookupQueryingColour = 0xF0F0F0;

inline constexpr const char* kLookupNotFoundText = "Can not find information about this CD";
inline constexpr const char* kLookupNotFoundCaption = "CDDB Error";

// What the dialog hands the thread. The session is shared: the dialog keeps it for as long as it
// is open, and a lookup whose dialog was cancelled frees it when its thread ends.
struct CddbLookupStart {
    Hwnd dialog = kNoWindow;
    std::shared_ptr<CddbSession> session;
};

// The thread's body. Posts UM_CDDB_STATUS, UM_SET_GENRE, UM_SET_TRACK_NAME, UM_SET_ARTIST and
// UM_SET_TITLE to start.dialog, and WM_CLOSE as its last act. Texts travel as heap copies; a
// message to a dialog that is gone is dropped and its copy released.
void CddbLookupThread(CddbLookupStart start);

// Starts CddbLookupThread on a new thread.
std::thread StartCddbLookup(Hwnd dialog, std::shared_ptr<CddbSession> session);
