// The FLAC, Opus and Ogg Vorbis files a grab wrote, checked with the formats' own tools: flac -t
// and its decoder, opusinfo and opusdec, ogginfo and oggdec.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "grab/grab.h"
#include "tests/support/run_command.h"

namespace encoded {

// What the checks of one kind need.
struct KindCase {
    int kind;
    const char* format;     // General/Format
    const char* extension;  // of its files
};
inline constexpr KindCase kKinds[] = {
    {kGrabFlac, "FLA", ".flac"},
    {kGrabOpus, "OPU", ".opus"},
    {kGrabVorbis, "OGG", ".ogg"},
};

// The decoder's samples at 44100 Hz are counted in stereo pairs; a lossy file may differ from the
// track's length by less than one of its frames (Opus: 20 ms at 48000 Hz; Vorbis: a long block).
inline constexpr std::uint64_t kOpusFrame48k = 960;
inline constexpr std::uint64_t kVorbisBlock = 2048;

// flac -t passes and the decoded samples, as 16-bit little-endian stereo; "" after a failure.
inline std::string FlacSamples(const std::string& path) {
    int status = 0;
    const std::string test =
        testsupport::RunCommand("flac -s -t " + testsupport::ShellQuote(path) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << path << ": " << test;
    if (status != 0)
        return "";
    std::string pcm = testsupport::RunCommand(
        "flac -s -d --force-raw-format --endian=little --sign=signed -o - " +
            testsupport::ShellQuote(path) + " 2>/dev/null",
        &status);
    EXPECT_EQ(status, 0) << path;
    return pcm;
}

// The checker passes without a warning; the decoded length in stereo pairs at the decoder's
// rate (Opus at 48000 Hz, Vorbis at the file's 44100 Hz), or -1 after a failure.
inline std::int64_t LossyPairs(int kind, const std::string& path, const std::string& scratch) {
    const bool opus = kind == kGrabOpus;
    int status = 0;
    const std::string info = testsupport::RunCommand(
        std::string(opus ? "opusinfo " : "ogginfo ") + testsupport::ShellQuote(path) + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << path << ": " << info;
    EXPECT_EQ(info.find("WARNING"), std::string::npos) << path << ": " << info;
    if (status != 0)
        return -1;
    const std::string raw = scratch + "/decoded.raw";
    const std::string decode = opus ? "opusdec --quiet --rate 48000 " +
                                          testsupport::ShellQuote(path) + " " +
                                          testsupport::ShellQuote(raw)
                                    : "oggdec --quiet --raw -o " + testsupport::ShellQuote(raw) +
                                          " " + testsupport::ShellQuote(path);
    testsupport::RunCommand(decode + " 2>&1", &status);
    EXPECT_EQ(status, 0) << decode;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(raw, ec);
    std::filesystem::remove(raw, ec);
    return status == 0 ? static_cast<std::int64_t>(bytes / 4) : -1;
}

// Expects the decoded length of a lossy file to be pairs (at 44100 Hz) within one frame.
inline void ExpectLossyLength(int kind, const std::string& path, const std::string& scratch,
                              std::uint64_t pairs) {
    const std::int64_t decoded = LossyPairs(kind, path, scratch);
    ASSERT_GE(decoded, 0) << path;
    const auto got = static_cast<std::uint64_t>(decoded);
    const std::uint64_t want = kind == kGrabOpus ? (pairs * 48000 + 22050) / 44100 : pairs;
    const std::uint64_t frame = kind == kGrabOpus ? kOpusFrame48k : kVorbisBlock;
    EXPECT_LE(got, want + frame) << path;
    EXPECT_GE(got + frame, want) << path;
}

// Checks a file of any of the three kinds against the track's bytes it should hold: FLAC
// exactly, Opus and Vorbis by their length.
inline void ExpectEncodedTrack(int kind, const std::string& path, const std::string& scratch,
                               const std::string& pcm) {
    if (kind == kGrabFlac) {
        const std::string decoded = FlacSamples(path);
        EXPECT_EQ(decoded.size(), pcm.size()) << path;
        EXPECT_TRUE(decoded == pcm) << path;
    } else {
        ExpectLossyLength(kind, path, scratch, pcm.size() / 4);
    }
}

// A file the disk refused bytes of, cut back to its last whole frame or page (an Ogg stream's
// marked as its end): it still checks and decodes, to the track's first sectors kept (as the
// report says) and less than one more (FLAC: those samples exactly, its MD5 unset; Opus and
// Vorbis: that length within a frame).
inline void ExpectCutShortTrack(int kind, const std::string& path, const std::string& scratch,
                                const std::string& track, std::uint64_t sectors) {
    const std::uint64_t pairs = sectors * 588;
    if (kind == kGrabFlac) {
        const std::string decoded = FlacSamples(path);
        EXPECT_GE(decoded.size(), pairs * 4) << path;
        EXPECT_LT(decoded.size(), (pairs + 588) * 4) << path;
        EXPECT_TRUE(decoded == track.substr(0, decoded.size())) << path;
        return;
    }
    const std::int64_t decoded = LossyPairs(kind, path, scratch);
    ASSERT_GE(decoded, 0) << path;
    const auto got = static_cast<std::uint64_t>(decoded);
    const bool opus = kind == kGrabOpus;
    const std::uint64_t least = opus ? pairs * 48000 / 44100 : pairs;
    const std::uint64_t most = opus ? (pairs + 588) * 48000 / 44100 + kOpusFrame48k : pairs + 588;
    EXPECT_GE(got, least) << path;
    EXPECT_LE(got, most) << path;
}

}  // namespace encoded
