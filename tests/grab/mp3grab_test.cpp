// MP3 grabs through the real plug-in, checked with mpg123 and a real tag reader.
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "grab/plugintrust.h"
#include "tests/grab/grab_fixture.h"

namespace {

// Copies raw PCM bytes into 16-bit samples in the machine's own byte order. The halving drops an
// odd last byte, so 5 bytes give 2 samples and the copy stays inside both buffers.
std::vector<std::int16_t> Samples(const std::string& bytes) {
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// The best normalised correlation of the left channels over a lag of 0 to maxLag pairs.
double BestCorrelation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                       std::size_t maxLag) {
    double best = 0;
    // Samples are interleaved left, right, so half the count is the number of stereo pairs.
    const std::size_t pairs = std::min(a.size(), b.size()) / 2;
    // Only b is shifted later against a, because encoding and decoding put a delay in front of the
    // audio. The order of the arguments therefore matters: source first, decoded second.
    for (std::size_t lag = 0; lag <= maxLag && lag < pairs; lag += 1) {
        double ab = 0, aa = 0, bb = 0;
        // Every third pair is enough for the estimate and cuts the cost. Index 2 * i picks the
        // left sample: i = 3 at lag 10 compares a[6] with b[26].
        for (std::size_t i = 0; i + lag < b.size() / 2 && i < a.size() / 2; i += 3) {
            double x = a[2 * i], y = b[2 * (i + lag)];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        // A silent stretch has zero energy and would divide by zero. Such lags are skipped, and if
        // all are, the result stays 0.
        if (aa > 0 && bb > 0)
            best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

class Mp3Grab : public GrabTest {
  protected:
    void SetUp() override {
        GrabTest::SetUp();
        bin_ = UseDisc("--lengths 300,40");
        SetText(SettingId::Mp3Plugin, std::string(LAME_ENC_DIR) + "/lame_enc.so");
        FillId3Tag(&tag_, "Song", "The Artist", "The Album", 1999, 17);
    }
    // mpg123 writes the raw samples to standard output, which becomes the return value. A non-zero
    // exit is recorded as a test failure, but the caller still gets whatever was decoded.
    std::string Decode(const std::string& path) {
        int status = 0;
        std::string pcm =
            testsupport::RunCommand("mpg123 -q -s " + testsupport::ShellQuote(path), &status);
        EXPECT_EQ(status, 0);
        return pcm;
    }
    std::string bin_;
    Id3v1Tag tag_;
};

TEST_F(Mp3Grab, DecodesToTheTrackWithTagAndVbrHeaderAsAsked) {
    const struct {
        std::uint32_t bitrate;
        int createVbrTag;
        // Expected only with bit rate 0 and the tag setting on; at 128 the setting must make no
        // difference.
        bool header;  // a Xing or Info frame at the start
    } cases[] = {{128, 0, false}, {128, 1, false}, {0, 1, true}, {0, 0, false}};
    const std::string source = TrackBytes(bin_, 0);
    // One stereo pair of 16-bit samples takes 4 bytes.
    const std::size_t pairs = source.size() / 4;
    for (const auto& c : cases) {
        SetInt(SettingId::Mp3CreateVBRTAG, c.createVbrTag);
        SetInt(SettingId::Mp3VBRQuality, 3);
        SetInt(SettingId::Mp3MaximumBitrate, 13);
        bool complete = false;
        ASSERT_EQ(Grab(0, kGrabMp3, "t", c.bitrate, &tag_, nullptr, nullptr, &complete), 0);
        EXPECT_TRUE(complete);
        const std::string path = out_ + "/t.MP3";
        const std::string file = ReadFile(path);
        ASSERT_GT(file.size(), 1000u);
        // An ID3v1 tag is the last 128 bytes of a file, so the end must match the image byte for
        // byte.
        EXPECT_EQ(file.substr(file.size() - 128),
                  std::string(reinterpret_cast<const char*>(tag_.image), 128));
        const std::string head = file.substr(0, 200);
        const bool header =
            head.find("Xing") != std::string::npos || head.find("Info") != std::string::npos;
        EXPECT_EQ(header, c.header) << c.bitrate << " " << c.createVbrTag;

        const std::string pcm = Decode(path);
        const std::size_t decoded = pcm.size() / 4;
        // An MP3 frame holds 1152 samples per channel. The result may be up to one frame short or
        // three frames long: for 10000 pairs, 8848 to 13456 pass.
        EXPECT_GE(decoded + 1152, pairs) << c.bitrate;
        EXPECT_LE(decoded, pairs + 3 * 1152) << c.bitrate;
        // MP3 is lossy, so the audio is compared by correlation instead of by equality.
        EXPECT_GT(BestCorrelation(Samples(source), Samples(pcm), 3000), 0.95) << c.bitrate;

        std::string tags = testsupport::RunCommand("id3v2 -l " + testsupport::ShellQuote(path));
        EXPECT_NE(tags.find("Title  : Song"), std::string::npos) << tags;
        EXPECT_NE(tags.find("Artist: The Artist"), std::string::npos) << tags;
        EXPECT_NE(tags.find("Album  : The Album"), std::string::npos) << tags;
        EXPECT_NE(tags.find("Year: 1999, Genre: Rock (17)"), std::string::npos) << tags;
        // Each case writes the same name, so the file must go before the next one.
        std::remove(path.c_str());
    }
    EXPECT_TRUE(status_.Texts().empty());
    EXPECT_TRUE(DoorUnlocked() || RecordedRequests().empty());
}

std::atomic<bool> g_cancel{false};
int g_calls = 0;
// Counts calls in file-level state, so a test has to reset both variables before its grab.
void CancelOnThirdBurst(Hwnd, const GrabProgress&) {
    if (++g_calls == 3)
        g_cancel.store(true);
}

TEST_F(Mp3Grab, FailedOrCancelledTrackGetsItsTagButNoFlush) {
    SetInt(SettingId::Mp3CreateVBRTAG, 1);
    EnableFaultLayer(true);
    const std::string path = out_ + "/t.partial.MP3";
    const std::string image(reinterpret_cast<const char*>(tag_.image), 128);

    // Cancelled, and failed at the third burst: kept under the partial name.
    g_cancel = false;
    g_calls = 0;
    bool complete = true;
    // A cancelled grab also returns 0; only the complete flag tells it from a finished one.
    ASSERT_EQ(Grab(0, kGrabMp3, "t", 0, &tag_, &g_cancel, CancelOnThirdBurst, &complete), 0);
    EXPECT_FALSE(complete);
    std::string cancelled = ReadFile(path);
    std::remove(path.c_str());

    FaultRule rule;
    rule.kind = DeviceRequestKind::ReadLong;
    rule.firstSector = rule.lastSector = 60;
    rule.code = 2;
    AddFault(rule);
    ASSERT_EQ(Grab(0, kGrabMp3, "t", 0, &tag_), 0);
    std::string failed = ReadFile(path);
    std::remove(path.c_str());

    // With both partial files removed, an empty listing shows that neither run also left a t.MP3.
    EXPECT_TRUE(OutputNames().empty());
    // Without this the rule for sector 60 would still be in force for the full grab.
    ResetFaultLayer();
    ASSERT_EQ(Grab(0, kGrabMp3, "t", 0, &tag_), 0);
    EXPECT_EQ(OutputNames(), std::vector<std::string>{"t.MP3"});
    std::string whole = ReadFile(out_ + "/t.MP3");

    for (const std::string* f : {&cancelled, &failed}) {
        // Guards the next line, where size() - 128 would wrap around for a shorter file.
        ASSERT_GT(f->size(), 128u);
        EXPECT_EQ(f->substr(f->size() - 128), image);
        // No VBR header: the frame reserved for it is still blank.
        EXPECT_EQ(f->substr(0, 400).find("Xing"), std::string::npos);
        // Only what was encoded of the bursts read: less than the finished file.
        EXPECT_LT(f->size(), whole.size() / 2);
    }
    // Shows that the search does find the header once a grab runs to its end.
    EXPECT_NE(whole.substr(0, 400).find("Xing"), std::string::npos);
}

// Nothing was encoded: no file is left that could pass for the track.
TEST_F(Mp3Grab, PluginFailuresLeaveNoFile) {
    // The test builds are trusted here, so that their missing entry is what fails; a copy of the
    // plug-in beside the profile is not, nor is a named pipe ever opened.
    const std::string noChunk = std::string(LAME_ENC_DIR) + "/lame_enc_no_beEncodeChunk.so";
    const std::string noPort = std::string(LAME_ENC_DIR) + "/lame_enc_no_bePortInformation.so";
    for (const std::string& plugin : {noChunk, noPort}) {
        std::string why;
        ASSERT_TRUE(TrustPlugin(plugin, &why)) << why;
    }
    const std::string copy = (dir_ / "copy.so").string();
    std::filesystem::copy_file(std::string(LAME_ENC_DIR) + "/lame_enc.so", copy);
    const std::string fifo = (dir_ / "fifo.so").string();
    // Opening a pipe for reading normally blocks until a writer appears, so a grab that opened
    // this one could hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string plugin;
        std::string status;
    } cases[] = {
        {"/nonexistent/lame_enc.so", "ERR_CDU_MP3_CANNTLOAD_DLL"},
        {noChunk, "Function beEncodeChunk can not found"},
        {noPort, ""},
        {copy, "MP3 plug-in " + copy +
                   " is not trusted (it is not the installed plug-in and was never trusted)"},
        {fifo, "MP3 plug-in " + fifo + " can not be used (it is not a regular file)"},
    };
    for (const auto& c : cases) {
        SetText(SettingId::Mp3Plugin, c.plugin);
        // Keeps a message of the previous case from being taken for this one, above all for
        // noPort, which expects an empty text.
        status_.Clear();
        bool complete = true;
        EXPECT_EQ(Grab(0, kGrabMp3, "t", 128, &tag_, nullptr, nullptr, &complete), 0);
        EXPECT_FALSE(complete);
        EXPECT_EQ(status_.Last(), c.status) << c.plugin;
        EXPECT_TRUE(OutputNames().empty()) << c.plugin;
        // Repeated without a tag, so both the tagged and the untagged path must leave the
        // directory empty.
        EXPECT_EQ(Grab(0, kGrabMp3, "t", 128, nullptr), 0);
        EXPECT_TRUE(OutputNames().empty()) << c.plugin;
    }
}

TEST_F(Mp3Grab, EncoderRefusingTheConfigurationGives315) {
    // No fault rule is added, so the 315 below comes from the encoder and not from a simulated
    // read error.
    EnableFaultLayer(true);
    status_.Clear();
    EXPECT_EQ(Grab(0, kGrabMp3, "t", 7, &tag_), 315);  // no such bit rate
    EXPECT_EQ(status_.Texts(),
              std::vector<std::string>{"Can not start the MP3 encoder (beInitStream rc=2)"});
    EXPECT_TRUE(OutputNames().empty());
    EXPECT_TRUE(DoorUnlocked());
    // The encoder is started before any audio is read, so a refusal costs no long reads.
    EXPECT_TRUE(Requests(DeviceRequestKind::ReadLong).empty());
}

}  // namespace
