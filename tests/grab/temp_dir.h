// Each test runs in a fresh temporary directory that is its current directory (where QUILLET.INI
// is looked up), with the status texts captured and a scripted prompt service.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "settings/keys.h"
#include "settings/profile.h"
#include "tests/cddb/status_capture.h"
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
        std::string base = std::filesystem::temp_directory_path() / "quillet-grab-XXXXXX";
        ASSERT_NE(::mkdtemp(base.data()), nullptr);
        dir_ = base;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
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
    static std::string ReadFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir_, old_;
    testpeers::StatusCapture status_;
    ScriptedPrompt prompt_;
};
