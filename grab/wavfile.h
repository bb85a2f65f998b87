// WAV and RAW output: the sectors of a track exactly as the drive delivers them (16-bit
// little-endian stereo at 44100 Hz), with a 44-byte RIFF header in front for WAV.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "grab/burst.h"

inline constexpr std::uint32_t kWavHeaderBytes = 44;

// The header announcing sectors x 2352 bytes of audio.
std::array<std::uint8_t, kWavHeaderBytes> BuildWavHeader(std::uint32_t sectors);
// Write the header, or sectors x 2352 bytes from buffer, at the file's current position; false
// when the file took less (a full disk).
bool WriteWavHeader(int fd, std::uint32_t sectors);
bool WriteBurst(int fd, const void* buffer, std::uint32_t sectors);

// The WAV and RAW writer of the burst loop: each burst is written straight from its buffer.
class PcmWriter : public BurstWriter {
  public:
    PcmWriter(int fd, std::uint8_t* buffer) : fd_(fd), buffer_(buffer) {}
    std::uint8_t* BurstTarget() override { return buffer_; }
    bool TakeBurst(std::uint32_t sectors) override;
    int WriteError() const { return error_; }  // errno of a refused write, else 0

  private:
    int fd_;
    std::uint8_t* buffer_;
    int error_ = 0;
};
