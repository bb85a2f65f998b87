// The MP3 writer of the burst loop: the samples of each burst are encoded by the plug-in a whole
// chunk at a time; what is left of a burst is carried over to the front of the next. Mp3Encoder
// is the MP3 kind's encoder step over it.
#pragma once

#include <cstdint>
#include <memory>

#include "grab/audioencoder.h"
#include "grab/burst.h"
#include "grab/plugin.h"

class Mp3Writer : public BurstWriter {
  public:
    // samplesPerChunk and outputSize as beInitStream gave them for stream, which Finish closes
    // (a writer that never finished leaves it to its owner: Closed()).
    Mp3Writer(const Mp3Plugin& plugin, beenc::HBE_STREAM stream, std::uint32_t samplesPerChunk,
              std::uint32_t outputSize, int fd, std::uint32_t secBurst);
    Mp3Writer(const Mp3Writer&) = delete;
    Mp3Writer& operator=(const Mp3Writer&) = delete;
    // False when a buffer could not be allocated.
    bool Ready() const { return burst_ != nullptr && output_ != nullptr; }

    std::uint8_t* BurstTarget() override { return burst_.get() + carried_; }
    bool TakeBurst(std::uint32_t sectors) override;

    // After a loop that ended normally: the last samples, the flush, the stream's close and the
    // VBR header (the file stays open: its bytes are already written, and the plug-in opens the
    // file by its path to rewrite the first frame).
    bool Finish(const char* path);

    std::uint32_t CarriedBytes() const { return carried_; }
    bool Closed() const { return closed_; }
    int WriteError() const { return error_; }

  private:
    bool EncodeWholeChunks(std::uint32_t bytes);
    bool Encode(const std::uint8_t* samples, std::uint32_t count);
    bool Store(std::uint32_t bytes);

    struct FreeDeleter {
        void operator()(std::uint8_t* p) const;
    };
    const Mp3Plugin& plugin_;
    beenc::HBE_STREAM stream_;
    std::uint32_t chunkBytes_;
    std::uint32_t outputSize_;
    int fd_;
    bool closed_ = false;
    std::unique_ptr<std::uint8_t[], FreeDeleter> burst_;
    std::unique_ptr<std::uint8_t[], FreeDeleter> output_;
    std::uint32_t carried_ = 0;
    int error_ = 0;
};

// The plug-in loaded and its stream opened by Open, on the reader's thread (loading an untrusted
// plug-in may ask the user, and a refused configuration ends the track before it is read); the
// rest on the thread that encodes.
class Mp3Encoder : public AudioEncoder {
  public:
    Mp3Encoder() = default;
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;
    ~Mp3Encoder() override;

    // 0, or kGrabPluginMissing, kGrabEntryMissing, kGrabEncoderFailed with the status text said.
    int Open(const Mp3Settings& settings, std::uint32_t bitrate);
    bool Start(int fd, std::uint32_t secBurst) override;
    std::uint8_t* BurstTarget() override { return writer_->BurstTarget(); }
    bool TakeBurst(std::uint32_t sectors) override { return writer_->TakeBurst(sectors); }
    // Not whole: the stream is closed unflushed, and the file keeps what the plug-in gave.
    bool Finish(bool whole, const char* path) override;
    int WriteError() const override { return writer_ != nullptr ? writer_->WriteError() : 0; }

  private:
    void CloseStream();

    Mp3Plugin plugin_;
    beenc::HBE_STREAM stream_ = 0;
    beenc::DWORD samples_ = 0;
    beenc::DWORD outputSize_ = 0;
    bool open_ = false;
    // Holds the plug-in's entry points: it goes first.
    std::unique_ptr<Mp3Writer> writer_;
};
