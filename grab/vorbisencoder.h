// Ogg Vorbis output through libvorbisenc at Vorbis/Quality, in Ogg pages made with libogg and
// written to the file as they fill.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>

#include "grab/audioencoder.h"

class VorbisEncoder : public LibraryEncoder {
  public:
    // quality: -1 to 10, libvorbisenc's -0.1 to 1.0.
    explicit VorbisEncoder(std::int32_t quality) : quality_(quality) {}
    VorbisEncoder(const VorbisEncoder&) = delete;
    VorbisEncoder& operator=(const VorbisEncoder&) = delete;
    ~VorbisEncoder() override;

    bool Start(int fd, std::uint32_t secBurst) override;
    bool TakeBurst(std::uint32_t sectors) override;
    // Whole or not, the stream is ended: its last packet carries the samples taken, and the
    // last page is marked as the end. After a refused write the file ends with its last whole
    // page.
    bool Finish(bool whole, const char* path) override;

  private:
    // Encodes what the analysis holds and writes each full page (every page with flush).
    bool Drain(bool flush);
    bool WritePage(const ogg_page& page);

    std::int32_t quality_;
    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    ogg_stream_state stream_{};
    // How far Start came, so the destructor clears exactly that.
    int stage_ = 0;
    bool finished_ = false;
};
