/*
 * Maps window handles to receivers and passes posted messages to them. PostMsg, PostOwned and
 * ForwardMsg all end in PostWithRelease, which either delivers under the shared lock or releases
 * the payload itself.
 */
#include "services/messages.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {

// Receivers by handle. Delivery holds the lock shared, so UnregisterWindow (exclusive) returns
// only once no Deliver for that handle is running.
struct Registry {
    std::shared_mutex lock;
    std::unordered_map<Hwnd, MessageReceiver*> receivers;
    // Starts at 2, past the two reserved handles, and only grows.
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

// Only a snapshot: another thread may unregister the handle as soon as this returns.
bool IsWindowRegistered(Hwnd hwnd) {
    Registry& r = TheRegistry();
    std::shared_lock guard(r.lock);
    return r.receivers.count(hwnd) != 0;
}

bool PostMsg(Hwnd hwnd, std::uint32_t msg, MsgParam mp1, MsgParam mp2) {
    return payload_detail::PostWithRelease(hwnd, msg, mp1, mp2, nullptr);
}

bool payload_detail::PostWithRelease(Hwnd hwnd, std::uint32_t msg, MsgParam mp1, MsgParam mp2,
                                     PayloadRelease release) {
    Registry& r = TheRegistry();
    {
        // Held during Deliver, so a receiver must not register or unregister a window from there:
        // the exclusive lock would wait for this one.
        std::shared_lock guard(r.lock);
        auto it = r.receivers.find(hwnd);
        if (it != r.receivers.end() && it->second != nullptr) {
            it->second->Deliver(PostedMessage{hwnd, msg, mp1, mp2, release});
            return true;
        }
    }
    // Reached with the lock already dropped, so the release function may use the registry.
    ReleasePayload(PostedMessage{hwnd, msg, mp1, mp2, release});
    return false;
}

// The payload leaves the caller's hands whatever the result, although m still shows its pointers:
// m must not be released or taken afterwards.
bool ForwardMsg(Hwnd hwnd, const PostedMessage& m) {
    return payload_detail::PostWithRelease(hwnd, m.msg, m.mp1, m.mp2, m.release);
}

void ReleasePayload(const PostedMessage& m) {
    if (m.release != nullptr)
        m.release(m.mp1, m.mp2);
}
