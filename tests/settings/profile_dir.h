// Each test runs in a fresh temporary directory that is its current directory, where
// QUILLET.INI is looked up.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch.h"

class ProfileDir : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.Enter("quillet-settings"));
        dir_ = scratch_.path();
    }
    void TearDown() override { scratch_.Remove(); }
    static std::string ReadFile(const std::string& name = "QUILLET.INI") {
        return testfiles::ReadFile(name);
    }
    static void WriteFile(const std::string& content, const std::string& name = "QUILLET.INI") {
        testfiles::WriteFile(name, content);
    }
    testfiles::ScratchDir scratch_;
    std::filesystem::path dir_;
};
