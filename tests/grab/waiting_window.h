// A window of the posting layer whose messages a grab test waits for: the run's progress
// reports, each job's end and the run's last message.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "grab/grab.h"
#include "services/messages.h"

// A window whose messages a test waits for.
class WaitingWindow : public MessageReceiver {
  public:
    WaitingWindow() { hwnd = RegisterWindow(this); }
    ~WaitingWindow() override {
        UnregisterWindow(hwnd);
        for (const PostedMessage& m : queue_)
            ReleasePayload(m);
    }
    void Deliver(const PostedMessage& message) override {
        // On the poster's thread, before the message is queued.
        if (onDeliver)
            onDeliver(message);
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(message);
        ready_.notify_all();
    }
    // Takes messages up to the run's last one (UM_GRAB_DONE with mp1 0): the jobs whose end was
    // posted, in that order, and the progress reports; false after 20 s without a message.
    bool WaitForEnd(std::vector<std::size_t>* ended, std::vector<GrabProgress>* reports = nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (!queue_.empty()) {
                PostedMessage m = queue_.front();
                queue_.pop_front();
                if (m.msg == UM_GRAB_PROGRESS && reports != nullptr)
                    reports->push_back(*PayloadOf<GrabProgress>(m));
                ReleasePayload(m);
                if (m.msg == UM_GRAB_DONE && m.mp1 == 0)
                    return true;
                if (m.msg == UM_GRAB_DONE && ended != nullptr)
                    ended->push_back(static_cast<std::size_t>(m.mp1) - 1);
            }
            if (ready_.wait_for(lock, std::chrono::seconds(20)) == std::cv_status::timeout)
                return false;
        }
    }
    // Takes messages up to the first progress report of a job; the jobs whose end was posted
    // before it go to *ended (the track before may be flushed and named first).
    bool WaitForProgressOf(std::uint32_t job, std::vector<std::size_t>* ended = nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (!queue_.empty()) {
                PostedMessage m = queue_.front();
                queue_.pop_front();
                const bool found =
                    m.msg == UM_GRAB_PROGRESS && PayloadOf<GrabProgress>(m)->job == job;
                if (m.msg == UM_GRAB_DONE && m.mp1 != 0 && ended != nullptr)
                    ended->push_back(static_cast<std::size_t>(m.mp1) - 1);
                ReleasePayload(m);
                if (found)
                    return true;
            }
            if (ready_.wait_for(lock, std::chrono::seconds(20)) == std::cv_status::timeout)
                return false;
        }
    }
    // Takes messages up to and including the next one of this kind; false after 20 s.
    bool WaitFor(std::uint32_t msg) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (!queue_.empty()) {
                PostedMessage m = queue_.front();
                queue_.pop_front();
                ReleasePayload(m);
                if (m.msg == msg)
                    return true;
            }
            if (ready_.wait_for(lock, std::chrono::seconds(20)) == std::cv_status::timeout)
                return false;
        }
    }
    Hwnd hwnd = kNoWindow;
    std::function<void(const PostedMessage&)> onDeliver;

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<PostedMessage> queue_;
};
