// FLAC, Opus and Ogg Vorbis grabs of one track (GrabTrack, encoded in line), checked with the
// formats' own tools: what a whole track holds, what the settings change, and the partial-file
// rules of a track cut short.
#include <filesystem>
#include <string>
#include <vector>

#include "grab/runsettings.h"
#include "tests/grab/encoded_files.h"
#include "tests/grab/grab_fixture.h"

namespace {

using encoded::KindCase;
using encoded::kKinds;

class EncodedGrab : public GrabTest {
  protected:
    std::string File(const KindCase& k, const std::string& name = "t") const {
        return out_ + "/" + name + k.extension;
    }
};

TEST_F(EncodedGrab, EachKindHoldsTheWholeTrack) {
    const std::string bin = UseDisc("--lengths 300,41");
    for (const KindCase& k : kKinds) {
        SCOPED_TRACE(k.format);
        for (std::uint32_t track : {0u, 1u}) {
            bool complete = false;
            TrackReport report;
            ASSERT_EQ(Grab(track, k.kind, "t", 0, nullptr, nullptr, nullptr, &complete, &report),
                      0);
            EXPECT_TRUE(complete);
            EXPECT_EQ(report.file, File(k));
            EXPECT_EQ(report.sectorsWritten, report.sectors);
            EXPECT_EQ(OutputNames(), std::vector<std::string>{std::string("t") + k.extension});
            encoded::ExpectEncodedTrack(k.kind, File(k), dir_.string(), TrackBytes(bin, track));
            std::filesystem::remove(File(k));
        }
    }
    EXPECT_TRUE(status_.Texts().empty());
    EXPECT_TRUE(DoorUnlocked() || RecordedRequests().empty());
}

// Each setting reaches its encoder: FLAC's level picks the block size (1152 samples up to level
// 2, 4096 from 3), and the lower Opus bit rate and Vorbis quality give the smaller file.
TEST_F(EncodedGrab, SettingsReachTheEncoder) {
    UseDisc("--lengths 300");
    auto blockSize = [this](std::int32_t level) {
        SetInt(SettingId::FlacLevel, level);
        EXPECT_EQ(Grab(0, kGrabFlac), 0);
        int status = 0;
        const std::string shown = testsupport::RunCommand(
            "metaflac --show-min-blocksize " + testsupport::ShellQuote(out_ + "/t.flac"), &status);
        EXPECT_EQ(status, 0);
        std::filesystem::remove(out_ + "/t.flac");
        return std::stoi(shown);
    };
    EXPECT_EQ(blockSize(0), 1152);
    EXPECT_EQ(blockSize(2), 1152);
    EXPECT_EQ(blockSize(3), 4096);
    EXPECT_EQ(blockSize(8), 4096);

    const struct {
        int kind;
        SettingId key;
        std::int32_t low, high;
        const char* file;
    } lossy[] = {
        {kGrabOpus, SettingId::OpusBitrate, 32, 256, "/t.opus"},
        {kGrabVorbis, SettingId::VorbisQuality, -1, 10, "/t.ogg"},
    };
    for (const auto& c : lossy) {
        std::uintmax_t sizes[2] = {};
        for (int i = 0; i < 2; ++i) {
            SetInt(c.key, i == 0 ? c.low : c.high);
            ASSERT_EQ(Grab(0, c.kind), 0);
            sizes[i] = std::filesystem::file_size(out_ + c.file);
            std::filesystem::remove(out_ + c.file);
        }
        // Eight times the bit rate, and the top of the quality scale against its bottom.
        EXPECT_GT(sizes[1], 4 * sizes[0]) << c.file;
    }
    // 32 kbit/s for 4 seconds: bits a second, not kilobits taken for bits.
    SetInt(SettingId::OpusBitrate, 32);
    ASSERT_EQ(Grab(0, kGrabOpus), 0);
    EXPECT_LT(std::filesystem::file_size(out_ + "/t.opus"), 2u * 4 * 32000 / 8);
}

std::atomic<bool> g_cancel{false};
int g_calls = 0;
void CancelOnSecondBurst(Hwnd, const GrabProgress&) {
    if (++g_calls == 2)
        g_cancel.store(true);
}

// Cancelled during the second burst, or failed in the third: the two bursts read are encoded and
// the stream is ended, so the file under the partial name plays exactly what was read.
TEST_F(EncodedGrab, TrackCutShortIsKeptPartialAndStillDecodes) {
    const std::string bin = UseDisc("--lengths 300");
    SetInt(SettingId::AdvancedSecBurst, 27);
    EnableFaultLayer(true);
    const std::string read = TrackBytes(bin, 0).substr(0, 54 * kAudioSectorBytes);
    for (const KindCase& k : kKinds) {
        for (bool cancel : {true, false}) {
            SCOPED_TRACE(std::string(k.format) + (cancel ? " cancelled" : " read failure"));
            ResetFaultLayer();
            EnableFaultLayer(true);
            if (!cancel) {
                FaultRule rule;
                rule.kind = DeviceRequestKind::ReadLong;
                rule.firstSector = rule.lastSector = 60;
                rule.code = 2;
                AddFault(rule);
            }
            g_cancel = false;
            g_calls = 0;
            bool complete = true;
            TrackReport report;
            ASSERT_EQ(Grab(0, k.kind, "t", 0, nullptr, &g_cancel,
                           cancel ? CancelOnSecondBurst : GrabProgressFn(), &complete, &report),
                      0);
            EXPECT_FALSE(complete);
            EXPECT_TRUE(OutputIsPartial(report));
            EXPECT_EQ(report.verdict, cancel ? TrackVerdict::Cancelled : TrackVerdict::ReadFailed);
            EXPECT_EQ(report.sectorsWritten, 54u);
            const std::string partial = File(k, "t.partial");
            EXPECT_EQ(report.file, partial);
            EXPECT_EQ(OutputNames(),
                      std::vector<std::string>{std::string("t.partial") + k.extension});
            encoded::ExpectEncodedTrack(k.kind, partial, dir_.string(), read);
            std::filesystem::remove(partial);
        }
    }
}

std::string g_removeIn;
void RemoveFileOnSecondBurst(Hwnd, const GrabProgress&) {
    if (++g_calls == 2)
        for (const auto& e : std::filesystem::directory_iterator(g_removeIn))
            std::filesystem::remove(e.path());
}

// A file removed while it is encoded is no result: nothing is kept, and no more is read.
TEST_F(EncodedGrab, FileRemovedWhileEncodedKeepsNothing) {
    UseDisc("--lengths 300");
    SetInt(SettingId::AdvancedSecBurst, 27);
    EnableFaultLayer(true);
    g_removeIn = out_;
    for (const KindCase& k : kKinds) {
        SCOPED_TRACE(k.format);
        ClearRecordedRequests();
        g_calls = 0;
        bool complete = true;
        TrackReport report;
        ASSERT_EQ(
            Grab(0, k.kind, "t", 0, nullptr, nullptr, RemoveFileOnSecondBurst, &complete, &report),
            0);
        EXPECT_FALSE(complete);
        EXPECT_EQ(report.verdict, TrackVerdict::WriteFailed);
        EXPECT_FALSE(OutputIsPartial(report));
        EXPECT_EQ(Requests(DeviceRequestKind::ReadLong).size(), 2u);
        EXPECT_TRUE(OutputNames().empty());
        EXPECT_EQ(status_.Last(),
                  "Can not write file " + File(k) + " (it was removed while it was written)");
    }
}

// The kinds by their General/Format texts, and their files' names.
TEST(GrabSettings, FormatTextsNameTheKinds) {
    const struct {
        const char* format;
        int kind;
    } cases[] = {
        {"WAV", kGrabWav},
        {"Wxyz", kGrabWav},
        {"RAW", kGrabRaw},
        {"MP3", kGrabMp3},
        {"M", kGrabMp3},
        {"FLA", kGrabFlac},
        {"fla", kGrabFlac},
        {"OPU", kGrabOpus},
        {"Opu", kGrabOpus},
        {"OGG", kGrabVorbis},
        {"Ogg", kGrabVorbis},
        {"wav", -1},
        {"FLAC", -1},
        {"FL", -1},
        {"Opus", -1},
        {"OGGx", -1},
        {"", -1},
        {"F", -1},
        {"O", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GrabKindOf(c.format), c.kind) << c.format;
    EXPECT_EQ(GrabKindOf(nullptr), -1);
    const struct {
        int kind;
        const char* key;
        const char* label;
        const char* extension;
        bool encoded, whole;
    } kinds[] = {
        {kGrabWav, "WAV", "WAV", ".WAV", false, false},
        {kGrabRaw, "RAW", "RAW", ".RAW", false, false},
        {kGrabMp3, "MP3", "MP3", ".MP3", true, false},
        {kGrabFlac, "FLA", "FLAC", ".flac", true, true},
        {kGrabOpus, "OPU", "Opus", ".opus", true, true},
        {kGrabVorbis, "OGG", "Ogg", ".ogg", true, true},
    };
    for (const auto& k : kinds) {
        EXPECT_STREQ(GrabFormatKey(k.kind), k.key);
        EXPECT_STREQ(GrabFormatLabel(k.kind), k.label);
        EXPECT_STREQ(GrabExtension(k.kind), k.extension);
        EXPECT_EQ(GrabKindIsEncoded(k.kind), k.encoded) << k.key;
        EXPECT_EQ(GrabKindNamedWhole(k.kind), k.whole) << k.key;
        // What the toolbar stores names the kind again, and so does its label cut to three.
        EXPECT_EQ(GrabKindOf(k.key), k.kind);
        EXPECT_EQ(GrabKindOf(std::string(k.label).substr(0, 3).c_str()), k.kind);
    }
    EXPECT_FALSE(GrabKindIsEncoded(-1));
    EXPECT_STREQ(GrabFormatKey(-1), "");
}

// The encoders' keys as a run reads them: absent or out of range, the default.
TEST_F(EncodedGrab, RunSettingsCarryTheEncoderKeys) {
    const struct {
        std::int32_t stored[3];  // FLAC Level, Opus Bitrate, Vorbis Quality; 0x7fff: absent
        std::int32_t read[3];
    } cases[] = {
        {{0x7fff, 0x7fff, 0x7fff}, {5, 160, 5}},
        {{8, 6, -1}, {8, 6, -1}},
        {{0, 512, 10}, {0, 512, 10}},
        {{9, 513, -2}, {5, 160, 5}},
    };
    const SettingId keys[] = {SettingId::FlacLevel, SettingId::OpusBitrate,
                              SettingId::VorbisQuality};
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) {
            if (c.stored[i] != 0x7fff)
                SetInt(keys[i], c.stored[i]);
        }
        const EncoderSettings e = ReadRunSettings().encoding;
        EXPECT_EQ(e.flacLevel, c.read[0]) << c.stored[0];
        EXPECT_EQ(e.opusBitrate, c.read[1]) << c.stored[1];
        EXPECT_EQ(e.vorbisQuality, c.read[2]) << c.stored[2];
    }
}

}  // namespace
