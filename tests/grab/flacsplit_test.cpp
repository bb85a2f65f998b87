// A FLAC track split for several threads: each segment encoded by its own stream and the frames
// put together in order. The files are checked with flac -t and its decoder and metaflac, and,
// where libFLAC codes each frame alone (every level but 1 and 4), against the file one stream
// writes, byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cdrom/cdutils.h"
#include "grab/flacencoder.h"
#include "tests/grab/encoded_files.h"
#include "tests/grab/temp_dir.h"
#include "tests/support/run_command.h"

namespace {

constexpr std::uint32_t kPairs = kAudioSectorBytes / 4;

// 16-bit stereo of sectors: two tones and some noise, so the frames use prediction, with a
// quieter stretch that changes how each frame codes its channels.
std::string Pcm(std::uint32_t sectors) {
    std::string pcm(static_cast<std::size_t>(sectors) * kAudioSectorBytes, '\0');
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < pcm.size() / 4; ++i) {
        noise = noise * 1103515245u + 12345u;
        const int n = static_cast<int>((noise >> 16) & 0xff) - 128;
        const int phase = static_cast<int>(i % 100), level = (i / 50000) % 3 == 1 ? 1 : 60;
        const int left = (phase < 50 ? phase : 100 - phase) * level * 4 + n;
        const int right = static_cast<int>((i * 7) % 300) * level + n / 2;
        const std::int16_t values[2] = {static_cast<std::int16_t>(left),
                                        static_cast<std::int16_t>(right)};
        std::memcpy(&pcm[i * 4], values, 4);
    }
    return pcm;
}

// The run's spool as the pieces see it: the audio read so far (readable bytes of it), and a
// cancel once the reads reach stopAt.
class MemoryFeed : public PieceFeed {
  public:
    MemoryFeed(const std::string& pcm, std::string directory)
        : pcm_(pcm), directory_(std::move(directory)) {}
    long ReadAt(std::uint64_t at, void* buffer, std::size_t max) override {
        const std::uint64_t end = std::min<std::uint64_t>(pcm_.size(), readable);
        if (at >= end)
            return 0;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(max, end - at));
        std::memcpy(buffer, pcm_.data() + at, n);
        reached_.store(at + n);
        return static_cast<long>(n);
    }
    bool Stopped() override { return reached_.load() >= stopAt; }
    void Encoded(std::uint64_t bytes) override { encoded += bytes; }
    const std::string& Directory() const override { return directory_; }
    void PieceWriteFailed(int error) override { failed = error; }

    std::uint64_t readable = UINT64_MAX;
    std::uint64_t stopAt = UINT64_MAX;
    std::atomic<std::uint64_t> encoded{0};
    int failed = 0;

  private:
    const std::string& pcm_;
    std::string directory_;
    std::atomic<std::uint64_t> reached_{0};
};

std::string ReadAll(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    char chunk[65536];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, static_cast<std::size_t>(n));
    if (fd >= 0)
        ::close(fd);
    return bytes;
}

// The file one stream writes of pcm, burst by burst.
void WriteOneStream(const std::string& path, std::int32_t level, const std::string& pcm) {
    const auto sectors = static_cast<std::uint32_t>(pcm.size() / kAudioSectorBytes);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    FlacEncoder one(level, sectors);
    ASSERT_TRUE(one.Start(fd, 27));
    for (std::uint32_t at = 0; at < sectors; at += 27) {
        const std::uint32_t n = std::min<std::uint32_t>(27, sectors - at);
        std::memcpy(one.BurstTarget(),
                    pcm.data() + static_cast<std::size_t>(at) * kAudioSectorBytes,
                    static_cast<std::size_t>(n) * kAudioSectorBytes);
        ASSERT_TRUE(one.TakeBurst(n));
    }
    EXPECT_TRUE(one.Finish(true, path.c_str()));
    ::close(fd);
}

// Where the frames begin: behind "fLaC" and the metadata blocks.
std::size_t AudioStart(const std::string& file) {
    std::size_t at = 4;
    while (at + 4 <= file.size()) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(file.data() + at);
        at += 4 + ((static_cast<std::size_t>(p[1]) << 16) | (p[2] << 8) | p[3]);
        if ((p[0] & 0x80) != 0)
            break;
    }
    return at;
}

// The frame number a frame at offset of file states (UTF-8 style), or -1 when none is there.
std::int64_t FrameNumberAt(const std::string& file, std::size_t offset) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(file.data() + offset);
    if (offset + 12 > file.size() || p[0] != 0xff || p[1] != 0xf8)
        return -1;
    const std::uint8_t lead = p[4];
    if (lead < 0x80)
        return lead;
    std::size_t length = 0;
    while (length < 8 && (lead & (0x80 >> length)) != 0)
        ++length;
    std::int64_t number = lead & (0xff >> (length + 1));
    for (std::size_t i = 1; i < length; ++i)
        number = (number << 6) | (p[4 + i] & 0x3f);
    return number;
}

