// Each test runs in a fresh temporary directory that is its current directory (where QUILLET.INI
// is looked up), with the status texts captured and a scripted prompt service. XDG_CONFIG_HOME
// is a directory inside it, so the user's own store of trusted plug-ins is never touched.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/keys.h"
#include "settings/profile.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/status_capture.h"

class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.Enter("quillet-grab"));
        dir_ = scratch_.path();
        config_.emplace("XDG_CONFIG_HOME", (dir_ / "config").string());
    }
    void TearDown() override {
        config_.reset();
        scratch_.Remove();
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
    static std::string ReadFile(const std::string& name) { return testfiles::ReadFile(name); }
    testfiles::ScratchDir scratch_;
    std::filesystem::path dir_;
    std::optional<testfiles::EnvValue> config_;
    testsupport::StatusCapture status_;
    testsupport::ScriptedPrompt prompt_;
};
