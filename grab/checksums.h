// Checksums of a track's audio as it was written: CRC32 of the PCM bytes, and the AccurateRip v1
// and v2 track checksums that other rips of the same disc are compared by.
#pragma once

#include <cstddef>
#include <cstdint>

struct TrackChecksums {
    std::uint32_t crc32 = 0;
    std::uint32_t accurateRipV1 = 0;
    std::uint32_t accurateRipV2 = 0;
    // The plain sum of the samples the AccurateRip checksums count, modulo 2^32: with v1 it
    // gives the AccurateRip offset search its start (ArSetOffsetScanSums).
    std::uint32_t accurateRipSamples = 0;
};

class ChecksumAccumulator {
  public:
    // sectors: the track's length; firstTrack / lastTrack: it is the first or last audio track
    // of the disc, whose first and last five sectors the AccurateRip checksums leave out.
    ChecksumAccumulator(std::uint32_t sectors, bool firstTrack, bool lastTrack);
    // The next bytes of the track, in whole stereo samples (4 bytes each).
    void Add(const std::uint8_t* data, std::size_t bytes);
    TrackChecksums Result() const { return sums_; }

  private:
    std::uint32_t from_;  // first counted multiplier
    std::uint32_t to_;    // last counted multiplier
    std::uint32_t next_ = 1;
    TrackChecksums sums_;
};
