// Posting layer: opaque window handles and the program's posted messages.
//
// The core never touches a widget. A "window" is a handle that this layer resolves to a
// receiver: in the desktop program a Qt object (the message becomes a posted event), in tests a
// queue that the test drains. Posting is thread-safe and never blocks. A message posted to a
// handle with no receiver is dropped and its heap payload is released, exactly once.
#pragma once

#include <cstdint>

using Hwnd = std::uintptr_t;      // 0: no window
using MsgParam = std::uintptr_t;  // a message parameter: a number or a pointer

inline constexpr Hwnd kNoWindow = 0;
inline constexpr Hwnd HWND_DESKTOP = 1;  // owner of boxes shown while no window exists

inline constexpr std::uint32_t WM_USER = 0x1000;
inline constexpr std::uint32_t UM_GRAB_PROGRESS = WM_USER + 1;   // mp1 GrabProgress* (heap)
inline constexpr std::uint32_t UM_GRAB_DONE = WM_USER + 2;       // no payload
inline constexpr std::uint32_t UM_CDDB_STATUS = WM_USER + 4;     // mp1 static text, mp2 RGB
inline constexpr std::uint32_t UM_TRACKS_READY = WM_USER + 5;    // mp1 track list block (heap)
inline constexpr std::uint32_t UM_SET_TRACK_NAME = WM_USER + 6;  // mp1 index, mp2 char* (heap)
inline constexpr std::uint32_t UM_SET_ARTIST = WM_USER + 7;      // mp1 char* (heap)
inline constexpr std::uint32_t UM_SET_TITLE = WM_USER + 8;       // mp1 char* (heap)
inline constexpr std::uint32_t UM_SET_GENRE = WM_USER + 9;       // mp1 char* (heap)
inline constexpr std::uint32_t UM_SAVE_PAGE = WM_USER + 10;      // sent with the notebook's batch
// A lookup's names: mp1 DiscNames* (heap, posted with its release), applied whole.
inline constexpr std::uint32_t UM_SET_DISC_NAMES = WM_USER + 20;
// The texts that follow come from mp1 (a NamesSource number) and mp2 (the lookup's NamesOrigin,
// heap, posted with its release): the disc's record starts anew.
inline constexpr std::uint32_t UM_NAMES_SOURCE = WM_USER + 21;
// Close request a worker posts to its dialog when it has finished (no payload).
inline constexpr std::uint32_t WM_CLOSE = 0x0029;
// Text for a status panel: mp1 char*, mp2 1 when the text is a heap copy to release, 0 when it
// is a text-store text that lives until shutdown.
inline constexpr std::uint32_t WM_SETWINDOWPARAMS = 0x000B;

// Releases a message's heap payload. The poster names it, so this layer knows no payload type.
using PayloadRelease = void (*)(MsgParam mp1, MsgParam mp2);

struct PostedMessage {
    Hwnd hwnd;
    std::uint32_t msg;
    MsgParam mp1;
    MsgParam mp2;
    PayloadRelease release = nullptr;  // nullptr: the text release of the message kind, if any
};

// Whatever stands behind a window handle. Deliver runs on the posting thread: it must be
// thread-safe and must not block (queue the message, or post a Qt event). Once Deliver has been
// called the receiver owns the payload and releases it with ReleasePayload when it is done or
// when the message can no longer be handled.
class MessageReceiver {
  public:
    virtual ~MessageReceiver() = default;
    virtual void Deliver(const PostedMessage& message) = 0;
};

// Registers a receiver and returns its new handle (never 0 or HWND_DESKTOP). Handles are not
// reused while the process runs, so a stale handle never reaches a newer window.
Hwnd RegisterWindow(MessageReceiver* receiver);
// After this returns no Deliver call for the handle is running or will start.
void UnregisterWindow(Hwnd hwnd);
bool IsWindowRegistered(Hwnd hwnd);

// Thread-safe, never blocks. Returns true when a receiver took the message; false when the
// handle has no receiver, in which case the payload has already been released. A payload that
// is not one of the program's heap texts (see ReleasePayload) comes with its release function.
bool PostMsg(Hwnd hwnd, std::uint32_t msg, MsgParam mp1, MsgParam mp2,
             PayloadRelease release = nullptr);

// Releases the heap payload a message carries: with its own release function when it has one,
// else the malloc'd texts and progress copies of the program's messages with free. Messages
// without a payload: nothing.
void ReleasePayload(const PostedMessage& m);
void ReleasePayload(std::uint32_t msg, MsgParam mp1, MsgParam mp2);

// A heap copy of a text for a message payload (malloc'd; released by ReleasePayload).
char* CopyPayloadText(const char* text);
