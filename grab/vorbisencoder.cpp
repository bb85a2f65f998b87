// Ogg Vorbis through libvorbisenc and libogg.
#include "grab/vorbisencoder.h"

#include <vorbis/vorbisenc.h>

#include <cerrno>
#include <cstring>

#include "cdrom/cdutils.h"
#include "resources/texts.h"
#include "services/status.h"

namespace {

constexpr int kChannels = 2;
constexpr long kSampleRate = 44100;
// One pair is a 16-bit sample for each of the two channels, 4 bytes, so a sector of 2352 bytes
// holds 588 pairs.
constexpr std::uint32_t kPairsPerSector = kAudioSectorBytes / 4;
// Maps 16-bit samples to the float range libvorbis takes: -32768 becomes -1.0 and 32767 falls just
// short of 1.0.
constexpr float kSampleScale = 1.0f / 32768.0f;

// The order is that of the set-up in Start; the destructor and the guards compare with >= and <,
// so a new stage must go in at its place in the sequence.
enum Stage { kNone, kInfo, kComment, kDsp, kBlock, kStream };

}  // namespace

// Undoes Start in reverse, since the block and the analysis state rest on info_. If
// vorbis_encode_init_vbr fails, stage_ is still kInfo and only info_ is cleared.
VorbisEncoder::~VorbisEncoder() {
    if (stage_ >= kStream)
        ogg_stream_clear(&stream_);
    if (stage_ >= kBlock)
        vorbis_block_clear(&block_);
    if (stage_ >= kDsp)
        vorbis_dsp_clear(&dsp_);
    if (stage_ >= kComment)
        vorbis_comment_clear(&comment_);
    if (stage_ >= kInfo)
        vorbis_info_clear(&info_);
}

bool VorbisEncoder::WritePage(const ogg_page& page) {
    // Header and body are separate buffers, so the page counts as whole only after both writes
    // succeed.
    if (!out_.Write(page.header, static_cast<std::size_t>(page.header_len)) ||
        !out_.Write(page.body, static_cast<std::size_t>(page.body_len)))
        return false;
    // Its granule position is the samples decoded once the stream ends there (none for a page
    // on which no packet ends).
    const ogg_int64_t granule = ogg_page_granulepos(&page);
    // A granule position of 0 (the header pages) or -1 (no packet ends here) leaves the sample
    // count at its earlier value.
    out_.MarkWhole(granule > 0 ? static_cast<std::uint64_t>(granule) : out_.WholeSamples());
    return true;
}

bool VorbisEncoder::Start(int fd, std::uint32_t secBurst) {
    out_.Attach(fd);
    if (!burst_.Allocate(secBurst)) {
        ReportStatusMessage(kMsgVorbisStartFailed, std::strerror(ENOMEM));
        return false;
    }
    vorbis_info_init(&info_);
    stage_ = kInfo;
    // The setting is in tenths of the library's scale: a quality_ of 6 is passed as 0.6.
    if (int rc = vorbis_encode_init_vbr(&info_, kChannels, kSampleRate,
                                        static_cast<float>(quality_) / 10.0f);
        rc != 0) {
        ReportStatusMessage(kMsgVorbisInitFailed, rc);
        return false;
    }
    vorbis_comment_init(&comment_);
    stage_ = kComment;
    if (vorbis_analysis_init(&dsp_, &info_) != 0) {
        ReportStatusMessage(kMsgVorbisStartFailed, std::strerror(ENOMEM));
        return false;
    }
    stage_ = kDsp;
    vorbis_block_init(&dsp_, &block_);
    stage_ = kBlock;
    ogg_stream_init(&stream_, NewOggSerial());
    stage_ = kStream;
    // The three header packets, alone on the first pages as the format asks.
    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&dsp_, &comment_, &identification, &comments, &codebooks);
    ogg_stream_packetin(&stream_, &identification);
    ogg_stream_packetin(&stream_, &comments);
    ogg_stream_packetin(&stream_, &codebooks);
    ogg_page page;
    // Flushing, unlike pageout, also emits pages that are not full, so the first audio packet
    // starts on a fresh page.
    while (ogg_stream_flush(&stream_, &page) != 0) {
        if (!WritePage(page))
            return false;
    }
    return true;
}

// Moves data through the library in stages: blocks from the analysis, packets from the bitrate
// manager, pages from the Ogg stream. Without flush, packets that do not fill a page stay in
// stream_ for a later call.
bool VorbisEncoder::Drain(bool flush) {
    ogg_packet packet;
    ogg_page page;
    while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
        vorbis_analysis(&block_, nullptr);
        vorbis_bitrate_addblock(&block_);
        while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
            ogg_stream_packetin(&stream_, &packet);
            while (ogg_stream_pageout(&stream_, &page) != 0) {
                if (!WritePage(page))
                    return false;
            }
        }
    }
    while (flush && ogg_stream_flush(&stream_, &page) != 0) {
        if (!WritePage(page))
            return false;
    }
    return out_.Error() == 0;
}

bool VorbisEncoder::TakeBurst(std::uint32_t sectors) {
    if (stage_ < kStream || finished_)
        return false;
    // For example, a burst of 27 sectors gives 27 * 588 = 15876 pairs.
    const int pairs = static_cast<int>(sectors * kPairsPerSector);
    float** channels = vorbis_analysis_buffer(&dsp_, pairs);
    const std::uint8_t* in = burst_.data();
    for (int i = 0; i < pairs; ++i) {
        channels[0][i] = static_cast<float>(PcmSample(in + 4 * i)) * kSampleScale;
        channels[1][i] = static_cast<float>(PcmSample(in + 4 * i + 2)) * kSampleScale;
    }
    vorbis_analysis_wrote(&dsp_, pairs);
    return Drain(false);
}

bool VorbisEncoder::Finish(bool, const char*) {
    if (stage_ < kStream || finished_)
        return true;
    // Set before the last writes, so that even after a failed end TakeBurst takes nothing more.
    finished_ = true;
    // No more samples: the last packet's position trims the decoder's output to what was taken.
    if (out_.Error() == 0) {
        // A count of zero tells libvorbis that the input has ended; Drain then gets the remaining
        // blocks, the last one marked as the stream's end.
        vorbis_analysis_wrote(&dsp_, 0);
        if (Drain(true))
            return true;
    }
    // A refused page: the file ends with the last whole one, marked as the stream's end.
    if (out_.Error() != 0 && out_.TrimToWhole() == 0)
        out_.EndOggStream();
    return false;
}
