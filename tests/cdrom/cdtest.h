// Shared fixture pieces of the CD layer tests: a temporary directory per test, test discs made
// by tests/tools/mkdisc.py and the drive list pointed at them. The stand-ins for the status
// line, the prompt service and a window are in tests/support.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/cdutils.h"
#include "cdrom/faults.h"
#include "services/messages.h"
#include "services/prompt.h"
#include "services/status.h"
#include "services/textstore.h"
#include "tests/support/queue_window.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/status_capture.h"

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
        // A track played from an image goes to the sound output: never the user's own server.
        ::setenv("PULSE_SERVER", ("unix:" + dir_ + "/no-sound-server").c_str(), 1);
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
        ::unsetenv("PULSE_SERVER");
        scratch_.Remove();
    }

    // Writes dir/name.cue and dir/name.bin with mkdisc.py; returns the cue's path.
    std::string MakeDisc(const std::string& name, const std::string& options) {
        std::string base = dir_ + "/" + name;
        int status = 0;
        testsupport::RunCommand(std::string("python3 ") + testsupport::ShellQuote(QUILLET_MKDISC) +
                                    " " + options + " " + testsupport::ShellQuote(base),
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

}  // namespace cdtest
