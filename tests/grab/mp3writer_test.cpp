/*
 * Drives Mp3Writer with a fake encoder and checks how PCM is cut into encoder chunks and in which
 * order the encoder is called. The fixture fills a plug-in table with the fakes, which log into a
 * Recorder reached through a global pointer, and opens the output file. Feed writes known bytes
 * into the writer's own buffer burst by burst. The tests then compare the log, the recorded bytes
 * and the file with sums worked out by hand.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdutils.h"
#include "grab/mp3writer.h"
#include "grab/wavfile.h"
#include "tests/grab/temp_dir.h"

using namespace beenc;

namespace {

// An encoder that records its calls and "encodes" each chunk into a 1-byte note of its size.
struct Recorder {
    std::vector<std::string> calls;
    std::vector<std::uint32_t> chunkSamples;
    std::vector<std::uint8_t> samples;  // every sample byte handed over, in order
};
// The plug-in functions take no context argument, so the fakes find the current test's log here.
// It must be set before a writer makes its first call.
Recorder* g_rec = nullptr;

// The count is in 16-bit samples, so 2 * count bytes are copied: a final call with 96 samples
// records 192 bytes. Each call puts one byte in the file, even when the count is 0.
BE_ERR FakeEncode(HBE_STREAM, DWORD count, const std::int16_t* pcm, BYTE* out, DWORD* written) {
    g_rec->calls.push_back("encode");
    g_rec->chunkSamples.push_back(count);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm);
    g_rec->samples.insert(g_rec->samples.end(), bytes, bytes + 2 * count);
    out[0] = 'E';
    *written = 1;
    return 0;
}
BE_ERR FakeDeinit(HBE_STREAM, BYTE* out, DWORD* written) {
    g_rec->calls.push_back("deinit");
    out[0] = 'F';
    *written = 1;
    return 0;
}
BE_ERR FakeClose(HBE_STREAM) {
    g_rec->calls.push_back("close");
    return 0;
}
BE_ERR FakeVbrHeader(const char* path) {
    g_rec->calls.push_back(std::string("vbr ") + path);
    return 0;
}

class Mp3WriterTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        g_rec = &rec_;
        plugin_.beEncodeChunk = FakeEncode;
        plugin_.beDeinitStream = FakeDeinit;
        plugin_.beCloseStream = FakeClose;
        plugin_.beWriteVBRHeader = FakeVbrHeader;
        fd_ = ::open("out.mp3", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        ::close(fd_);
        g_rec = nullptr;
        TempDirTest::TearDown();
    }
    // Feeds bursts of the given sizes, each sector filled with its running number.
    std::vector<std::uint8_t> Feed(Mp3Writer& w, const std::vector<std::uint32_t>& bursts) {
        std::vector<std::uint8_t> all;
        std::uint32_t sector = 0;
        for (std::uint32_t n : bursts) {
            std::uint8_t* at = w.BurstTarget();
            for (std::uint32_t i = 0; i < n * kAudioSectorBytes; ++i) {
                at[i] = static_cast<std::uint8_t>(sector + i / kAudioSectorBytes + i * 7);
                // Copied before TakeBurst, so the expected bytes do not depend on what the writer
                // does with its buffer.
                all.push_back(at[i]);
            }
            sector += n;
            EXPECT_TRUE(w.TakeBurst(n));
        }
        return all;
    }
    Recorder rec_;
    Mp3Plugin plugin_;
    int fd_ = -1;
};

TEST_F(Mp3WriterTest, WholeChunksDuringTheLoopAndTheRestAtTheEnd) {
    Mp3Writer w(plugin_, 1, 2304, 16, fd_, 27);
    ASSERT_TRUE(w.Ready());
    std::vector<std::uint8_t> input = Feed(w, {27, 27, 27, 19});
    // 100 sectors of 2352 bytes. A chunk of 2304 samples takes 4608 bytes, so 51 chunks use 235008
    // and 192 bytes (96 samples) wait for Finish.
    ASSERT_EQ(input.size(), 235200u);
    EXPECT_EQ(rec_.chunkSamples.size(), 51u);
    EXPECT_EQ(w.CarriedBytes(), 192u);
    ASSERT_TRUE(w.Finish("out.mp3"));
    ASSERT_EQ(rec_.chunkSamples.size(), 52u);
    for (std::size_t i = 0; i < 51; ++i)
        EXPECT_EQ(rec_.chunkSamples[i], 2304u);
    EXPECT_EQ(rec_.chunkSamples[51], 96u);
    EXPECT_EQ(rec_.samples, input);  // carried-over bytes are neither lost nor repeated
    std::vector<std::string> tail(rec_.calls.end() - 4, rec_.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"encode", "deinit", "close", "vbr out.mp3"}));
    EXPECT_EQ(ReadFile("out.mp3"), std::string(52, 'E') + "F");
}

TEST_F(Mp3WriterTest, AnEmptyLastCallWhenNothingIsLeft) {
    // 2 sectors = 4704 bytes = 2 chunks of 1176 samples: nothing is carried over.
    Mp3Writer w(plugin_, 1, 1176, 16, fd_, 2);
    Feed(w, {2});
    EXPECT_EQ(w.CarriedBytes(), 0u);
    w.Finish("out.mp3");
    // Finish makes its closing encode call even with nothing carried, hence the count of 0.
    EXPECT_EQ(rec_.chunkSamples, (std::vector<std::uint32_t>{1176, 1176, 0}));
}

TEST_F(Mp3WriterTest, WithoutFinishNothingIsFlushed) {
    {
        Mp3Writer w(plugin_, 1, 2304, 16, fd_, 27);
        // 27 sectors are 63504 bytes: 13 chunks of 4608, with 3600 bytes still carried when the
        // scope ends. Destroying the writer must not start the deinit, close and VBR header calls
        // that Finish makes.
        Feed(w, {27});
    }
    for (const std::string& call : rec_.calls)
        EXPECT_EQ(call, "encode");
}

}  // namespace
