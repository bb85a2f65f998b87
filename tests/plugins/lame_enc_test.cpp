// lame_enc.so through its binary interface: loaded with dlopen, fed generated PCM, its output
// decoded by mpg123 and its frame headers read back.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugins/lame_enc/lame_enc_abi.h"
#include "tests/support/scratch.h"

// POSIX leaves the declaration of environ to the program. Run hands it to the child, so that
// mpg123 gets the same environment as the test.
extern char** environ;

namespace {

using namespace beenc;
namespace fs = std::filesystem;

// ReadFrames stops at frames of another rate and its length formula divides by this one, so the
// tests cannot move to another sample rate by changing this constant alone.
constexpr int kRate = 44100;

// Owns the loaded module and the addresses of its entry points. The pointers are valid only as
// long as this object lives, and stay null where the module or an entry is missing.
struct Plugin {
    void* module = nullptr;
    BeInitStreamFn init = nullptr;
    BeEncodeChunkFn encode = nullptr;
    BeDeinitStreamFn deinit = nullptr;
    BeCloseStreamFn close = nullptr;
    BeVersionFn version = nullptr;
    BeWriteVBRHeaderFn writeHeader = nullptr;
    BePortInformationFn portInfo = nullptr;

    // Reports nothing itself: a failed load leaves module null, and the fixture's SetUp turns that
    // into a test failure.
    explicit Plugin(const std::string& path) {
        module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            return;
        }
        init = reinterpret_cast<BeInitStreamFn>(::dlsym(module, "beInitStream"));
        encode = reinterpret_cast<BeEncodeChunkFn>(::dlsym(module, "beEncodeChunk"));
        deinit = reinterpret_cast<BeDeinitStreamFn>(::dlsym(module, "beDeinitStream"));
        close = reinterpret_cast<BeCloseStreamFn>(::dlsym(module, "beCloseStream"));
        version = reinterpret_cast<BeVersionFn>(::dlsym(module, "beVersion"));
        writeHeader = reinterpret_cast<BeWriteVBRHeaderFn>(::dlsym(module, "beWriteVBRHeader"));
        portInfo = reinterpret_cast<BePortInformationFn>(::dlsym(module, "bePortInformation"));
    }
    ~Plugin() {
        if (module != nullptr) {
            ::dlclose(module);
        }
    }
    // A copy would close the same handle a second time and leave the other object with addresses
    // into an unloaded module.
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
};

std::string PluginPath(const std::string& name) {
    return std::string(LAME_ENC_DIR) + "/" + name + ".so";
}

// Interleaved stereo: different tones left and right, so a channel mix-up shows.
std::vector<std::int16_t> MakePcm(double seconds, double phase = 0) {
    // A frame is one left and one right sample: 2.0 seconds give 88200 frames and so 176400
    // values. A fraction of a frame is cut off.
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<std::int16_t> pcm(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        // The phase is a shift in seconds, not an angle. It gives streams of like tones different
        // samples.
        const double t = static_cast<double>(i) / kRate + phase;
        const double left =
            0.5 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 1250 * t);
        const double right =
            0.5 * std::sin(2 * M_PI * 660 * t) + 0.2 * std::sin(2 * M_PI * 310 * t);
        // The two sines add up to at most 0.7, so the peak is 0.7 * 30000 = 21000 and the
        // conversion to 16 bits cannot overflow.
        pcm[2 * i] = static_cast<std::int16_t>(left * 30000);
        pcm[2 * i + 1] = static_cast<std::int16_t>(right * 30000);
    }
    return pcm;
}

BeConfig Mp3Form(BYTE mode, WORD bitrate, BOOL copyright, BOOL original) {
    BeConfig c;
    // Clears what the lines below do not set, so that a configuration never depends on leftover
    // stack contents.
    std::memset(&c, 0, sizeof c);
    c.form = BE_CONFIG_MP3;
    c.format.mp3.sampleRate = kRate;
    c.format.mp3.mode = mode;
    c.format.mp3.bitrate = bitrate;
    c.format.mp3.privateBit = 0;
    c.format.mp3.crc = 0;
    c.format.mp3.copyright = copyright;
    c.format.mp3.original = original;
    return c;
}

BeConfig LameForm(LONG mode, DWORD minBitrate, DWORD maxBitrate, BOOL vbr, INT quality,
                  BOOL header) {
    BeConfig c;
    std::memset(&c, 0, sizeof c);
    c.form = BE_CONFIG_LAME;
    BeConfigLame& l = c.format.lame;
    l.structVersion = 1;
    // Version and size describe the structure to the plug-in, which refuses a version of 0 or a
    // size of 20 in the tests below.
    l.structSize = kConfigSize;
    l.sampleRate = kRate;
    l.resampleRate = 0;
    l.mode = mode;
    l.bitrate = minBitrate;
    l.maxBitrate = maxBitrate;
    l.preset = 0;
    l.mpegVersion = 1;
    l.psyModel = 0;
    l.emphasis = 0;
    l.writeVbrHeader = header;
    l.enableVbr = vbr;
    l.vbrQuality = quality;
    return c;
}

