// Feeding the encoder plug-in from the burst loop.
#include "grab/mp3writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "grab/grab.h"
#include "grab/wavfile.h"
#include "resources/texts.h"
#include "services/fileio.h"
#include "services/status.h"

namespace {

// Beyond this a plug-in's chunk is not believed (a chunk is normally 1152 stereo pairs).
constexpr std::uint32_t kMaxChunkSamples = 1u << 20;

}  // namespace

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

Mp3Encoder::~Mp3Encoder() {
    // The stream goes before the library that holds it.
    writer_.reset();
    CloseStream();
}

void Mp3Encoder::CloseStream() {
    if (open_)
        plugin_.beCloseStream(stream_);
    open_ = false;
}

int Mp3Encoder::Open(const Mp3Settings& settings, std::uint32_t bitrate) {
    beenc::BeConfig config;
    if (int rc = LoadMp3Plugin(settings, bitrate, &config, &plugin_); rc != 0)
        return rc < 0 ? kGrabEntryMissing : rc;
    // Said on the status line: otherwise the track ends as an empty file and nothing tells the
    // user that the encoder refused the settings.
    if (const beenc::BE_ERR rc = plugin_.beInitStream(&config, &samples_, &outputSize_, &stream_);
        rc != 0) {
        ReportStatusMessage(kMsgMp3InitFailed, static_cast<unsigned>(rc));
        return kGrabEncoderFailed;
    }
    open_ = true;
    if (samples_ == 0 || samples_ > kMaxChunkSamples) {
        ReportStatusMessage(kMsgMp3InitFailed, 0u);
        return kGrabEncoderFailed;
    }
    return 0;
}

bool Mp3Encoder::Start(int fd, std::uint32_t secBurst) {
    writer_ = std::make_unique<Mp3Writer>(plugin_, stream_, samples_, outputSize_, fd, secBurst);
    if (writer_->Ready())
        return true;
    ReportStatusMessage(kMsgMp3StartFailed, std::strerror(ENOMEM));
    writer_.reset();
    return false;
}

bool Mp3Encoder::Finish(bool whole, const char* path) {
    if (writer_ == nullptr || !whole) {
        CloseStream();
        return true;
    }
    const bool ok = writer_->Finish(path);
    // Mp3Writer::Finish closes the stream, whatever else it managed.
    open_ = !writer_->Closed();
    return ok;
}