std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

std::string Command(const std::string& command) {
    int status = 0;
    std::string out = testsupport::RunCommand(command + " 2>&1", &status);
    EXPECT_EQ(status, 0) << command << ": " << out;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class FlacSplit : public TempDirTest {};

// How a run cuts its tracks: one stream for a single thread or a short track, else a segment per
// thread and none shorter than 10 seconds (the MD5 is one piece more).
TEST_F(FlacSplit, TracksAreCutForTheThreads) {
    const struct {
        std::int32_t level;
        std::uint32_t sectors, threads, pieces;
    } cases[] = {
        {5, 27750, 15, 16},  // a 6-minute track: 24.7 s a segment
        {5, 27750, 1, 1},    // one thread
        {5, 1499, 15, 1},    // under 20 seconds
        {5, 3000, 15, 5},    // 40 s: four segments of 10 s (rounded up to blocks)
        {0, 2250, 4, 4},     // 30 s at level 0: three of 10 s in blocks of 1152
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FlacPieces(c.level, c.sectors, c.threads), c.pieces)
            << c.level << " " << c.sectors << " " << c.threads;
        FlacEncoder encoder(c.level, c.sectors, FlacSegmentBlocks(c.level, c.sectors, c.threads));
        EXPECT_EQ(encoder.Pieces(), c.pieces);
    }
}

enum class Order { InOrder, Reversed, Threads };

