// Feeding the encoder plug-in from the burst loop.
#include "grab/mp3writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "grab/wavfile.h"
#include "services/fileio.h"

void Mp3Writer::FreeDeleter::operator()(std::uint8_t* p) const {
    std::free(p);
}

Mp3Writer::Mp3Writer(const Mp3Plugin& plugin, beenc::HBE_STREAM stream,
                     std::uint32_t samplesPerChunk, std::uint32_t outputSize, int fd,
                     std::uint32_t secBurst)
    : plugin_(plugin),
      stream_(stream),
      chunkBytes_(2 * samplesPerChunk),
      outputSize_(outputSize),
      fd_(fd) {
    // Room for a whole burst behind the carried-over bytes (fewer than one chunk).
    const std::size_t burstBytes =
        static_cast<std::size_t>(secBurst) * kAudioSectorBytes + chunkBytes_;
    burst_.reset(static_cast<std::uint8_t*>(std::malloc(burstBytes)));
    // A plug-in that names no output size still gets a buffer to write nothing into.
    output_.reset(static_cast<std::uint8_t*>(std::malloc(outputSize_ > 0 ? outputSize_ : 1)));
}

bool Mp3Writer::Store(std::uint32_t bytes) {
    if (bytes == 0)
        return true;
    if (bytes > outputSize_)
        bytes = outputSize_;  // never more than the buffer the plug-in was given
    errno = 0;
    if (WriteAll(fd_, output_.get(), bytes))
        return true;
    error_ = errno != 0 ? errno : ENOSPC;
    return false;
}

bool Mp3Writer::Encode(const std::uint8_t* samples, std::uint32_t count) {
    beenc::DWORD written = 0;
    plugin_.beEncodeChunk(stream_, count, reinterpret_cast<const std::int16_t*>(samples),
                          output_.get(), &written);
    return Store(written);
}

// Encodes every whole chunk of the first bytes of the buffer and moves the rest to its front.
bool Mp3Writer::EncodeWholeChunks(std::uint32_t bytes) {
    std::uint32_t at = 0;
    if (chunkBytes_ > 0) {
        while (bytes - at >= chunkBytes_) {
            beenc::DWORD written = 0;
            plugin_.beEncodeChunk(stream_, chunkBytes_ / 2,
                                  reinterpret_cast<const std::int16_t*>(burst_.get() + at),
                                  output_.get(), &written);
            if (!Store(written))
                return false;
            at += chunkBytes_;
        }
    }
    carried_ = bytes - at;
    if (carried_ > 0 && at > 0)
        std::memmove(burst_.get(), burst_.get() + at, carried_);
    return true;
}

bool Mp3Writer::TakeBurst(std::uint32_t sectors) {
    return EncodeWholeChunks(carried_ + sectors * kAudioSectorBytes);
}

bool Mp3Writer::Finish(const char* path) {
    bool ok = EncodeWholeChunks(carried_);
    // The last call, for what is left (also when nothing is).
    ok = ok && Encode(burst_.get(), carried_ / 2);
    carried_ = 0;
    if (ok) {
        beenc::DWORD written = 0;
        plugin_.beDeinitStream(stream_, output_.get(), &written);
        ok = Store(written);
    }
    plugin_.beCloseStream(stream_);
    closed_ = true;
    if (ok)
        plugin_.beWriteVBRHeader(path);
    return ok;
}
