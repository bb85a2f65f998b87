// Posting layer: opaque window handles and the program's posted messages.
//
// The core never touches a widget. A "window" is a handle that this layer resolves to a
// receiver: in the desktop program a Qt object (the message becomes a posted event), in tests a
// queue that the test drains. Posting is thread-safe and never blocks. A message posted to a
// handle with no receiver is dropped and its heap payload is released, exactly once.
//
// A heap payload is an object the poster hands over whole (PostOwned); the handler takes it
// back as the same type (TakePayload) or looks at it in place (PayloadOf).
#pragma once

#include <cstdint>
#include <memory>

using Hwnd = std::uintptr_t;      // 0: no window
using MsgParam = std::uintptr_t;  // a message parameter: a number or a pointer

inline constexpr Hwnd kNoWindow = 0;
inline constexpr Hwnd HWND_DESKTOP = 1;  // owner of boxes shown while no window exists

inline constexpr std::uint32_t WM_USER = 0x1000;
// The payloads, all owned (PostOwned): "string" is a std::string in UTF-8.
inline constexpr std::uint32_t UM_GRAB_PROGRESS = WM_USER + 1;   // mp1 GrabProgress
inline constexpr std::uint32_t UM_GRAB_DONE = WM_USER + 2;       // no payload
inline constexpr std::uint32_t UM_CDDB_STATUS = WM_USER + 4;     // mp1 string, mp2 RGB
inline constexpr std::uint32_t UM_TRACKS_READY = WM_USER + 5;    // mp1 TrackListPtr, mp2 drive
inline constexpr std::uint32_t UM_SET_TRACK_NAME = WM_USER + 6;  // mp1 index, mp2 string
inline constexpr std::uint32_t UM_SET_ARTIST = WM_USER + 7;      // mp1 string
inline constexpr std::uint32_t UM_SET_TITLE = WM_USER + 8;       // mp1 string
inline constexpr std::uint32_t UM_SET_GENRE = WM_USER + 9;       // mp1 string
inline constexpr std::uint32_t UM_SAVE_PAGE = WM_USER + 10;      // sent with the notebook's batch
// A lookup's names: mp1 PostedNames (ui/namessource.h), applied whole.
inline constexpr std::uint32_t UM_SET_DISC_NAMES = WM_USER + 20;
// The texts that follow come from mp1 (a NamesSource number) and mp2 (NamesOrigin, cddb/lookup.h:
// the server asked and what could not be kept): the disc's record starts anew.
inline constexpr std::uint32_t UM_NAMES_SOURCE = WM_USER + 21;
// Close request a worker posts to its dialog when it has finished (no payload).
inline constexpr std::uint32_t WM_CLOSE = 0x0029;
// Text for a status panel: mp1 string.
inline constexpr std::uint32_t WM_SETWINDOWPARAMS = 0x000B;

// Releases a message's heap payload. The poster names it, so this layer knows no payload type.
using PayloadRelease = void (*)(MsgParam mp1, MsgParam mp2);

struct PostedMessage {
    Hwnd hwnd;
    std::uint32_t msg;
    MsgParam mp1;
    MsgParam mp2;
    PayloadRelease release = nullptr;  // nullptr: no heap payload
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
// handle has no receiver. Numbers only: a heap payload goes with PostOwned.
bool PostMsg(Hwnd hwnd, std::uint32_t msg, MsgParam mp1, MsgParam mp2);
// A message taken from one receiver posted on to another, its payload and release with it.
bool ForwardMsg(Hwnd hwnd, const PostedMessage& m);

// Releases the heap payload a message carries with its release function; without one: nothing.
void ReleasePayload(const PostedMessage& m);

namespace payload_detail {
// PostMsg with the payload's release; when no receiver takes it, the payload is released.
bool PostWithRelease(Hwnd hwnd, std::uint32_t msg, MsgParam mp1, MsgParam mp2,
                     PayloadRelease release);
// One release per payload type and parameter; its address is what marks the payload's type.
template <typename T, typename D>
void ReleaseMp1(MsgParam mp1, MsgParam) {
    D{}(reinterpret_cast<T*>(mp1));
}
template <typename T, typename D>
void ReleaseMp2(MsgParam, MsgParam mp2) {
    D{}(reinterpret_cast<T*>(mp2));
}
}  // namespace payload_detail

// Posts an owned object as the message's payload, in mp1 or in mp2 as the arguments stand:
// PostOwned(hwnd, UM_SET_ARTIST, std::make_unique<std::string>(artist)) or
// PostOwned(hwnd, UM_SET_TRACK_NAME, index, std::make_unique<std::string>(name)). The deleter
// must be stateless. Returns as PostMsg; a payload nobody takes is released once (by the
// posting layer when no receiver takes the message, else by ReleasePayload).
template <typename T, typename D>
bool PostOwned(Hwnd hwnd, std::uint32_t msg, std::unique_ptr<T, D> payload, MsgParam mp2 = 0) {
    return payload_detail::PostWithRelease(hwnd, msg, reinterpret_cast<MsgParam>(payload.release()),
                                           mp2, &payload_detail::ReleaseMp1<T, D>);
}
template <typename T, typename D>
bool PostOwned(Hwnd hwnd, std::uint32_t msg, MsgParam mp1, std::unique_ptr<T, D> payload) {
    return payload_detail::PostWithRelease(hwnd, msg, mp1,
                                           reinterpret_cast<MsgParam>(payload.release()),
                                           &payload_detail::ReleaseMp2<T, D>);
}

// The message's payload when it is a T posted with PostOwned (with deleter D); else null
// (none, taken, or of another type). The message keeps it.
template <typename T, typename D = std::default_delete<T>>
T* PayloadOf(const PostedMessage& m) {
    if (m.release == &payload_detail::ReleaseMp1<T, D>)
        return reinterpret_cast<T*>(m.mp1);
    if (m.release == &payload_detail::ReleaseMp2<T, D>)
        return reinterpret_cast<T*>(m.mp2);
    return nullptr;
}

// Takes the payload over (as PayloadOf finds it): the message then carries none, so releasing
// it does nothing; the other parameter stays as it was.
template <typename T, typename D = std::default_delete<T>>
std::unique_ptr<T, D> TakePayload(PostedMessage& m) {
    T* payload = PayloadOf<T, D>(m);
    if (payload == nullptr)
        return nullptr;
    if (m.release == &payload_detail::ReleaseMp1<T, D>)
        m.mp1 = 0;
    else
        m.mp2 = 0;
    m.release = nullptr;
    return std::unique_ptr<T, D>(payload);
}
