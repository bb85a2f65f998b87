/*
 * Checks a WAV header's fixed bytes and little-endian sizes for one sector count.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "grab/wavfile.h"

namespace {

std::uint32_t Get32(const std::uint8_t* p) {
    // The cast keeps a top byte of 0x80 or more from overflowing int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

TEST(WavHeader, SizesAndFormat) {
    auto h = BuildWavHeader(32850);
    EXPECT_EQ(std::memcmp(&h[0], "RIFF", 4), 0);
    // 32850 sectors * 2352 bytes = 77263200, plus the 36 header bytes after this field.
    EXPECT_EQ(Get32(&h[4]), 77263236u);
    EXPECT_EQ(std::memcmp(&h[8], "WAVEfmt ", 8), 0);
    EXPECT_EQ(Get32(&h[16]), 16u);
    const std::uint8_t format[16] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
    EXPECT_EQ(std::memcmp(&h[20], format, 16), 0);
    EXPECT_EQ(std::memcmp(&h[36], "data", 4), 0);
    EXPECT_EQ(Get32(&h[40]), 77263200u);
}

}  // namespace
