// A grab test: its own directory (with QUILLET.INI), test discs made by tests/tools/mkdisc.py
// as the drive list, the fault layer reset, the status texts and boxes captured.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/cdutils.h"
#include "cdrom/faults.h"
#include "grab/grab.h"
#include "services/textstore.h"
#include "tests/cdrom/cdtest.h"
#include "tests/grab/temp_dir.h"

class GrabTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ::unsetenv("QUILLET_CDROM");
        store_ = OpenTextStore();
        SetProgramTextStore(store_);
        ResetFaultLayer();
        EnableFaultLayer(false);
        SetSleepHook([](std::uint32_t) {});
        out_ = (dir_ / "out").string();
        std::filesystem::create_directory(out_);
        // No run asks the AccurateRip database unless a test gives it a server of its own.
        SetInt(SettingId::AccurateRipLookup, 0);
    }
    void TearDown() override {
        _CduTerm();
        ResetFaultLayer();
        EnableFaultLayer(false);
        SetProgramTextStore(nullptr);
        CloseTextStore(store_);
        TempDirTest::TearDown();
    }

    // Makes name.cue/name.bin, reads its table of contents as the scan would, and returns the
    // BIN's bytes.
    std::string UseDisc(const std::string& options, const std::string& name = "disc") {
        std::string base = (dir_ / name).string();
        int status = 0;
        testsupport::RunCommand(std::string("python3 ") + testsupport::ShellQuote(QUILLET_MKDISC) +
                                    " " + options + " " + testsupport::ShellQuote(base),
                                &status);
        EXPECT_EQ(status, 0) << options;
        ::setenv("QUILLET_CDROM", (base + ".cue").c_str(), 1);
        EXPECT_EQ(_CduInit(), 0u);
        EXPECT_EQ(_CduReadTOC(0, nullptr), 0u);
        return cdtest::ReadFile(base + ".bin");
    }

    // The BIN's bytes of a track (0-based), from the table of contents.
    static std::string TrackBytes(const std::string& bin, std::uint32_t track) {
        DiscInfo disc;
        EXPECT_EQ(_CduGetDiscInfo(0, &disc), 0u);
        const TrackEntry& t = disc.tracks.at(track);
        // The BIN begins at frame 150 (sector 0 of the disc).
        std::size_t at = static_cast<std::size_t>(t.startFrame - 150) * kAudioSectorBytes;
        std::size_t n = static_cast<std::size_t>(t.endFrame - t.startFrame) * kAudioSectorBytes;
        return bin.substr(at, n);
    }

    int Grab(std::uint32_t track, int kind, const char* name = "t", std::uint32_t bitrate = 0,
             const Id3v1Tag* tag = nullptr, const std::atomic<bool>* cancel = nullptr,
             GrabProgressFn progress = nullptr, bool* complete = nullptr,
             TrackReport* report = nullptr) {
        return GrabTrack(0, track, out_.c_str(), name, progress, kind, kOwner, bitrate, tag, cancel,
                         complete, report);
    }

    // The names in the output directory, sorted (temporary files included).
    std::vector<std::string> OutputNames() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(out_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<RequestRecord> Requests(DeviceRequestKind kind) const {
        std::vector<RequestRecord> out;
        for (const RequestRecord& r : RecordedRequests()) {
            if (r.kind == kind)
                out.push_back(r);
        }
        return out;
    }
    // The door's last lock request was an unlock.
    bool DoorUnlocked() const {
        auto locks = Requests(DeviceRequestKind::LockDoor);
        return !locks.empty() && locks.back().sector == 0;
    }

    static constexpr Hwnd kOwner = 4242;
    TextStore* store_ = nullptr;
    std::string out_;
};
