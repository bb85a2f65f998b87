/*
 * Plays raw samples through one blocking PulseAudio stream. The handle doubles as the open flag:
 * it is null until Open succeeds and again after Close, and the other calls do no work while it is
 * null. To let the tail of a track be heard, call Drain before Close, because freeing the stream
 * does not wait for it.
 */
#include "cdrom/soundout.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdint>

namespace {

// A short server buffer: a stop or the next play is heard within about a fifth of a second,
// and still long enough that a busy machine does not starve the stream.
constexpr std::uint64_t kBufferMicroseconds = 200000;

}  // namespace

bool SoundOutput::Open(const std::string& streamName, std::string* reason) {
    // A second Open would otherwise overwrite the old handle and leak its stream.
    Close();
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = 44100;
    spec.channels = 2;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // At 44100 frames of 4 bytes a second, 200000 microseconds come to 35280 bytes. The fields set
    // to -1 take the server's defaults.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kBufferMicroseconds, &spec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    stream_ = pa_simple_new(nullptr, "Quillet", PA_STREAM_PLAYBACK, nullptr, streamName.c_str(),
                            &spec, nullptr, &attr, &error);
    if (stream_ == nullptr) {
        if (reason != nullptr) {
            *reason = pa_strerror(error);
        }
        return false;
    }
    return true;
}

bool SoundOutput::Write(const void* data, std::size_t bytes, std::string* reason) {
    int error = 0;
    if (stream_ == nullptr) {
        // Here *reason stays untouched.
        return false;
    }
    if (pa_simple_write(stream_, data, bytes, &error) < 0) {
        if (reason != nullptr) {
            *reason = pa_strerror(error);
        }
        return false;
    }
    return true;
}

void SoundOutput::Drain() {
    int error = 0;
    if (stream_ != nullptr) {
        pa_simple_drain(stream_, &error);
    }
}

void SoundOutput::Flush() {
    int error = 0;
    if (stream_ != nullptr) {
        pa_simple_flush(stream_, &error);
    }
}

void SoundOutput::Close() {
    if (stream_ != nullptr) {
        pa_simple_free(stream_);
        stream_ = nullptr;
    }
}
