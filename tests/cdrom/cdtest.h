// Shared fixture pieces of the CD layer tests: a temporary directory per test, test discs made
// by tests/tools/mkdisc.py, the drive list pointed at them, and capturing stand-ins for the
// status line, the prompt service and a window.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "cdrom/cdutils.h"
#include "cdrom/faults.h"
#include "tests/support/scratch.h"
#include "ui/messages.h"
#include "ui/prompt.h"
#include "ui/status.h"
#include "ui/textstore.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace cdtest {

// Allocations libcdio makes and never frees while this lives are not reported as leaks. Only for
// the library's own failure paths (libcdio 2.1 keeps the file name of a cue sheet without
// tracks), never around the project's code alone.
class LibraryLeaksIgnored {
  public:
#if defined(__SANITIZE_ADDRESS__)
    LibraryLeaksIgnored() {
        __lsan_disable();
    }
    ~LibraryLeaksIgnored() {
        __lsan_enable();
    }
#else
    LibraryLeaksIgnored() = default;
#endif
    LibraryLeaksIgnored(const LibraryLeaksIgnored&) = delete;
    LibraryLeaksIgnored& operator=(const LibraryLeaksIgnored&) = delete;
};

inline std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Runs a shell command; returns its standard output, and its exit status through *status.
inline std::string Run(const std::string& command, int* status = nullptr) {
    std::string out;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
        out.append(buffer, n);
    }
    int rc = ::pclose(p);
    if (status != nullptr) {
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

using testfiles::ReadFile;
using testfiles::WriteFile;

// Every test gets a directory of its own and runs inside it (QUILLET.INI is read from the
// current directory); the layer is reset before and after.
class CdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.Enter("quillet-cdrom"));
        dir_ = scratch_.path().string();
        ::unsetenv("QUILLET_CDROM");
        store_ = OpenTextStore();
        SetProgramTextStore(store_);
        ResetFaultLayer();
        EnableFaultLayer(false);
    }
    void TearDown() override {
        _CduTerm();
        ResetFaultLayer();
        EnableFaultLayer(false);
        SetStatusSink(nullptr);
        SetPromptService(nullptr);
        SetProgramTextStore(nullptr);
        CloseTextStore(store_);
        scratch_.Remove();
    }

    // Writes dir/name.cue and dir/name.bin with mkdisc.py; returns the cue's path.
    std::string MakeDisc(const std::string& name, const std::string& options) {
        std::string base = dir_ + "/" + name;
        int status = 0;
        cdtest::Run(
            std::string("python3 ") + Quote(QUILLET_MKDISC) + " " + options + " " + Quote(base),
            &status);
        EXPECT_EQ(status, 0) << "mkdisc.py " << options;
        return base + ".cue";
    }

    // The drive list: exactly these entries after any hardware drive (none in the tests).
    std::uint32_t UseDrives(const std::vector<std::string>& drives) {
        std::string list;
        for (const std::string& d : drives) {
            list += (list.empty() ? "" : ":") + d;
        }
        ::setenv("QUILLET_CDROM", list.c_str(), 1);
        return _CduInit();
    }

    static std::string Text(std::uint32_t code) {
        const char* t = LoadText(ProgramTextStore(), static_cast<std::int32_t>(code), 0);
        return t != nullptr ? t : "";
    }

    testfiles::ScratchDir scratch_;
    std::string dir_;
    TextStore* store_ = nullptr;
};

class CapturingSink : public StatusSink {
  public:
    struct Entry {
        bool posted;
        std::uint32_t rgb;
        std::string text;
    };
    void SetColourAndText(std::uint32_t rgb, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        entries.push_back({false, rgb, text});
    }
    void PostText(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        entries.push_back({true, 0, text});
    }
    void RestartClearTimer() override {}
    std::vector<Entry> entries;

  private:
    std::mutex mutex_;
};

class ScriptedPrompt : public PromptService {
  public:
    int MessageBox(const MessageBoxRequest& request) override {
        std::lock_guard<std::mutex> lock(mutex_);
        boxes.push_back(request);
        return MBID_OK;
    }
    int Choose(const ChoiceRequest&) override { return -1; }
    std::vector<MessageBoxRequest> boxes;

  private:
    std::mutex mutex_;
};

// A window whose messages the test reads; releases what it still holds.
class QueueWindow : public MessageReceiver {
  public:
    QueueWindow() { hwnd = RegisterWindow(this); }
    ~QueueWindow() override {
        UnregisterWindow(hwnd);
        for (const PostedMessage& m : messages) {
            ReleasePayload(m);
        }
    }
    void Deliver(const PostedMessage& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        messages.push_back(message);
    }
    Hwnd hwnd = 0;
    std::vector<PostedMessage> messages;

  private:
    std::mutex mutex_;
};

}  // namespace cdtest
