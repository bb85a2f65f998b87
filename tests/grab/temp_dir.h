// Each test runs in a fresh temporary directory that is its current directory (where QUILLET.INI
// is looked up), with the status texts captured and a scripted prompt service.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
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
    testsupport::StatusCapture status_;
    testsupport::ScriptedPrompt prompt_;
};