TEST_F(FlacSplit, SplitTracksDecodeToTheirAudio) {
    const struct {
        const char* name;
        std::int32_t level;
        std::uint32_t sectors;
        std::uint32_t segmentBlocks;
        Order order;
        std::uint32_t readSectors;  // the reader ended there (0: read whole)
        std::uint32_t stopSectors;  // cancelled there (0: never)
        bool sameAsOneStream;
    } cases[] = {
        {"shorter than one segment", 5, 100, 20, Order::InOrder, 0, 0, true},
        {"not a multiple of the block size", 5, 1001, 40, Order::InOrder, 0, 0, true},
        {"level 0", 0, 2001, 100, Order::Reversed, 0, 0, true},
        {"level 8", 8, 1500, 50, Order::Reversed, 0, 0, true},
        {"level 4, whose frames look at the ones before", 4, 1200, 30, Order::InOrder, 0, 0, false},
        // 2399 frames of 1152: their numbers take one, two and three bytes.
        {"many segments", 0, 4700, 7, Order::Reversed, 0, 0, true},
        {"on threads at once", 5, 3000, 30, Order::Threads, 0, 0, true},
        {"read cut short", 5, 2000, 40, Order::Reversed, 777, 0, false},
        {"cancelled", 5, 2000, 40, Order::InOrder, 0, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pcm = Pcm(c.sectors);
        const std::string path = (dir_ / "split.flac").string();
        const std::size_t descriptors = OpenDescriptors();
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        auto encoder = std::make_unique<FlacEncoder>(c.level, c.sectors, c.segmentBlocks);
        FlacEncoder& split = *encoder;
        MemoryFeed feed(pcm, dir_.string());
        if (c.readSectors != 0)
            feed.readable = static_cast<std::uint64_t>(c.readSectors) * kAudioSectorBytes;
        if (c.stopSectors != 0)
            feed.stopAt = static_cast<std::uint64_t>(c.stopSectors) * kAudioSectorBytes;
        const std::uint32_t pieces = split.Pieces();
        if (pieces == 1) {
            // One stream, as a run drives it.
            ASSERT_TRUE(split.Start(fd, 27));
            for (std::uint32_t at = 0; at < c.sectors; at += 27) {
                const std::uint32_t n = std::min<std::uint32_t>(27, c.sectors - at);
                std::memcpy(split.BurstTarget(),
                            pcm.data() + static_cast<std::size_t>(at) * kAudioSectorBytes,
                            static_cast<std::size_t>(n) * kAudioSectorBytes);
                ASSERT_TRUE(split.TakeBurst(n));
            }
        } else if (c.order == Order::Threads) {
            std::vector<std::thread> threads;
            for (std::uint32_t p = 0; p < pieces; ++p)
                threads.emplace_back([&, p] { split.EncodePiece(p, fd, feed); });
            for (std::thread& t : threads)
                t.join();
        } else {
            // The segments first, the MD5 last: a cancel has stopped it before it took all.
            for (std::uint32_t i = 1; i <= pieces; ++i) {
                const std::uint32_t p = c.order == Order::Reversed ? pieces - i + 1 : i;
                split.EncodePiece(p == pieces ? 0 : p, fd, feed);
            }
        }
        const bool whole = c.readSectors == 0 && c.stopSectors == 0;
        EXPECT_TRUE(split.Finish(whole, path.c_str()));
        const std::uint32_t held = split.SectorsHeld(0);
        encoder.reset();
        ::close(fd);
        EXPECT_EQ(feed.failed, 0);

        const std::string decoded = encoded::FlacSamples(path);
        if (whole) {
            EXPECT_TRUE(decoded == pcm) << decoded.size() << " of " << pcm.size();
        } else {
            // Whole sectors of the track, as many as the file says it holds.
            EXPECT_EQ(decoded.size(), static_cast<std::size_t>(held) * kAudioSectorBytes);
            EXPECT_TRUE(decoded == pcm.substr(0, decoded.size()));
            if (c.readSectors != 0)
                EXPECT_EQ(held, c.readSectors);
            else
                EXPECT_GE(held, c.stopSectors);
            EXPECT_LT(held, c.sectors);
        }
        EXPECT_EQ(Command("metaflac --show-total-samples " + testsupport::ShellQuote(path)),
                  std::to_string(decoded.size() / 4));
        // The MD5 is the decoded audio's; a cancel kept it from reaching the file's end, and
        // then it is unset.
        const std::string md5 = Command("metaflac --show-md5sum " + testsupport::ShellQuote(path));
        const std::string raw = (dir_ / "decoded.raw").string();
        {
            const int out = ::open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(out, 0);
            ASSERT_EQ(::write(out, decoded.data(), decoded.size()),
                      static_cast<ssize_t>(decoded.size()));
            ::close(out);
        }
        const std::string sum = Command("md5sum " + testsupport::ShellQuote(raw)).substr(0, 32);
        EXPECT_EQ(md5, c.stopSectors != 0 ? std::string(32, '0') : sum);

        // Each seek point (every 10 s) names the frame that holds its sample, where that frame
        // begins; the points beyond what the file holds are placeholders.
        const std::string file = ReadAll(path);
        const std::size_t audio = AudioStart(file);
        const std::string table =
            Command("metaflac --list --block-type=SEEKTABLE " + testsupport::ShellQuote(path));
        const std::uint32_t block = FlacBlockSize(c.level);
        const std::uint64_t total = static_cast<std::uint64_t>(c.sectors) * kPairs;
        std::size_t points = 0;
        for (std::size_t at = table.find("point "); at != std::string::npos;
             at = table.find("point ", at + 1)) {
            const std::string line = table.substr(at, table.find('\n', at) - at);
            const std::uint64_t target = points * 441000;
            ++points;
            if (line.find("PLACEHOLDER") != std::string::npos) {
                EXPECT_GE(target / block * block, decoded.size() / 4) << line;
                continue;
            }
            const std::size_t s = line.find("sample_number="), o = line.find("stream_offset=");
            ASSERT_NE(s, std::string::npos) << line;
            ASSERT_NE(o, std::string::npos) << line;
            const std::uint64_t sample = std::stoull(line.substr(s + 14));
            const std::uint64_t offset = std::stoull(line.substr(o + 14));
            EXPECT_EQ(sample, target / block * block) << line;
            EXPECT_EQ(FrameNumberAt(file, audio + offset),
                      static_cast<std::int64_t>(sample / block))
                << line;
        }
        EXPECT_EQ(points, 1 + (total - 1) / 441000);

        if (c.sameAsOneStream) {
            const std::string one = (dir_ / "one.flac").string();
            WriteOneStream(one, c.level, pcm);
            EXPECT_TRUE(ReadAll(one) == file);
        }
        // No segment's file is left open.
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
}

// The first segment is written behind the header at once: a file that refuses even that holds
// nothing, and the run hears why.
TEST_F(FlacSplit, AFileThatRefusesTheHeaderFails) {
    const std::string pcm = Pcm(2000);
    const std::string path = (dir_ / "split.flac").string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    FlacEncoder split(5, 2000, 40);
    MemoryFeed feed(pcm, dir_.string());
    for (std::uint32_t p = 0; p < split.Pieces(); ++p)
        split.EncodePiece(p, fd, feed);
    EXPECT_FALSE(split.Finish(true, path.c_str()));
    EXPECT_EQ(split.WriteError(), EBADF);
    EXPECT_EQ(split.SectorsHeld(2000), 0u);
    ::close(fd);
}

}  // namespace
