// Opus through libopusenc.
#include "grab/opusencoder.h"

#include <opus/opusenc.h>

#include <cstring>
#include <new>

#include "cdrom/cdutils.h"
#include "resources/texts.h"
#include "services/status.h"

namespace {

constexpr int kChannels = 2;
constexpr opus_int32 kSampleRate = 44100;
constexpr std::uint32_t kPairsPerSector = kAudioSectorBytes / 4;
constexpr std::uint64_t kOpusRate = 48000;
constexpr std::size_t kPageHeaderBytes = 27;  // before the segment table

}  // namespace

int OpusEncoder::WritePage(void* self, const unsigned char* data, std::int32_t bytes) {
    auto* encoder = static_cast<OpusEncoder*>(self);
    if (!encoder->out_.Write(data, static_cast<std::size_t>(bytes)))
        return 1;
    encoder->PageWritten(data, static_cast<std::size_t>(bytes));
    return 0;
}

// Each call is one whole Ogg page: its granule position (48000 Hz, the pre-skip included) says
// how far the stream decodes once it ends there; the first page's OpusHead gives the pre-skip.
void OpusEncoder::PageWritten(const unsigned char* page, std::size_t bytes) {
    std::uint64_t samples = out_.WholeSamples();
    if (bytes >= kPageHeaderBytes && std::memcmp(page, "OggS", 4) == 0) {
        const std::size_t body = kPageHeaderBytes + page[26];
        if (bytes >= body + 12 && std::memcmp(page + body, "OpusHead", 8) == 0)
            preSkip_ = static_cast<std::uint32_t>(page[body + 10] | (page[body + 11] << 8));
        std::int64_t granule = 0;
        for (int i = 7; i >= 0; --i)
            granule =
                static_cast<std::int64_t>(static_cast<std::uint64_t>(granule) << 8 | page[6 + i]);
        if (granule > static_cast<std::int64_t>(preSkip_))
            samples = static_cast<std::uint64_t>(granule - preSkip_) * kSampleRate / kOpusRate;
    }
    out_.MarkWhole(samples);
}

// The file is the track's PendingFile, closed by its owner.
int OpusEncoder::Close(void*) {
    return 0;
}

OpusEncoder::~OpusEncoder() {
    // Only released: by now the descriptor may be closed, or another file's.
    out_.Detach();
    if (encoder_ != nullptr)
        ope_encoder_destroy(encoder_);
}

bool OpusEncoder::Start(int fd, std::uint32_t secBurst) {
    out_.Attach(fd);
    samples_.reset(
        new (std::nothrow)
            std::int16_t[static_cast<std::size_t>(secBurst) * kPairsPerSector * kChannels]);
    if (!burst_.Allocate(secBurst) || samples_ == nullptr) {
        ReportStatusMessage(kMsgOpusStartFailed, ope_strerror(OPE_ALLOC_FAIL));
        return false;
    }
    OggOpusComments* comments = ope_comments_create();
    if (comments == nullptr) {
        ReportStatusMessage(kMsgOpusStartFailed, ope_strerror(OPE_ALLOC_FAIL));
        return false;
    }
    const OpusEncCallbacks callbacks = {&OpusEncoder::WritePage, &OpusEncoder::Close};
    int error = OPE_OK;
    // The encoder keeps its own copy of the comments.
    encoder_ =
        ope_encoder_create_callbacks(&callbacks, this, comments, kSampleRate, kChannels, 0, &error);
    ope_comments_destroy(comments);
    if (encoder_ != nullptr && error == OPE_OK)
        error = ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(kbps_ * 1000));
    if (encoder_ != nullptr && error == OPE_OK)
        error = ope_encoder_ctl(encoder_, OPE_SET_SERIALNO(NewOggSerial()));
    // The source's 16 bits, so the encoder spends nothing on what lies below them.
    if (encoder_ != nullptr && error == OPE_OK)
        error = ope_encoder_ctl(encoder_, OPUS_SET_LSB_DEPTH(16));
    // Opus's usual 20 ms frames, named: libopusenc 0.2 leaves the frame size it checks while
    // draining unset until it is asked for one.
    if (encoder_ != nullptr && error == OPE_OK)
        error = ope_encoder_ctl(encoder_, OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_20_MS));
    if (encoder_ == nullptr || error != OPE_OK) {
        ReportStatusMessage(kMsgOpusStartFailed, ope_strerror(error));
        return false;
    }
    return true;
}

bool OpusEncoder::TakeBurst(std::uint32_t sectors) {
    if (encoder_ == nullptr || finished_)
        return false;
    const std::uint32_t values = sectors * kPairsPerSector * kChannels;
    const std::uint8_t* in = burst_.data();
    for (std::uint32_t i = 0; i < values; ++i)
        samples_[i] = PcmSample(in + 2 * i);
    const int rc =
        ope_encoder_write(encoder_, samples_.get(), static_cast<int>(sectors * kPairsPerSector));
    taken_ = taken_ || sectors > 0;
    return rc == OPE_OK && out_.Error() == 0;
}

bool OpusEncoder::Finish(bool, const char*) {
    if (encoder_ == nullptr || finished_)
        return true;
    finished_ = true;
    // A stream that took no sample is left undrained (libopusenc would read what it never wrote
    // into its buffer): the track keeps no file.
    if (!taken_)
        return true;
    if (out_.Error() == 0 && ope_encoder_drain(encoder_) == OPE_OK && out_.Error() == 0)
        return true;
    // A refused page: the file ends with the last whole one, marked as the stream's end.
    if (out_.Error() != 0 && out_.TrimToWhole() == 0)
        out_.EndOggStream();
    return false;
}
