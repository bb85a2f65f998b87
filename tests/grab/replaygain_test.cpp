// ReplayGain: the loudness measured on a track's audio as it passes, against loudgain's measure
// of the same audio, track and album.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "grab/burst.h"
#include "grab/replaygain.h"
#include "tests/grab/grab_fixture.h"
#include "tests/grab/tagcheck.h"

namespace {

// Hands a track to the meter in chunks of a few sizes, as the spool hands them on.
void Measure(const std::string& pcm, LoudnessMeter& meter) {
    ASSERT_TRUE(meter.Start());
    const std::uint32_t sectors = static_cast<std::uint32_t>(pcm.size() / kAudioSectorBytes);
    for (std::uint32_t at = 0, step = 1; at < sectors; step = step * 7 % kMaxBurstSectors + 1) {
        const std::uint32_t n = std::min(step, sectors - at);
        meter.Add(
            reinterpret_cast<const std::uint8_t*>(pcm.data()) + std::size_t{at} * kAudioSectorBytes,
            std::size_t{n} * kAudioSectorBytes / 4);
        at += n;
    }
}

double SamplePeak(const std::string& pcm) {
    int largest = 0;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const auto s = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[i]) |
                                                 static_cast<unsigned char>(pcm[i + 1]) << 8);
        largest = std::max(largest, std::abs(static_cast<int>(s)));
    }
    return largest / 32768.0;
}

using ReplayGainTest = GrabTest;

TEST_F(ReplayGainTest, TrackAndAlbumGainsAreLoudgainsOnTheSameAudio) {
    // Tracks of different loudness, so the album's gain is none of the tracks'.
    const std::string bin = UseDisc("--lengths 400,300,500 --levels 1,0.25,2.5");
    std::vector<LoudnessMeter> meters(3);
    std::vector<std::string> files;
    for (std::uint32_t t = 0; t < 3; ++t) {
        const std::string pcm = TrackBytes(bin, t);
        Measure(pcm, meters[t]);
        files.push_back(tagtest::WriteWav(dir_, "t" + std::to_string(t) + ".wav", pcm));
        const ReplayGainValue value = meters[t].Track();
        ASSERT_TRUE(value.known);
        // The sample peak: the largest sample, exactly.
        EXPECT_DOUBLE_EQ(value.peak, SamplePeak(pcm)) << t;
    }
    const std::map<std::string, double> want = tagtest::LoudgainGains(files);
    ASSERT_EQ(want.size(), 4u);
    for (std::uint32_t t = 0; t < 3; ++t)
        EXPECT_NEAR(meters[t].Track().gain, want.at(files[t]), 0.1) << files[t];
    const ReplayGainValue album = AlbumReplayGain(meters);
    ASSERT_TRUE(album.known);
    EXPECT_NEAR(album.gain, want.at("Album"), 0.1);
    EXPECT_DOUBLE_EQ(album.peak, std::max({meters[0].Peak(), meters[1].Peak(), meters[2].Peak()}));
    // The tracks differ by more than the tolerance, and the album is not their mean.
    EXPECT_GT(std::abs(meters[1].Track().gain - meters[2].Track().gain), 10.0);
    const double mean =
        (meters[0].Track().gain + meters[1].Track().gain + meters[2].Track().gain) / 3;
    EXPECT_GT(std::abs(album.gain - mean), 0.5);
}

// Near silence is gated out whole: no gain brings it to the reference, and it adds nothing to
// the album's loudness. A meter never started (its track was not measured) leaves the album
// unknown.
TEST_F(ReplayGainTest, SilenceHasNoGainAndAnUnmeasuredTrackNoAlbum) {
    const std::string bin = UseDisc("--lengths 300,300 --levels 1,0");
    std::vector<LoudnessMeter> both(2);
    Measure(TrackBytes(bin, 0), both[0]);
    Measure(TrackBytes(bin, 1), both[1]);
    EXPECT_FALSE(both[1].Track().known);
    std::vector<LoudnessMeter> loud(1);
    Measure(TrackBytes(bin, 0), loud[0]);
    EXPECT_DOUBLE_EQ(AlbumReplayGain(both).gain, AlbumReplayGain(loud).gain);
    EXPECT_TRUE(AlbumReplayGain(both).known);
    std::vector<LoudnessMeter> unmeasured(2);
    Measure(TrackBytes(bin, 0), unmeasured[0]);
    EXPECT_FALSE(unmeasured[1].Track().known);
    EXPECT_FALSE(AlbumReplayGain(unmeasured).known);
    EXPECT_FALSE(AlbumReplayGain({}).known);
}

TEST(ReplayGainTexts, TagValuesAndTheOpusGain) {
    EXPECT_EQ(GainText(-4.0749), "-4.07 dB");
    EXPECT_EQ(GainText(6.386), "6.39 dB");
    EXPECT_EQ(GainText(0), "0.00 dB");
    EXPECT_EQ(PeakText(0.2916519), "0.291652");
    EXPECT_EQ(PeakText(1), "1.000000");
    const struct {
        double gain;
        int q78;
    } cases[] = {
        {-4.07, -2322},                                // -9.07 dB to -23 LUFS in 1/256 dB
        {5.0, 0},         {5.5, 128}, {200.0, 32767},  // kept within 16 bits
        {-200.0, -32768},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R128Gain(c.gain), c.q78) << c.gain;
}

}  // namespace
