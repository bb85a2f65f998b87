// The status line of a test, installed while it lives: keeps every text the code under test
// reports, with its colour and whether it was posted.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "services/status.h"

namespace testsupport {

class StatusCapture : public StatusSink {
  public:
    struct Entry {
        bool posted;        // PostText; otherwise SetColourAndText
        std::uint32_t rgb;  // 0 for a posted text
        std::string text;
    };

    StatusCapture() { SetStatusSink(this); }
    ~StatusCapture() override { SetStatusSink(nullptr); }
    StatusCapture(const StatusCapture&) = delete;
    StatusCapture& operator=(const StatusCapture&) = delete;

    void SetColourAndText(std::uint32_t rgb, const std::string& text) override {
        Add({false, rgb, text});
    }
    void PostText(const std::string& text) override { Add({true, 0, text}); }
    void RestartClearTimer() override {}

    std::vector<Entry> Entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    std::vector<std::string> Texts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> texts;
        for (const Entry& e : entries_)
            texts.push_back(e.text);
        return texts;
    }
    // The last text, or "" when none was reported.
    std::string Last() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.empty() ? std::string() : entries_.back().text;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
    }

  private:
    void Add(Entry entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace testsupport
