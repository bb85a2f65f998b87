// A track's audio on its way from the reader to the encoders: an unlinked file in the spool
// directory that the reader appends to and the track's encoder pieces (its encoder, or the
// segments of a split FLAC track, its MD5 and its loudness) read as it grows, so a run holds no
// more than a few chunks per encoder in memory however far the reader is ahead.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "grab/burst.h"

class Spool {
  public:
    Spool() = default;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    ~Spool();

    // Creates the file in directory, already unlinked. 0 or an errno value.
    int Open(const std::string& directory);
    // The reader: appends bytes. False (with Error()) when the disk refused them.
    bool Append(const void* data, std::size_t bytes);
    // The reader: no more audio comes; whole tells whether the track was read to its end.
    void Finish(bool whole);
    // The encoder: up to max bytes from where it stands, waiting until the reader has written
    // them or finished. 0 at the end of the audio; -1 when the file could not be read.
    long Read(void* buffer, std::size_t max);
    // The same from byte at, for any number of encoders at once (the pieces of a split track),
    // waiting for all max bytes unless the audio ends first; the position of Read is left alone.
    long ReadAt(std::uint64_t at, void* buffer, std::size_t max);
    bool Whole() const;
    // Waits until the reader has finished; whether it read the track to its end.
    bool WaitFinished();
    int Error() const { return error_; }

  private:
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable grown_;
    std::uint64_t written_ = 0;  // bytes the reader has appended
    std::uint64_t read_ = 0;     // bytes the encoder has taken (its own)
    // The least length a waiting encoder waits for: the reader wakes them only once it is
    // there, not at every burst (a split track has many encoders waiting).
    std::uint64_t wanted_ = UINT64_MAX;
    bool finished_ = false;
    bool whole_ = false;
    int error_ = 0;
};

// The reader's writer into a spool: each burst goes from its buffer to the file.
class SpoolWriter : public BurstWriter {
  public:
    SpoolWriter(Spool& spool, std::uint8_t* buffer) : spool_(spool), buffer_(buffer) {}
    std::uint8_t* BurstTarget() override { return buffer_; }
    bool TakeBurst(std::uint32_t sectors) override;

  private:
    Spool& spool_;
    std::uint8_t* buffer_;
};