// One stream, driven as the grab drives it: whole chunks, a short last one, the flush.
struct StreamRun {
    // Held by reference, so the plug-in must stay loaded for as long as the run is used.
    const Plugin& p;
    HBE_STREAM handle = 0;
    // Filled in by init: the largest number of samples one call may take, counted over both
    // channels, and the output space that a call may need.
    DWORD samples = 0;
    DWORD bufferSize = 0;
    std::vector<std::uint8_t> out;
    // Points at the caller's samples and does not own them; they must neither move nor go away
    // before the run is done.
    const std::vector<std::int16_t>* pcm = nullptr;
    // Counts single samples, not frames, just as the chunk size does.
    std::size_t pos = 0;

    StreamRun(const Plugin& plugin, BeConfig config, const std::vector<std::int16_t>& input)
        : p(plugin), pcm(&input) {
        // A constructor cannot use ASSERT, which returns from the function, so a refused
        // configuration is only recorded here and the run carries on.
        EXPECT_EQ(p.init(&config, &samples, &bufferSize, &handle), BE_ERR_SUCCESSFUL);
    }
    bool done = false;

    // Encodes the next chunk, or flushes and closes once the input is used up (then done).
    void Step() {
        std::vector<std::uint8_t> buffer(bufferSize);
        DWORD written = 0;
        // With 2304 samples to a chunk, one second (88200 samples) makes 38 whole chunks and a
        // last one of 648; the step after that flushes. An empty input goes to the flush at once.
        if (pos < pcm->size()) {
            const DWORD n = static_cast<DWORD>(std::min<std::size_t>(samples, pcm->size() - pos));
            EXPECT_EQ(p.encode(handle, n, pcm->data() + pos, buffer.data(), &written),
                      BE_ERR_SUCCESSFUL);
            pos += n;
        } else {
            // The flush needs a live handle and must come before close, which makes the handle
            // invalid. What it returns is the tail still held in the encoder, and it is appended
            // like the other output.
            EXPECT_EQ(p.deinit(handle, buffer.data(), &written), BE_ERR_SUCCESSFUL);
            EXPECT_EQ(p.close(handle), BE_ERR_SUCCESSFUL);
            done = true;
        }
        EXPECT_LE(written, bufferSize);
        // The min keeps the copy inside the buffer even when the check above has failed, since
        // EXPECT does not stop the run.
        out.insert(out.end(), buffer.begin(), buffer.begin() + std::min(written, bufferSize));
    }
};

std::vector<std::uint8_t> Encode(const Plugin& p, const BeConfig& config,
                                 const std::vector<std::int16_t>& pcm) {
    StreamRun run(p, config, pcm);
    // The flush and the close are part of the last step, so leaving this loop early would leave
    // the stream open and its output cut short.
    while (!run.done) {
        run.Step();
    }
    return run.out;
}

// Replaces a file that is already there.
void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty, so it shows up as a difference in the comparison
// that follows.
std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Encodes into a file and lets the plug-in write its VBR header there, as the grab does.
fs::path EncodeToFile(const Plugin& p, const BeConfig& config, const std::vector<std::int16_t>& pcm,
                      const fs::path& path) {
    // The stream must be finished and its bytes on disk first: the plug-in gets only a path and
    // writes over the frame reserved at the file's start. For streams without a header the call is
    // expected to succeed and change nothing.
    WriteFile(path, Encode(p, config, pcm));
    EXPECT_EQ(p.writeHeader(path.c_str()), BE_ERR_SUCCESSFUL);
    return path;
}

// The fields of one frame header as read from the stream. Offset and length are in bytes from the
// start of the data, and the length includes the header and the padding byte.
struct FrameHeader {
    int bitrate = 0;  // kbit/s
    int mode = 0;     // 0 stereo, 1 joint, 2 dual, 3 mono
    bool copyright = false;
    bool original = false;
    bool crc = false;
    bool privateBit = false;
    std::size_t offset = 0;
    std::size_t length = 0;
};

