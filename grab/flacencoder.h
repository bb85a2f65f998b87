// FLAC output through libFLAC++'s stream encoder: the samples exactly as read, at FLAC/Level.
#pragma once

#include <FLAC++/encoder.h>
#include <FLAC++/metadata.h>

#include <cstdint>
#include <memory>

#include "grab/audioencoder.h"

class FlacEncoder : public LibraryEncoder {
  public:
    // level: 0 (fastest) to 8 (smallest); sectors: the track's length, for the seek table.
    FlacEncoder(std::int32_t level, std::uint32_t sectors);
    FlacEncoder(const FlacEncoder&) = delete;
    FlacEncoder& operator=(const FlacEncoder&) = delete;
    ~FlacEncoder() override;

    bool Start(int fd, std::uint32_t secBurst) override;
    bool TakeBurst(std::uint32_t sectors) override;
    // Whole or not, the stream is finished: STREAMINFO is rewritten with the samples taken and
    // their MD5, so a partial file decodes to exactly what was read. After a refused write the
    // file is cut back to its last whole frame, and STREAMINFO holds that frame's end.
    bool Finish(bool whole, const char* path) override;

  private:
    // The library's stream, written through the file's descriptor; the seeks let it rewrite
    // STREAMINFO and the seek table when it finishes.
    class Stream : public FLAC::Encoder::Stream {
      public:
        explicit Stream(EncodedOutput& out) : out_(out) {}
        // From here on the library writes STREAMINFO and the seek table again, over their first
        // form: no unit of the stream ends there.
        void Finishing() { finishing_ = true; }

      protected:
        FLAC__StreamEncoderWriteStatus write_callback(const FLAC__byte buffer[], size_t bytes,
                                                      uint32_t samples,
                                                      uint32_t currentFrame) override;
        FLAC__StreamEncoderSeekStatus seek_callback(FLAC__uint64 offset) override;
        FLAC__StreamEncoderTellStatus tell_callback(FLAC__uint64* offset) override;

      private:
        EncodedOutput& out_;
        std::uint64_t samples_ = 0;  // in the whole frames written
        bool finishing_ = false;
    };
    // After a refused write: STREAMINFO says how many samples the cut-back file holds, and no MD5.
    bool MarkCutShort();

    std::int32_t level_;
    std::uint32_t sectors_;
    std::unique_ptr<FLAC__int32[]> samples_;
    FLAC::Metadata::SeekTable seekTable_;
    FLAC::Metadata::Padding padding_;
    Stream stream_{out_};
    bool started_ = false;
};
