#include "cdrom/soundout.h"

#include <dlfcn.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

// A short server buffer: a stop or the next play is heard within about a fifth of a second,
// and still long enough that a busy machine does not starve the stream.
constexpr std::uint64_t kBufferMicroseconds = 200000;
constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kFrameBytes = 4;  // 16-bit stereo

// The sound server's library is loaded at the first play: with its own dependencies it is a
// good part of a tool's memory, and only a play uses it.
struct PulseApi {
    void* library = nullptr;
    decltype(&pa_simple_new) simpleNew = nullptr;
    decltype(&pa_simple_write) simpleWrite = nullptr;
    decltype(&pa_simple_drain) simpleDrain = nullptr;
    decltype(&pa_simple_flush) simpleFlush = nullptr;
    decltype(&pa_simple_free) simpleFree = nullptr;
    decltype(&pa_strerror) strerror = nullptr;
    std::string failure;  // why it could not be loaded
};

template <typename Fn>
bool Bind(void* library, const char* name, Fn* fn) {
    *fn = reinterpret_cast<Fn>(::dlsym(library, name));
    return *fn != nullptr;
}

const PulseApi& Pulse() {
    static PulseApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        api.library = ::dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
        if (api.library == nullptr) {
            const char* why = ::dlerror();
            api.failure = why != nullptr ? why : "libpulse-simple.so.0 does not load";
            return;
        }
        if (!Bind(api.library, "pa_simple_new", &api.simpleNew) ||
            !Bind(api.library, "pa_simple_write", &api.simpleWrite) ||
            !Bind(api.library, "pa_simple_drain", &api.simpleDrain) ||
            !Bind(api.library, "pa_simple_flush", &api.simpleFlush) ||
            !Bind(api.library, "pa_simple_free", &api.simpleFree) ||
            !Bind(api.library, "pa_strerror", &api.strerror)) {
            api.failure = "the sound server's library lacks an entry point";
            api.simpleNew = nullptr;
        }
    });
    return api;
}

std::string ErrorText(int error) {
    const PulseApi& api = Pulse();
    const char* text = api.strerror != nullptr ? api.strerror(error) : nullptr;
    return text != nullptr ? text : "error " + std::to_string(error);
}

}  // namespace

bool SoundOutput::Open(const std::string& streamName, std::string* reason) {
    Close();
    const PulseApi& api = Pulse();
    if (api.simpleNew == nullptr) {
        if (reason != nullptr)
            *reason = api.failure;
        return false;
    }
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = kRate;
    spec.channels = 2;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(kBufferMicroseconds * kRate / 1000000 * kFrameBytes);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    // A server busy with the stream just closed may refuse a new one for a moment: one more
    // try after a short wait before the play is given up.
    for (int attempt = 0; attempt < 2 && stream_ == nullptr; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stream_ = api.simpleNew(nullptr, "Quillet", PA_STREAM_PLAYBACK, nullptr, streamName.c_str(),
                                &spec, nullptr, &attr, &error);
    }
    if (stream_ == nullptr) {
        if (reason != nullptr) {
            *reason = ErrorText(error);
        }
        return false;
    }
    return true;
}

bool SoundOutput::Write(const void* data, std::size_t bytes, std::string* reason) {
    int error = 0;
    if (stream_ == nullptr) {
        return false;
    }
    if (Pulse().simpleWrite(stream_, data, bytes, &error) < 0) {
        if (reason != nullptr) {
            *reason = ErrorText(error);
        }
        return false;
    }
    return true;
}

void SoundOutput::Drain() {
    int error = 0;
    if (stream_ != nullptr) {
        Pulse().simpleDrain(stream_, &error);
    }
}

void SoundOutput::Flush() {
    int error = 0;
    if (stream_ != nullptr) {
        Pulse().simpleFlush(stream_, &error);
    }
}

void SoundOutput::Close() {
    if (stream_ != nullptr) {
        Pulse().simpleFree(stream_);
        stream_ = nullptr;
    }
}
