// Each test runs in a fresh temporary directory that is its current directory (where QUILLET.INI
// is looked up), with the status texts captured and a scripted prompt service.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "settings/keys.h"
#include "settings/profile.h"
#include "tests/cddb/status_capture.h"
#include "tests/support/scratch.h"
#include "ui/prompt.h"

// Answers every box with the next scripted answer (then its default) and keeps the requests.
class ScriptedPrompt : public PromptService {
  public:
    ScriptedPrompt() { SetPromptService(this); }
    ~ScriptedPrompt() override { SetPromptService(nullptr); }
    ScriptedPrompt(const ScriptedPrompt&) = delete;
    ScriptedPrompt& operator=(const ScriptedPrompt&) = delete;

    void Answer(int answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back(answer);
    }
    int MessageBox(const MessageBoxRequest& request) override {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.push_back(request);
        if (answers_.empty())
            return DefaultAnswer(request.style);
        int a = answers_.front();
        answers_.erase(answers_.begin());
        return a;
    }
    int Choose(const ChoiceRequest&) override { return -1; }
    std::vector<MessageBoxRequest> Boxes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return boxes_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<int> answers_;
    std::vector<MessageBoxRequest> boxes_;
};

class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.Enter("quillet-grab"));
        dir_ = scratch_.path();
    }
    void TearDown() override { scratch_.Remove(); }
    static void SetInt(SettingId id, std::int32_t value) {
        HINI hini = OpenSettings(kProfileName);
        ASSERT_TRUE(WriteIntSetting(hini, id, value));
        CloseSettings(hini);
    }
    static void SetText(SettingId id, const std::string& value) {
        HINI hini = OpenSettings(kProfileName);
        ASSERT_TRUE(WriteTextSetting(hini, id, value));
        CloseSettings(hini);
    }
    static std::string ReadFile(const std::string& name) { return testfiles::ReadFile(name); }
    testfiles::ScratchDir scratch_;
    std::filesystem::path dir_;
    testpeers::StatusCapture status_;
    ScriptedPrompt prompt_;
};
