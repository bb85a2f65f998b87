// FLAC output through libFLAC++'s stream encoder: the samples exactly as read, at FLAC/Level. A
// long track may be cut into segments at multiples of the block size, each encoded by its own
// stream encoder on its own thread, and the segments' frames put together in order as one stream
// (frame numbers and checksums made anew), with one STREAMINFO, seek table and padding as a
// single encoder writes them.
#pragma once

#include <FLAC++/encoder.h>
#include <FLAC++/metadata.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "grab/audioencoder.h"

// The block size libFLAC uses at level (0 to 8): 1152 samples up to level 2, else 4096.
std::uint32_t FlacBlockSize(std::int32_t level);

// How a track of sectors is cut for threads encoder threads: segments of that many blocks, 0 for
// one stream in order (a short track, or a single thread).
std::uint32_t FlacSegmentBlocks(std::int32_t level, std::uint32_t sectors, std::uint32_t threads);

// The pieces of such a track (AudioEncoder::Pieces): 1 for one stream.
std::uint32_t FlacPieces(std::int32_t level, std::uint32_t sectors, std::uint32_t threads);

// A frame of a fixed-block-size stream given the number number: its header's number written anew
// (its coded length may change), the header's CRC-8 and the frame's CRC-16 made anew. frame holds
// the whole frame; out has room for bytes + 6. The new frame's length, or 0 when frame is no
// frame of that kind.
std::size_t RenumberFlacFrame(const std::uint8_t* frame, std::size_t bytes, std::uint64_t number,
                              std::uint8_t* out);

class FlacEncoder : public LibraryEncoder {
  public:
    // level: 0 (fastest) to 8 (smallest); sectors: the track's length, for the seek table;
    // segmentBlocks: the blocks of each segment when the track is split (FlacSegmentBlocks), 0
    // for one stream.
    FlacEncoder(std::int32_t level, std::uint32_t sectors, std::uint32_t segmentBlocks = 0);
    FlacEncoder(const FlacEncoder&) = delete;
    FlacEncoder& operator=(const FlacEncoder&) = delete;
    ~FlacEncoder() override;

    bool Start(int fd, std::uint32_t secBurst) override;
    bool TakeBurst(std::uint32_t sectors) override;
    // Whole or not, the stream is finished: STREAMINFO is rewritten with the samples taken and
    // their MD5, so a partial file decodes to exactly what was read. After a refused write the
    // file is cut back to its last whole frame, and STREAMINFO holds that frame's end.
    bool Finish(bool whole, const char* path) override;

    // Split: piece 0 is the MD5 of the whole audio, piece 1 + i encodes segment i. Segment 0
    // writes into the track's file behind room for the header; each later one into a file of
    // its own, copied behind the one before as soon as that one is in place.
    std::uint32_t Pieces() const override;
    bool EncodePiece(std::uint32_t piece, int fd, PieceFeed& feed) override;
    int WriteError() const override;
    std::uint32_t SectorsHeld(std::uint32_t taken) const override;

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

    // One segment of a split track, its own piece's until the piece has ended.
    struct Segment {
        std::uint64_t first = 0;            // its first sample in the track
        std::uint64_t samples = 0;          // planned
        std::uint64_t taken = 0;            // encoded
        int fd = -1;                        // its frames (segment 0: the track's file)
        std::uint64_t at = 0;               // where its frames begin in fd
        std::uint64_t bytes = 0;            // of whole frames written
        std::vector<std::uint32_t> frames;  // the size of each whole frame, in order
        std::uint32_t minFrame = UINT32_MAX;
        std::uint32_t maxFrame = 0;
        int error = 0;  // errno of a refused write
        bool ended = false;
    };
    class SegmentStream;
    bool EncodeSegment(std::uint32_t index, int fd, PieceFeed& feed);
    bool HashAudio(PieceFeed& feed);
    // With lock_ held: the segments ended next in order copied into place. False once the
    // track's file refused bytes.
    bool PlaceSegments();
    // With lock_ held: a later segment's frames copied behind the file's end; the bytes copied.
    std::uint64_t CopySegment(const Segment& segment);
    // The header of a split track: STREAMINFO, the vendor's comment, the seek table, padding.
    std::vector<std::uint8_t> SplitHeader(bool final) const;
    bool FinishSplit();

    std::int32_t level_;
    std::uint32_t sectors_;
    std::unique_ptr<FLAC__int32[]> samples_;
    FLAC::Metadata::SeekTable seekTable_;
    FLAC::Metadata::Padding padding_;
    Stream stream_{out_};
    bool started_ = false;

    // Split tracks.
    std::uint32_t blockSize_ = 0;
    std::vector<Segment> segments_;
    int trackFd_ = -1;
    std::mutex lock_;         // over what follows
    std::size_t placed_ = 0;  // segments in place in the track's file
    bool closed_ = false;     // a segment that ended short is in place: no more follow
    std::uint64_t end_ = 0;   // where the track's file ends
    std::uint64_t held_ = 0;  // samples in place
    int fileError_ = 0;       // errno of the track's file's refusal
    int pieceError_ = 0;      // a piece's own file refused bytes (said by the feed)
    std::uint8_t md5_[16] = {};
    std::uint64_t hashed_ = 0;  // bytes in the MD5
    bool hashWhole_ = false;    // the MD5 reached the end of the audio
};
