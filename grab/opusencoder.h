// Opus output through libopusenc: an Ogg Opus file at Opus/Bitrate. The library resamples the
// 44100 Hz input to Opus's 48000 Hz and writes the pre-skip and the last page's position, so
// the file decodes to the track's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "grab/audioencoder.h"

struct OggOpusEnc;

class OpusEncoder : public LibraryEncoder {
  public:
    explicit OpusEncoder(std::int32_t kbps) : kbps_(kbps) {}
    OpusEncoder(const OpusEncoder&) = delete;
    OpusEncoder& operator=(const OpusEncoder&) = delete;
    ~OpusEncoder() override;

    bool Start(int fd, std::uint32_t secBurst) override;
    bool TakeBurst(std::uint32_t sectors) override;
    // Whole or not, the stream is drained: the last packets and the end of the stream. After a
    // refused write the file ends with its last whole page.
    bool Finish(bool whole, const char* path) override;

  private:
    static int WritePage(void* self, const unsigned char* data, std::int32_t bytes);
    static int Close(void* self);
    void PageWritten(const unsigned char* page, std::size_t bytes);

    std::int32_t kbps_;
    std::unique_ptr<std::int16_t[]> samples_;
    OggOpusEnc* encoder_ = nullptr;
    bool taken_ = false;  // a sample at least
    std::uint32_t preSkip_ = 0;
    bool finished_ = false;
};