// MPEG-1 layer III frame headers from the start of the data.
std::vector<FrameHeader> ReadFrames(const std::vector<std::uint8_t>& data) {
    // Indexed by the upper four bits of the third header byte, in kbit/s. The zeros at both ends
    // are the indexes without a fixed rate, for which no frame length can be worked out.
    static constexpr int kBitrates[] = {0,   32,  40,  48,  56,  64,  80,  96,
                                        112, 128, 160, 192, 224, 256, 320, 0};
    std::vector<FrameHeader> frames;
    std::size_t pos = 0;
    while (pos + 4 <= data.size()) {
        const std::uint8_t* h = &data[pos];
        // The mask leaves out the protection bit, so 0xFA (with CRC) and 0xFB (without) are both
        // accepted.
        const bool sync = h[0] == 0xFF && (h[1] & 0xFE) == 0xFA;  // MPEG-1, layer III
        const int rateIndex = (h[2] >> 2) & 3;
        const int bitrate = kBitrates[h[2] >> 4];
        if (!sync || rateIndex != 0 || bitrate == 0) {
            break;  // 44100 Hz only
        }
        FrameHeader f;
        f.bitrate = bitrate;
        f.mode = h[3] >> 6;
        f.copyright = (h[3] & 0x08) != 0;
        f.original = (h[3] & 0x04) != 0;
        f.crc = (h[1] & 0x01) == 0;  // the protection bit is clear when a CRC follows
        f.privateBit = (h[2] & 0x01) != 0;
        f.offset = pos;
        // At 128 kbit/s, 144000 * 128 / 44100 is 417.96, cut to 417 bytes, or 418 with the padding
        // bit set. The cut must happen before the padding is added, or the next header would be
        // looked for at the wrong place.
        f.length = static_cast<std::size_t>(144000 * bitrate / kRate + ((h[2] >> 1) & 1));
        frames.push_back(f);
        pos += f.length;
    }
    // Catches both kinds of damage: stray bytes end the loop before the end of the data, and a
    // last frame cut short carries pos past it.
    EXPECT_EQ(pos, data.size()) << "the data is not a chain of whole frames";
    return frames;
}

// "Xing" (VBR) or "Info" (CBR) in the first frame, else an empty text.
std::string VbrHeaderTag(const std::vector<std::uint8_t>& data) {
    std::vector<FrameHeader> frames = ReadFrames(data);
    if (frames.empty()) {
        return {};
    }
    // Only the first frame is searched, so the same four letters occurring by chance in later
    // audio data do not count.
    const std::string first(data.begin(), data.begin() + static_cast<long>(frames[0].length));
    for (const char* tag : {"Xing", "Info"}) {
        if (first.find(tag) != std::string::npos) {
            return tag;
        }
    }
    return {};
}

