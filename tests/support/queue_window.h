// A window of the posting layer whose messages a test reads: registered while it lives; it keeps
// each message with its payload and releases the payloads when cleared or gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "services/messages.h"

namespace testsupport {

class QueueWindow : public MessageReceiver {
  public:
    QueueWindow() { hwnd = RegisterWindow(this); }
    ~QueueWindow() override {
        UnregisterWindow(hwnd);
        Clear();
    }
    QueueWindow(const QueueWindow&) = delete;
    QueueWindow& operator=(const QueueWindow&) = delete;

    void Deliver(const PostedMessage& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(message);
        changed_.notify_all();
    }
    // The messages so far; their payloads live until Clear or the window goes.
    std::vector<PostedMessage> Messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // Waits (a minute unless told) until the last message is msg; the messages so far.
    std::vector<PostedMessage> WaitFor(std::uint32_t msg,
                                       std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit,
                          [&] { return !messages_.empty() && messages_.back().msg == msg; });
        return messages_;
    }
    // Waits (a minute unless told) until done holds for the messages so far; the messages.
    template <typename Done>
    std::vector<PostedMessage> WaitUntil(Done done,
                                         std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return done(messages_); });
        return messages_;
    }
    // Releases the payloads and forgets the messages.
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const PostedMessage& m : messages_)
            ReleasePayload(m);
        messages_.clear();
    }

    Hwnd hwnd = kNoWindow;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PostedMessage> messages_;
};

}  // namespace testsupport
