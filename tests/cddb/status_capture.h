// Collects the texts the code under test reports to the status line.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ui/status.h"

namespace testpeers {

// Makes itself the status sink while it lives and keeps the reported texts in order, from either
// reporting call; colour and clear timer are ignored. A mutex guards the list, and readers get
// copies, so reports may arrive from another thread.
class StatusCapture : public StatusSink {
  public:
    StatusCapture() { SetStatusSink(this); }
    // Clears the sink instead of restoring an earlier one, so two overlapping captures would leave
    // the survivor unregistered.
    ~StatusCapture() override { SetStatusSink(nullptr); }
    StatusCapture(const StatusCapture&) = delete;
    StatusCapture& operator=(const StatusCapture&) = delete;

    void SetColourAndText(std::uint32_t, const std::string& text) override { Add(text); }
    void PostText(const std::string& text) override { Add(text); }
    void RestartClearTimer() override {}

    std::vector<std::string> Texts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }
    // The last text, or "" when none was reported.
    std::string Last() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_.empty() ? std::string() : texts_.back();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.clear();
    }

  private:
    void Add(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.push_back(text);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

}  // namespace testpeers
