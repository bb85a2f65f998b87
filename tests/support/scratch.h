// The files of a test: a fresh directory of its own (its current directory when it asks), and
// whole-file reads and writes. Every test folder takes these from here.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace testfiles {

// A fresh directory <prefix>-XXXXXX under $TMPDIR (else /tmp), removed with everything in it
// when the object goes; a test that entered it is first taken back to where it was.
class ScratchDir {
  public:
    ScratchDir() = default;
    explicit ScratchDir(const std::string& prefix) { Make(prefix); }
    ~ScratchDir() { Remove(); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Makes the directory (removing one made before); false when none could be made.
    bool Make(const std::string& prefix) {
        Remove();
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        std::string pattern =
            ((ec ? std::filesystem::path("/tmp") : base) / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return false;
        }
        path_ = pattern;
        return true;
    }
    // Makes the directory and makes it the current directory until Remove.
    bool Enter(const std::string& prefix) {
        if (!Make(prefix)) {
            return false;
        }
        std::error_code ec;
        previous_ = std::filesystem::current_path(ec);
        std::filesystem::current_path(path_, ec);
        return !ec;
    }
    // Leaves the directory if it was entered and removes it; the owner gets full access to it
    // again first, so a test may take some away.
    void Remove() {
        std::error_code ec;
        if (!previous_.empty()) {
            std::filesystem::current_path(previous_, ec);
            previous_.clear();
        }
        if (!path_.empty()) {
            std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
            std::filesystem::remove_all(path_, ec);
            path_.clear();
        }
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// Sets an environment variable (nullopt: removes it) for the life of the object.
class EnvValue {
  public:
    EnvValue(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = ::getenv(name))
            old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvValue() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvValue(const EnvValue&) = delete;
    EnvValue& operator=(const EnvValue&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// The whole file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file with bytes (its directory must exist).
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testfiles
