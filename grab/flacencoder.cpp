// FLAC through libFLAC++.
#include "grab/flacencoder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "cdrom/cdutils.h"
#include "resources/texts.h"
#include "services/fileio.h"
#include "services/status.h"

namespace {

constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kBitsPerSample = 16;
constexpr std::uint32_t kSampleRate = 44100;
constexpr std::uint32_t kPairsPerSector = kAudioSectorBytes / 4;
// A seek point every 10 seconds, and room for tags to be written later without moving the
// audio, as the flac command does.
constexpr std::uint32_t kSeekSpacing = 10 * kSampleRate;
constexpr std::uint32_t kPaddingBytes = 8192;

}  // namespace

FLAC__StreamEncoderWriteStatus FlacEncoder::Stream::write_callback(const FLAC__byte buffer[],
                                                                   size_t bytes, uint32_t samples,
                                                                   uint32_t) {
    if (!out_.Write(buffer, bytes))
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    // Each call is one metadata block or one whole frame.
    if (samples > 0 || !finishing_) {
        samples_ += samples;
        out_.MarkWhole(samples_);
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus FlacEncoder::Stream::seek_callback(FLAC__uint64 offset) {
    return ::lseek(out_.fd(), static_cast<off_t>(offset), SEEK_SET) < 0
               ? FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR
               : FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus FlacEncoder::Stream::tell_callback(FLAC__uint64* offset) {
    const off_t at = ::lseek(out_.fd(), 0, SEEK_CUR);
    if (at < 0)
        return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

FlacEncoder::FlacEncoder(std::int32_t level, std::uint32_t sectors)
    : level_(level), sectors_(sectors) {}

FlacEncoder::~FlacEncoder() {
    // A stream never finished is only released (the library's own destructor finishes it): by
    // then the descriptor may be closed, or another file's, so nothing more is written.
    out_.Detach();
}

bool FlacEncoder::Start(int fd, std::uint32_t secBurst) {
    out_.Attach(fd);
    if (!burst_.Allocate(secBurst)) {
        ReportStatusMessage(kMsgFlacStartFailed, std::strerror(ENOMEM));
        return false;
    }
    samples_.reset(
        new (std::nothrow)
            FLAC__int32[static_cast<std::size_t>(secBurst) * kPairsPerSector * kChannels]);
    if (samples_ == nullptr) {
        ReportStatusMessage(kMsgFlacStartFailed, std::strerror(ENOMEM));
        return false;
    }
    const FLAC__uint64 total = static_cast<FLAC__uint64>(sectors_) * kPairsPerSector;
    bool ok = stream_.is_valid() && stream_.set_channels(kChannels) &&
              stream_.set_bits_per_sample(kBitsPerSample) && stream_.set_sample_rate(kSampleRate) &&
              stream_.set_compression_level(static_cast<std::uint32_t>(level_)) &&
              stream_.set_total_samples_estimate(total);
    // The seek table's points are placeholders until the encoder fills in where each one landed.
    ok = ok && seekTable_.is_valid() && padding_.is_valid();
    if (ok && total > 0) {
        ok = seekTable_.template_append_spaced_points_by_samples(kSeekSpacing, total) &&
             seekTable_.template_sort(true);
    }
    padding_.set_length(kPaddingBytes);
    FLAC::Metadata::Prototype* blocks[] = {&seekTable_, &padding_};
    ok = ok && stream_.set_metadata(blocks, 2);
    if (!ok) {
        ReportStatusMessage(kMsgFlacStartFailed, std::strerror(ENOMEM));
        return false;
    }
    const FLAC__StreamEncoderInitStatus status = stream_.init();
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        // The header is written by init: a full disk shows here first.
        if (out_.Error() == 0)
            ReportStatusMessage(kMsgFlacStartFailed, FLAC__StreamEncoderInitStatusString[status]);
        return false;
    }
    started_ = true;
    return true;
}

bool FlacEncoder::TakeBurst(std::uint32_t sectors) {
    if (!started_)
        return false;
    const std::uint32_t values = sectors * kPairsPerSector * kChannels;
    const std::uint8_t* in = burst_.data();
    for (std::uint32_t i = 0; i < values; ++i)
        samples_[i] = PcmSample(in + 2 * i);
    return stream_.process_interleaved(samples_.get(), sectors * kPairsPerSector);
}

bool FlacEncoder::Finish(bool, const char*) {
    if (!started_)
        return true;
    started_ = false;
    // The last frame, then STREAMINFO and the seek table written over their first form.
    stream_.Finishing();
    const bool ok = stream_.finish();
    if (out_.Error() == 0)
        return ok;
    MarkCutShort();
    return false;
}

bool FlacEncoder::MarkCutShort() {
    if (out_.TrimToWhole() != 0)
        return false;
    // STREAMINFO begins after "fLaC" and its block header; from its byte 10: the sample rate (20
    // bits), channels - 1 (3), bits per sample - 1 (5), the total samples (36), then the MD5 of
    // every sample, which this file no longer holds: 0, "not computed".
    constexpr off_t kStreamInfoAt = 8;
    const std::uint64_t word = (static_cast<std::uint64_t>(kSampleRate) << 44) |
                               (static_cast<std::uint64_t>(kChannels - 1) << 41) |
                               (static_cast<std::uint64_t>(kBitsPerSample - 1) << 36) |
                               (out_.WholeSamples() & ((std::uint64_t{1} << 36) - 1));
    std::uint8_t fields[24] = {};
    for (int i = 0; i < 8; ++i)
        fields[i] = static_cast<std::uint8_t>(word >> (56 - 8 * i));
    return WriteAllAt(out_.fd(), fields, sizeof fields, kStreamInfoAt + 10);
}
