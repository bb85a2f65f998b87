// The prompt service of a test, installed while it lives: each box takes the next scripted
// answer (then its default answer), each choice the scripted line (0 unless told), and every
// request is kept for the test to read.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "services/prompt.h"

namespace testsupport {

class ScriptedPrompt : public PromptService {
  public:
    ScriptedPrompt() { SetPromptService(this); }
    ~ScriptedPrompt() override { SetPromptService(nullptr); }
    ScriptedPrompt(const ScriptedPrompt&) = delete;
    ScriptedPrompt& operator=(const ScriptedPrompt&) = delete;

    // The answer of the next box not yet scripted.
    void Answer(int answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back(answer);
    }
    // The line every choice from now on takes (-1: the user declines).
    void AnswerChoice(int line) {
        std::lock_guard<std::mutex> lock(mutex_);
        choice_ = line;
    }
    int MessageBox(const MessageBoxRequest& request) override {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.push_back(request);
        if (answers_.empty())
            return DefaultAnswer(request.style);
        int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    int Choose(const ChoiceRequest& request) override {
        std::lock_guard<std::mutex> lock(mutex_);
        choices_.push_back(request);
        return choice_;
    }
    std::vector<MessageBoxRequest> Boxes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }
    std::vector<ChoiceRequest> Choices() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return choices_;
    }
    // Forgets the requests seen so far (the script stays).
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.clear();
        choices_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::deque<int> answers_;
    int choice_ = 0;
    std::vector<MessageBoxRequest> boxes_;
    std::vector<ChoiceRequest> choices_;
};

}  // namespace testsupport