// Runs a program found through PATH without a shell, so paths need no quoting, and returns its
// exit code, or -1 when it did not start or did not exit normally.
int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        // The pointers refer to the strings in args, which outlive the call. The cast is needed
        // only because the interface takes char*; posix_spawn does not change the texts.
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's output and errors to /dev/null; the descriptors of the test program itself
    // are not touched.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Stays -1 when the spawn fails. WIFEXITED does not take that value for a normal exit, so the
    // last line returns -1 in that case too.
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        ::waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Decodes with mpg123 to interleaved 16-bit samples; channels as the stream has them.
std::vector<std::int16_t> Decode(const fs::path& mp3, const fs::path& raw) {
    // A failure is recorded but not fatal; a missing output file then gives an empty result, which
    // fails the length checks of the callers.
    EXPECT_EQ(Run({"mpg123", "-q", "-e", "s16", "-O", raw.string(), mp3.string()}), 0);
    std::vector<std::uint8_t> bytes = ReadFile(raw);
    // Halving drops an odd last byte. The copy by memcpy avoids reading the byte buffer through a
    // pointer to another type.
    std::vector<std::int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// Source channel as the decoded stream carries it: a mono stream is the mix of both.
double SourceSample(const std::vector<std::int16_t>& pcm, std::size_t frame, int channels,
                    int channel) {
    if (channels == 1) {
        // The two samples are added as int, so loud ones do not overflow, and dividing by 2.0
        // keeps the half: 3 and 4 give 3.5.
        return (pcm[2 * frame] + pcm[2 * frame + 1]) / 2.0;
    }
    return pcm[2 * frame + static_cast<std::size_t>(channel)];
}

// Normalised correlation of the decoded audio with the source at the best delay (the
// encoder's delay, unless a gapless header removed it).
double Correlation(const std::vector<std::int16_t>& source,
                   const std::vector<std::int16_t>& decoded, int channels) {
    // The source is always stereo, the decoded stream may be mono, so the two frame counts are
    // worked out with different divisors.
    const std::size_t sourceFrames = source.size() / 2;
    const std::size_t decodedFrames = decoded.size() / static_cast<std::size_t>(channels);
    // Compares count source frames starting at from with the decoded frames lag further on. The
    // result lies between -1 and 1 and does not depend on loudness. The sums run over the channels
    // together, so swapped channels pull the value down.
    auto corr = [&](std::size_t lag, std::size_t from, std::size_t count) {
        double sxy = 0, sxx = 0, syy = 0;
        for (int ch = 0; ch < channels; ++ch) {
            // Stops at whichever signal ends first, so frames without a partner are left out
            // instead of being counted as silence.
            for (std::size_t i = from;
                 i < from + count && i < sourceFrames && i + lag < decodedFrames; ++i) {
                const double x = SourceSample(source, i, channels, ch);
                const double y = decoded[(i + lag) * static_cast<std::size_t>(channels) +
                                         static_cast<std::size_t>(ch)];
                sxy += x * y;
                sxx += x * x;
                syy += y * y;
            }
        }
        // Silence on either side gives 0 and not a division by zero.
        return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0;
    };
    std::size_t bestLag = 0;
    double best = -1;
    // Looks for the delay with a short window, 2048 frames starting half a second in, because a
    // comparison of the full length at 3000 delays would be slow. The source must therefore be
    // longer than half a second.
    for (std::size_t lag = 0; lag < 3000; ++lag) {
        const double c = corr(lag, kRate / 2, 2048);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    // The delay found in the window is then judged over the whole length, so damage outside the
    // window still lowers the result.
    return corr(bestLag, 0, sourceFrames);
}

// Decoded length in frames against the source: the encoder adds its delay and padding (at most
// a few frames) unless a gapless header lets the decoder remove them.
void ExpectDecodesLike(const std::vector<std::int16_t>& pcm, const fs::path& mp3, int channels,
                       const fs::path& dir) {
    // Uses one fixed name for the raw file in dir, so two calls must not run at the same time with
    // the same directory.
    std::vector<std::int16_t> decoded = Decode(mp3, dir / "decoded.raw");
    const long sourceFrames = static_cast<long>(pcm.size() / 2);
    const long decodedFrames = static_cast<long>(decoded.size()) / channels;
    // For 2.0 seconds, 88200 frames, this accepts 87048 to 92808: one frame of 1152 too few, up to
    // four too many.
    EXPECT_GE(decodedFrames, sourceFrames - 1152);
    EXPECT_LE(decodedFrames, sourceFrames + 4 * 1152);
    // Lossy coding never gives the samples back exactly, so the shape is compared. The left and
    // right tones share no frequency, which puts swapped channels far below this limit.
    EXPECT_GT(Correlation(pcm, decoded, channels), 0.97);
}

// Loads the plug-in and makes a scratch directory for each test. Only the module is checked here;
// an entry point that is missing would be a null pointer in plugin.
class LameEnc : public ::testing::Test {
  protected:
    Plugin plugin{PluginPath("lame_enc")};
    testfiles::ScratchDir dir{"quillet-plugin"};
    void SetUp() override {
        // The message comes from the dlopen in Plugin's constructor, and dlerror is called only
        // when the check fails.
        ASSERT_NE(plugin.module, nullptr) << ::dlerror();
        ASSERT_FALSE(dir.path().empty());
    }
};

// mode is what the configuration asks for, headerMode the two bits expected in the frames, and
// channels the number of channels in the decoded stream.
struct CbrCase {
    BYTE mode;
    int headerMode;
    int channels;
    BOOL copyright;
    BOOL original;
    BOOL crc;
    BOOL privateBit;
};

TEST_F(LameEnc, ConstantBitRateFormEncodesModesAndHeaderBits) {
    const std::vector<std::int16_t> pcm = MakePcm(2.0);
    const CbrCase cases[] = {
        {BE_MP3_MODE_STEREO, 0, 2, 0, 0, 1, 0},
        {BE_MP3_MODE_JSTEREO, 1, 2, 1, 0, 0, 1},
        {BE_MP3_MODE_DUALCHANNEL, 2, 2, 0, 1, 0, 0},
        {BE_MP3_MODE_MONO, 3, 1, 1, 1, 1, 1},
    };
    for (const CbrCase& c : cases) {
        // The cast makes the message show a number; a byte type would be streamed as a character.
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
        BeConfig config = Mp3Form(c.mode, 128, c.copyright, c.original);
        config.format.mp3.crc = c.crc;
        config.format.mp3.privateBit = c.privateBit;
        const fs::path mp3 = EncodeToFile(plugin, config, pcm,
                                          dir.path() / ("cbr" + std::to_string(c.mode) + ".mp3"));
        const std::vector<std::uint8_t> data = ReadFile(mp3);
        const std::vector<FrameHeader> frames = ReadFrames(data);
        // Two seconds hold 88200 / 1152, about 76.6 frames, so more than 70 shows that the stream
        // was not cut short.
        ASSERT_GT(frames.size(), 70u);
        // ASSERT ends the test at the first wrong frame, since one wrong setting would otherwise
        // be reported once for each frame.
        for (const FrameHeader& f : frames) {
            ASSERT_EQ(f.bitrate, 128);
            ASSERT_EQ(f.mode, c.headerMode);
            ASSERT_EQ(f.copyright, c.copyright != 0);
            ASSERT_EQ(f.original, c.original != 0);
            ASSERT_EQ(f.crc, c.crc != 0);
            ASSERT_EQ(f.privateBit, c.privateBit != 0);
        }
        // This form has no setting for a VBR header, so even after the successful writeHeader call
        // the first frame is ordinary audio.
        EXPECT_EQ(VbrHeaderTag(data), "");
        ExpectDecodesLike(pcm, mp3, c.channels, dir.path());
    }
}

TEST_F(LameEnc, ReportsChunkAndBufferSizes) {
    BeConfig config = Mp3Form(BE_MP3_MODE_JSTEREO, 128, 0, 0);
    DWORD samples = 0, bufferSize = 0;
    HBE_STREAM stream = 0;
    ASSERT_EQ(plugin.init(&config, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(samples, 2304u);  // one MPEG-1 frame of stereo samples
    EXPECT_GE(bufferSize, 7200u);
    // Two samples, one frame of stereo, more than a chunk may hold, to provoke the refusal below.
    std::vector<std::int16_t> pcm(samples + 2);
    std::vector<std::uint8_t> out(bufferSize);
    // Starts at a value that is not a plausible result, so the zero expected after the refused
    // call must have been written by the plug-in.
    DWORD written = 99;
    EXPECT_EQ(plugin.encode(stream, samples + 2, pcm.data(), out.data(), &written),
              BE_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(written, 0u);
    // An empty chunk is no error, and it produces no output.
    EXPECT_EQ(plugin.encode(stream, 0, pcm.data(), out.data(), &written), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(plugin.close(stream), BE_ERR_SUCCESSFUL);  // unflushed streams close too
}

// The tag is the marker expected in the first frame, empty where no header was asked for;
// headerMode and channels mean the same as in CbrCase.
struct LameCase {
    const char* name;
    LONG mode;
    BOOL vbr;
    BOOL header;
    int headerMode;
    int channels;
    const char* tag;
};

TEST_F(LameEnc, LameFormWritesVbrHeaderOnlyWhenAsked) {
    const std::vector<std::int16_t> pcm = MakePcm(2.0);
    const LameCase cases[] = {
        {"vbr-header", BE_MP3_MODE_JSTEREO, 1, 1, 1, 2, "Xing"},
        {"vbr-no-header", BE_MP3_MODE_STEREO, 1, 0, 0, 2, ""},
        {"cbr-header", BE_MP3_MODE_MONO, 0, 1, 3, 1, "Info"},
        {"cbr-no-header", BE_MP3_MODE_JSTEREO, 0, 0, 1, 2, ""},
    };
    for (const LameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The variable cases may range from 64 to 192 kbit/s; the constant ones use 160 as the
        // rate and leave the maximum at 0.
        BeConfig config = LameForm(c.mode, c.vbr ? 64 : 160, c.vbr ? 192 : 0, c.vbr, 3, c.header);
        config.format.lame.copyright = 1;
        const fs::path mp3 =
            EncodeToFile(plugin, config, pcm, dir.path() / (std::string(c.name) + ".mp3"));
        const std::vector<std::uint8_t> data = ReadFile(mp3);
        EXPECT_EQ(VbrHeaderTag(data), c.tag);
        const std::vector<FrameHeader> frames = ReadFrames(data);
        ASSERT_GT(frames.size(), 70u);
        bool varies = false;
        // The header frame is skipped when there is one: it holds the tag and not audio, and its
        // bit rate need not keep to the limits.
        for (std::size_t i = c.header ? 1 : 0; i < frames.size(); ++i) {
            const FrameHeader& f = frames[i];
            ASSERT_EQ(f.mode, c.headerMode);
            ASSERT_TRUE(f.copyright);
            ASSERT_FALSE(f.original);
            if (c.vbr) {
                ASSERT_GE(f.bitrate, 64);
                ASSERT_LE(f.bitrate, 192);
                // Comparing with the last frame is enough: if the rates are not all equal, at
                // least one frame differs from it.
                varies = varies || f.bitrate != frames.back().bitrate;
            } else {
                ASSERT_EQ(f.bitrate, 160);
            }
        }
        if (c.vbr) {
            EXPECT_TRUE(varies) << "a VBR stream of one bit rate";
        }
        ExpectDecodesLike(pcm, mp3, c.channels, dir.path());
    }
}

TEST_F(LameEnc, GaplessHeaderGivesTheExactLength) {
    const std::vector<std::int16_t> pcm = MakePcm(1.5);
    const fs::path mp3 = EncodeToFile(plugin, LameForm(BE_MP3_MODE_JSTEREO, 32, 320, 1, 2, 1), pcm,
                                      dir.path() / "gapless.mp3");
    // 1.5 seconds are 66150 frames, 132300 samples, and the decoder must return just that many. It
    // can do so only if the header states the encoder's delay and padding correctly.
    EXPECT_EQ(Decode(mp3, dir.path() / "gapless.raw").size(), pcm.size());
}

TEST_F(LameEnc, VbrHeaderGoesOnlyOverTheReservedFrame) {
    const std::vector<std::int16_t> pcm = MakePcm(1.0);
    // A file that does not begin with the reserved frame (a stream without a header) is left
    // as it is, and the pending header still lands in the right file afterwards.
    const std::vector<std::uint8_t> withHeader = Encode(plugin, LameForm(1, 64, 192, 1, 3, 1), pcm);
    // Encoded after the stream with a header and before that header is written, so this also shows
    // that a later stream without one does not drop it.
    const std::vector<std::uint8_t> plain = Encode(plugin, Mp3Form(1, 128, 0, 0), pcm);
    WriteFile(dir.path() / "plain.mp3", plain);
    EXPECT_NE(plugin.writeHeader((dir.path() / "plain.mp3").c_str()), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(ReadFile(dir.path() / "plain.mp3"), plain);
    // A path that cannot be opened is an error as well, and it must not use up the pending header,
    // which the next call still needs.
    EXPECT_NE(plugin.writeHeader((dir.path() / "missing.mp3").c_str()), BE_ERR_SUCCESSFUL);
    WriteFile(dir.path() / "vbr.mp3", withHeader);
    EXPECT_EQ(plugin.writeHeader((dir.path() / "vbr.mp3").c_str()), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(VbrHeaderTag(ReadFile(dir.path() / "vbr.mp3")), "Xing");
    // Nothing pending any more: a second call changes nothing.
    const std::vector<std::uint8_t> done = ReadFile(dir.path() / "vbr.mp3");
    // Success with nothing pending is what lets EncodeToFile make this call for streams that have
    // no header.
    EXPECT_EQ(plugin.writeHeader((dir.path() / "vbr.mp3").c_str()), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(ReadFile(dir.path() / "vbr.mp3"), done);
}

TEST_F(LameEnc, BadConfigurationsAreRefused) {
    struct Case {
        const char* name;
        BeConfig config;
        BE_ERR expected;
    };
    // Starts from settings the plug-in accepts and applies the given change, so a refusal can be
    // put down to that change. The helper mp3 does the same for the other form.
    auto lame = [](auto change) {
        BeConfig c = LameForm(BE_MP3_MODE_JSTEREO, 64, 192, 1, 3, 1);
        change(c.format.lame);
        return c;
    };
    auto mp3 = [](auto change) {
        BeConfig c = Mp3Form(BE_MP3_MODE_JSTEREO, 128, 0, 0);
        change(c.format.mp3);
        return c;
    };
    BeConfig unknownForm = Mp3Form(0, 128, 0, 0);
    unknownForm.form = 1;
    const Case cases[] = {
        {"unknown form", unknownForm, BE_ERR_INVALID_FORMAT},
        {"bit rate 100", mp3([](BeConfigMp3& m) { m.bitrate = 100; }), 2},
        {"bit rate 0", mp3([](BeConfigMp3& m) { m.bitrate = 0; }), 2},
        {"sample rate 0", mp3([](BeConfigMp3& m) { m.sampleRate = 0; }), 2},
        {"sample rate 44000", mp3([](BeConfigMp3& m) { m.sampleRate = 44000; }), 2},
        {"mode 4", mp3([](BeConfigMp3& m) { m.mode = 4; }), 2},
        {"lame mode -1", lame([](BeConfigLame& l) { l.mode = -1; }), 2},
        {"structure version 0", lame([](BeConfigLame& l) { l.structVersion = 0; }), 2},
        {"structure size 20", lame([](BeConfigLame& l) { l.structSize = 20; }), 2},
        {"vbr quality 10", lame([](BeConfigLame& l) { l.vbrQuality = 10; }), 2},
        {"vbr quality -1", lame([](BeConfigLame& l) { l.vbrQuality = -1; }), 2},
        {"minimum above maximum", lame([](BeConfigLame& l) { l.bitrate = 256; }), 2},
        {"maximum 300", lame([](BeConfigLame& l) { l.maxBitrate = 300; }), 2},
        {"cbr bit rate 0", lame([](BeConfigLame& l) {
             // Both changes are needed: only with VBR switched off is this field the rate itself
             // and not the lower limit.
             l.enableVbr = 0;
             l.bitrate = 0;
         }),
         2},
        {"vbr method 7", lame([](BeConfigLame& l) { l.vbrMethod = 7; }), 2},
        {"mpeg version 2", lame([](BeConfigLame& l) { l.mpegVersion = 2; }), 2},
        {"mpeg-2 at 44100", lame([](BeConfigLame& l) {
             // MPEG-2 has no rate of 44100 Hz, so the two settings contradict each other although
             // the same output rate is right for MPEG-1.
             l.mpegVersion = 0;
             l.resampleRate = 44100;
         }),
         2},
        {"emphasis 4", lame([](BeConfigLame& l) { l.emphasis = 4; }), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // init takes a pointer to a configuration that may be changed, and the cases are const, so
        // it gets a copy.
        BeConfig config = c.config;
        DWORD samples = 0, bufferSize = 0;
        HBE_STREAM stream = 0;
        EXPECT_EQ(plugin.init(&config, &samples, &bufferSize, &stream), c.expected);
    }
    DWORD samples = 0, bufferSize = 0;
    HBE_STREAM stream = 0;
    // No configuration at all is answered with an error code instead of being read.
    EXPECT_EQ(plugin.init(nullptr, &samples, &bufferSize, &stream), 2u);
}

TEST_F(LameEnc, BadHandlesAreRefused) {
    // Sixteen bytes are enough here because the calls are refused before they have output to
    // write.
    std::uint8_t out[16];
    DWORD written = 0;
    std::int16_t pcm[4] = {};
    // Zero, an arbitrary number and the value with all bits set: none was returned by init, so
    // none may be taken for a stream.
    for (HBE_STREAM bad : {HBE_STREAM{0}, HBE_STREAM{12345}, ~HBE_STREAM{0}}) {
        EXPECT_EQ(plugin.encode(bad, 4, pcm, out, &written), BE_ERR_INVALID_HANDLE);
        EXPECT_EQ(plugin.deinit(bad, out, &written), BE_ERR_INVALID_HANDLE);
        EXPECT_EQ(plugin.close(bad), BE_ERR_INVALID_HANDLE);
    }
    BeConfig config = Mp3Form(BE_MP3_MODE_STEREO, 128, 0, 0);
    DWORD samples = 0, bufferSize = 0;
    HBE_STREAM stream = 0;
    // A handle that was once good is the harder case: after its close it must be refused just like
    // the made-up ones.
    ASSERT_EQ(plugin.init(&config, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(plugin.close(stream), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(plugin.close(stream), BE_ERR_INVALID_HANDLE);  // a closed handle stays invalid
    EXPECT_EQ(plugin.deinit(stream, out, &written), BE_ERR_INVALID_HANDLE);
}

// Four streams that differ in mode, bit rates and form. The first and third ask for a VBR header,
// the other two have none, so settings or headers that leak from one stream to another change the
// output.
std::vector<BeConfig> StreamConfigs() {
    return {LameForm(BE_MP3_MODE_JSTEREO, 64, 192, 1, 3, 1), Mp3Form(BE_MP3_MODE_STEREO, 192, 1, 0),
            LameForm(BE_MP3_MODE_MONO, 32, 128, 1, 6, 1), Mp3Form(BE_MP3_MODE_MONO, 64, 0, 1)};
}

TEST_F(LameEnc, InterleavedStreamsMatchStreamsRunOneAfterTheOther) {
    const std::vector<BeConfig> configs = StreamConfigs();
    std::vector<std::vector<std::int16_t>> inputs;
    std::vector<std::vector<std::uint8_t>> alone;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        // The lengths are 1.0, 1.3, 1.6 and 1.9 seconds, so the streams end at different times,
        // and the shift makes the samples differ too.
        inputs.push_back(
            MakePcm(1.0 + 0.3 * static_cast<double>(i), 0.01 * static_cast<double>(i)));
        // The reference output is made while no other stream is open.
        alone.push_back(Encode(plugin, configs[i], inputs[i]));
    }
    std::vector<std::unique_ptr<StreamRun>> runs;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        // The streams are all opened before the first step. Each run keeps a pointer to its input,
        // so inputs must not grow from here on.
        runs.push_back(std::make_unique<StreamRun>(plugin, configs[i], inputs[i]));
    }
    // One step for each unfinished stream in turn, until a pass finds none left. The shorter ones
    // are flushed and closed while the longer ones are still encoding.
    for (bool busy = true; busy;) {
        busy = false;
        for (auto& run : runs) {
            if (!run->done) {
                run->Step();
                busy = true;
            }
        }
    }
    for (std::size_t i = 0; i < configs.size(); ++i) {
        // The bytes must be identical: a state shared between streams would show even where the
        // sound is nearly the same.
        EXPECT_EQ(runs[i]->out, alone[i]) << "stream " << i;
    }
}

TEST_F(LameEnc, StreamsOnSeveralThreadsGetTheirOwnVbrHeaders) {
    const std::vector<BeConfig> configs = StreamConfigs();
    std::vector<std::vector<std::int16_t>> inputs;
    std::vector<std::vector<std::uint8_t>> alone;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        inputs.push_back(
            MakePcm(1.0 + 0.3 * static_cast<double>(i), 0.01 * static_cast<double>(i)));
        // The reference files include the finished header, which is the part this test is about.
        EncodeToFile(plugin, configs[i], inputs[i], dir.path() / ("alone" + std::to_string(i)));
        alone.push_back(ReadFile(dir.path() / ("alone" + std::to_string(i))));
    }
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        // i is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference and stays alive until the joins below.
        threads.emplace_back([&, i] {
            // With streams of different lengths, the rounds overlap at changing points, so ends
            // and header writes of one thread fall into the encoding of another.
            for (int round = 0; round < 3; ++round) {
                EncodeToFile(
                    plugin, configs[i], inputs[i],
                    dir.path() / ("thread" + std::to_string(i) + "-" + std::to_string(round)));
            }
        });
    }
    for (std::thread& t : threads) {
        // Must come before the files are read, and before the captured locals go out of scope.
        t.join();
    }
    for (std::size_t i = 0; i < configs.size(); ++i) {
        for (int round = 0; round < 3; ++round) {
            // Whole files are compared, so a header belonging to another stream or left unwritten
            // fails here even when the audio is right.
            EXPECT_EQ(
                ReadFile(dir.path() / ("thread" + std::to_string(i) + "-" + std::to_string(round))),
                alone[i])
                << "stream " << i << " round " << round;
        }
    }
}

// The records as raw bytes at their offsets, as a caller of any build reads them.
template <typename T>
T At(const std::uint8_t* record, std::size_t offset) {
    // memcpy works at offsets that are not aligned for T and breaks no aliasing rule. The caller
    // must make sure the record holds sizeof(T) bytes from the offset on.
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

TEST_F(LameEnc, VersionAndPortInformationRecords) {
    // Eight spare bytes behind the record, filled with a pattern like the rest, show whether the
    // plug-in writes beyond its end.
    std::uint8_t port[kPortInfoSize + 8];
    std::memset(port, 0xAA, sizeof port);
    plugin.portInfo(reinterpret_cast<BePortInformation*>(port));
    EXPECT_EQ(At<std::uint32_t>(port, 0), 588u);
    EXPECT_NE(At<std::uint32_t>(port, 4), 0u) << "VBR supported";
    // The three texts begin at fixed offsets. The first has 73 - 8 = 65 bytes and the second 330 -
    // 73 = 257, which is where the limits below come from: a shorter length leaves space for the
    // terminating null.
    for (std::size_t offset : {8, 73, 330}) {
        const char* text = reinterpret_cast<const char*>(port + offset);
        EXPECT_GT(std::strlen(text), 0u);
    }
    EXPECT_LT(std::strlen(reinterpret_cast<const char*>(port + 8)), 65u);
    EXPECT_LT(std::strlen(reinterpret_cast<const char*>(port + 73)), 257u);
    // The last of the 588 bytes; zero instead of the fill pattern means that the plug-in wrote the
    // record to its end.
    EXPECT_EQ(port[587], 0);
    EXPECT_EQ(port[588], 0xAA) << "written past the record";

    std::uint8_t version[kVersionSize + 8];
    std::memset(version, 0xAA, sizeof version);
    plugin.version(reinterpret_cast<BeVersion*>(version));
    EXPECT_EQ(version[2], 3) << "engine major version";
    // The date is stored as single bytes for day and month and a 16-bit year at offset 6. Only the
    // ranges are checked, so a newer build does not break the test.
    EXPECT_GE(version[4], 1);
    EXPECT_LE(version[4], 31);
    EXPECT_GE(version[5], 1);
    EXPECT_LE(version[5], 12);
    EXPECT_GE(At<std::uint16_t>(version, 6), 2023);
    EXPECT_LT(std::strlen(reinterpret_cast<const char*>(version + 8)), 129u);
    EXPECT_GT(std::strlen(reinterpret_cast<const char*>(version + 8)), 0u);
    EXPECT_EQ(version[265], 0xAA) << "written past the record";
}

// Does not use the fixture, because it opens its own modules, one per entry point, under names
// such as lame_enc_no_beVersion.so.
TEST(LameEncTestBuilds, EachLacksExactlyItsEntryPoint) {
    const char* entries[] = {"beInitStream",     "beEncodeChunk", "beDeinitStream",
                             "beCloseStream",    "beVersion",     "beWriteVBRHeader",
                             "bePortInformation"};
    for (const char* missing : entries) {
        SCOPED_TRACE(missing);
        void* module = ::dlopen(PluginPath(std::string("lame_enc_no_") + missing).c_str(),
                                RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << ::dlerror();
        for (const char* entry : entries) {
            // Compares two truths: the lookup fails exactly when the name is the one left out.
            // This catches an entry that is still there as well as another one lost by mistake.
            EXPECT_EQ(::dlsym(module, entry) == nullptr, std::strcmp(entry, missing) == 0) << entry;
        }
        ::dlclose(module);
    }
}

}  // namespace
