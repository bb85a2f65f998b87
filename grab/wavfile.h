// WAV and RAW output: the sectors of a track exactly as the drive delivers them (16-bit
// little-endian stereo at 44100 Hz), with a 44-byte RIFF header in front for WAV.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <sys/types.h>

#include "grab/burst.h"

inline constexpr std::uint32_t kWavHeaderBytes = 44;

// The header announcing sectors x 2352 bytes of audio.
std::array<std::uint8_t, kWavHeaderBytes> BuildWavHeader(std::uint32_t sectors);
// Write the header, or sectors x 2352 bytes from buffer, at the file's current position; false
// when the file took less (a full disk).
bool WriteWavHeader(int fd, std::uint32_t sectors);
bool WriteBurst(int fd, const void* buffer, std::uint32_t sectors);

// What a PcmWriter gathers before it writes: a megabyte keeps the plain read at the page
// cache's pace; a verified read delivers each sector after reading it about twice, so a quarter
// of that is as good and leaves the verified read's peak 750 KB lower.
inline constexpr std::size_t kPcmGatherBytes = 1 << 20;
inline constexpr std::size_t kVerifiedPcmGatherBytes = 256 << 10;

// The WAV and RAW writer of the burst loop: bursts are read into a buffer of about gatherBytes
// and written when it is full (the first at once, then at least once a second), and the disk is
// asked to start writing each part back at once, so the flush at the track's end has little
// left to do.
class PcmWriter : public BurstWriter {
  public:
    // offset: where the audio starts in the file (after a WAV header).
    PcmWriter(int fd, std::uint32_t burstSectors, off_t offset,
              std::size_t gatherBytes = kPcmGatherBytes);
    bool Ready() const { return buffer_ != nullptr; }
    std::uint8_t* BurstTarget() override { return buffer_.get() + filled_; }
    bool TakeBurst(std::uint32_t sectors) override;
    // Writes what the buffer holds; false (with WriteError) when the disk took less.
    bool Flush();
    // The sectors the file holds (taken and written).
    std::uint32_t SectorsStored() const { return stored_; }
    int WriteError() const { return error_; }  // errno of a refused write, else 0

  private:
    int fd_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t burstBytes_ = 0;
    std::size_t filled_ = 0;
    off_t at_ = 0;       // the file's end
    off_t written_ = 0;  // where writeback was last asked up to
    std::uint32_t stored_ = 0;
    int error_ = 0;
    std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
};
