// Each test runs in a fresh temporary directory that is its current directory, where
// QUILLET.INI is looked up.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class ProfileDir : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string base = std::filesystem::temp_directory_path() / "quillet-settings-XXXXXX";
        ASSERT_NE(::mkdtemp(base.data()), nullptr);
        dir_ = base;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    static std::string ReadFile(const std::string& name = "QUILLET.INI") {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void WriteFile(const std::string& content, const std::string& name = "QUILLET.INI") {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << content;
    }
    std::filesystem::path dir_, old_;
};
