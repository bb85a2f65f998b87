#include "tests/support/soundserver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

namespace testfiles {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSink = "quillet_test";
constexpr const char* kPulseAudio = "/usr/bin/pulseaudio";
constexpr const char* kParec = "/usr/bin/parec";
constexpr const char* kPactl = "/usr/bin/pactl";
constexpr const char* kEnv = "/usr/bin/env";

bool Executable(const char* path) {
    return ::access(path, X_OK) == 0;
}

std::uintmax_t SizeOf(const fs::path& path) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// Waits up to ten seconds for a condition: servers start slowly on a loaded machine.
template <typename Condition>
bool WaitFor(Condition condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

bool SoundServer::Available() {
    return Executable(kPulseAudio) && Executable(kParec) && Executable(kPactl);
}

bool SoundServer::Start() {
    Stop();
    if (!dir_.Make("quillet-sound")) {
        return false;
    }
    fs::path run = dir_.path() / "run";
    fs::create_directories(run);
    fs::create_directories(dir_.path() / "home");
    ::chmod(run.c_str(), 0700);
    // A private runtime directory and home keep the server away from the user's own; the
    // socket takes anonymous clients, so no cookie is needed.
    std::vector<std::string> argv{
        kEnv,
        "XDG_RUNTIME_DIR=" + run.string(),
        "HOME=" + (dir_.path() / "home").string(),
        kPulseAudio,
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--use-pid-file=no",
        "-L",
        std::string("module-null-sink sink_name=") + kSink,
        "-L",
        "module-native-protocol-unix auth-anonymous=1 socket=" + (run / "native").string()};
    if (!server_.Start(argv, dir_.path() / "server.log")) {
        return false;
    }
    fs::path socket = run / "native";
    std::string probe = std::string(kPactl) + " -s " + Address() + " info >/dev/null 2>&1";
    bool up = WaitFor(
        [&] { return server_.Running() && fs::exists(socket) && std::system(probe.c_str()) == 0; });
    if (!up) {
        server_.Stop();
    }
    return up;
}

void SoundServer::Stop() {
    recorder_.Stop();
    server_.Stop();
}

std::string SoundServer::Address() const {
    return "unix:" + (dir_.path() / "run" / "native").string();
}

std::string SoundServer::Log() const {
    return ReadFile(dir_.path() / "server.log");
}

bool SoundServer::StartRecording() {
    fs::path file = dir_.path() / "recording.raw";
    std::error_code ec;
    fs::remove(file, ec);
    std::vector<std::string> argv{kParec,
                                  "-s",
                                  Address(),
                                  "-d",
                                  std::string(kSink) + ".monitor",
                                  "--raw",
                                  "--format=s16le",
                                  "--rate=44100",
                                  "--channels=2",
                                  "--latency-msec=20",
                                  file.string()};
    if (!recorder_.Start(argv, dir_.path() / "recorder.log")) {
        return false;
    }
    // The monitor gives silence while nothing plays: once bytes come, the recorder is live.
    return WaitFor([&] { return SizeOf(file) >= 4 * 4410; });
}

bool SoundServer::AwaitSilence(std::chrono::milliseconds more) {
    // Silence is what the sink gives once nothing plays; waiting for it in the file (after some
    // more recording, so it is not the silence from before a play) holds however far a loaded
    // machine makes the recorder lag or the sink's clock slip.
    constexpr std::uintmax_t kBytesPerMillisecond = 44100 * 4 / 1000;
    constexpr std::uintmax_t kTail = 4 * 4410;  // a tenth of a second
    const fs::path file = dir_.path() / "recording.raw";
    const std::uintmax_t needed =
        SizeOf(file) + static_cast<std::uintmax_t>(more.count()) * kBytesPerMillisecond;
    return WaitFor([&] {
        const std::uintmax_t size = SizeOf(file);
        if (size < needed || size < kTail)
            return false;
        std::ifstream in(file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(size - kTail));
        std::string tail(kTail, '\1');
        in.read(tail.data(), static_cast<std::streamsize>(kTail));
        return in.gcount() == static_cast<std::streamsize>(kTail) &&
               tail.find_first_not_of('\0') == std::string::npos;
    });
}

std::string WhyTrackNotHeard(const std::string& recording, const std::string& track) {
    constexpr std::size_t kSectorBytes = 2352;
    constexpr std::size_t kAnchor = 10;           // a sector well past what a rewind may swallow
    constexpr std::size_t kMayBeLost = 4 * 4410;  // a tenth of a second
    if (track.size() <= (kAnchor + 1) * kSectorBytes) {
        return "the track is too short to be found";
    }
    std::size_t anchor = recording.find(track.substr(kAnchor * kSectorBytes, kSectorBytes));
    if (anchor == std::string::npos) {
        return "the track was not heard";
    }
    if (anchor < kAnchor * kSectorBytes) {
        return "the track's start lies before the recording's";
    }
    std::size_t base = anchor - kAnchor * kSectorBytes;
    if (base % 4 != 0) {
        return "the track was heard off the sample pairs";
    }
    if (base + track.size() > recording.size()) {
        return "the track's end was not heard";
    }
    std::size_t lost = 0;  // one past the last byte that differs
    for (std::size_t i = 0; i < track.size(); ++i) {
        if (recording[base + i] != track[i]) {
            lost = i + 1;
        }
    }
    if (lost > kMayBeLost) {
        return "the track was heard changed " + std::to_string(lost) + " bytes after its start";
    }
    if (recording.compare(base, lost, std::string(lost, '\0')) != 0) {
        return "the start was heard as something other than silence";
    }
    return "";
}

std::string SoundServer::StopRecording() {
    recorder_.Stop();
    return ReadFile(dir_.path() / "recording.raw");
}

}  // namespace testfiles
