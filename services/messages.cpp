/*
 * Maps window handles to receivers and passes posted messages to them, through one registry
 * guarded by a reader-writer lock. PostMsg finds the receiver and calls it under the shared lock,
 * or releases the payload itself when there is none. ReleasePayload prefers the message's own
 * function and otherwise picks the parameter to free by message number.
 */
#include "services/messages.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {

// Receivers by handle. Delivery holds the lock shared, so UnregisterWindow (exclusive) returns
// only once no Deliver for that handle is running.
struct Registry {
    std::shared_mutex lock;
    std::unordered_map<Hwnd, MessageReceiver*> receivers;
    Hwnd next = HWND_DESKTOP + 1;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

Hwnd RegisterWindow(MessageReceiver* receiver) {
    Registry& r = TheRegistry();
    std::unique_lock guard(r.lock);
    Hwnd hwnd = r.next++;
    r.receivers[hwnd] = receiver;
    return hwnd;
}

void UnregisterWindow(Hwnd hwnd) {
    Registry& r = TheRegistry();
    std::unique_lock guard(r.lock);
    r.receivers.erase(hwnd);
}

bool IsWindowRegistered(Hwnd hwnd) {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    return r.receivers.count(hwnd) != 0;
}

bool PostMsg(Hwnd hwnd, std::uint32_t msg, MsgParam mp1, MsgParam mp2, PayloadRelease release) {
    Registry& r = TheRegistry();
    {
        std::shared_lock guard(r.lock);
        auto it = r.receivers.find(hwnd);
        if (it != r.receivers.end() && it->second != nullptr) {
            // Runs with the shared lock held, so a receiver that registered or unregistered a
            // window from inside Deliver would deadlock on the exclusive lock.
            it->second->Deliver(PostedMessage{hwnd, msg, mp1, mp2, release});
            return true;
        }
    }
    // The lock is already dropped here, so a release function may itself use the registry.
    ReleasePayload(PostedMessage{hwnd, msg, mp1, mp2, release});
    return false;
}

void ReleasePayload(const PostedMessage& m) {
    if (m.release != nullptr) {
        m.release(m.mp1, m.mp2);
        return;
    }
    ReleasePayload(m.msg, m.mp1, m.mp2);
}

// UM_TRACKS_READY has no case: its block is freed only through a release function the poster
// supplies.
void ReleasePayload(std::uint32_t msg, MsgParam mp1, MsgParam mp2) {
    switch (msg) {
        case UM_GRAB_PROGRESS:
        case UM_SET_ARTIST:
        case UM_SET_TITLE:
        case UM_SET_GENRE:
            std::free(reinterpret_cast<void*>(mp1));
            break;
        case UM_SET_TRACK_NAME:
            std::free(reinterpret_cast<void*>(mp2));
            break;
        case WM_SETWINDOWPARAMS:
            if (mp2 != 0) {
                std::free(reinterpret_cast<void*>(mp1));
            }
            break;
        default:
            break;
    }
}

// Null text becomes an empty heap string, so null comes back only when malloc fails.
char* CopyPayloadText(const char* text) {
    if (text == nullptr) {
        text = "";
    }
    std::size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, n + 1);
    }
    return copy;
}
