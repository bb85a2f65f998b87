// FLAC through libFLAC++.
#include "grab/flacencoder.h"

#include <fcntl.h>
#include <nettle/md5.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "cdrom/cdutils.h"
#include "resources/texts.h"
#include "services/fileio.h"
#include "services/status.h"

// Exported by libFLAC, and what its own command's --no-md5-sum uses, but declared in none of its
// public headers.
extern "C" FLAC__bool FLAC__stream_encoder_set_do_md5(FLAC__StreamEncoder* encoder,
                                                      FLAC__bool value);

namespace {

constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kBitsPerSample = 16;
constexpr std::uint32_t kSampleRate = 44100;
constexpr std::uint32_t kPairsPerSector = kAudioSectorBytes / 4;
// A seek point every 10 seconds, and room for tags to be written later without moving the
// audio, as the flac command does.
constexpr std::uint32_t kSeekSpacing = 10 * kSampleRate;
constexpr std::uint32_t kPaddingBytes = 8192;
// Split tracks: each piece reads this much audio at a time (ending on the track's sectors, so a
// stop keeps whole sectors) and gathers its frames into writes of about this size.
constexpr std::uint32_t kPieceSectors = 32;
constexpr std::size_t kPieceWriteBytes = 64 * 1024;
// A split track's segments are at least this long: shorter ones would cost more in starting
// encoders and copying than the threads gain.
constexpr std::uint64_t kMinSegmentSamples = 10 * kSampleRate;

// The CRC-8 (x^8 + x^2 + x + 1) of a frame header and the CRC-16 (x^16 + x^15 + x^2 + 1) of a
// frame, both from 0, most significant bit first.
std::uint8_t Crc8(const std::uint8_t* data, std::size_t bytes) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xff : (crc << 1) & 0xff;
    }
    return static_cast<std::uint8_t>(crc);
}

constexpr std::uint32_t kCrc16Poly = 0x8005;

std::uint16_t Crc16(const std::uint8_t* data, std::size_t bytes) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        crc ^= static_cast<std::uint32_t>(data[i]) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) != 0 ? ((crc << 1) ^ kCrc16Poly) & 0xffff : (crc << 1) & 0xffff;
    }
    return static_cast<std::uint16_t>(crc);
}

// a * b modulo the CRC-16 polynomial.
std::uint16_t Crc16Multiply(std::uint16_t a, std::uint16_t b) {
    std::uint32_t r = 0;
    for (int i = 15; i >= 0; --i) {
        r = (r & 0x8000) != 0 ? ((r << 1) ^ kCrc16Poly) & 0xffff : (r << 1) & 0xffff;
        if (((b >> i) & 1) != 0)
            r ^= a;
    }
    return static_cast<std::uint16_t>(r);
}

// x^(8 bytes) modulo the polynomial: what bytes more behind a part of a message multiply its
// share of the CRC by.
std::uint16_t Crc16Shift(std::uint64_t bytes) {
    std::uint16_t result = 1, base = 0x100;  // x^8
    for (; bytes != 0; bytes >>= 1) {
        if ((bytes & 1) != 0)
            result = Crc16Multiply(result, base);
        base = Crc16Multiply(base, base);
    }
    return result;
}

// The length of the UTF-8-style coded number whose first byte is lead; 0 when it is none.
std::size_t CodedLength(std::uint8_t lead) {
    if (lead < 0x80)
        return 1;
    for (std::size_t n = 2; n <= 7; ++n) {
        const std::uint32_t mask = (0xff00u >> (n + 1)) & 0xff, value = (0xff00u >> n) & 0xff;
        if ((lead & mask) == value)
            return n;
    }
    return 0;
}

// number coded UTF-8 style into out (room for 7 bytes); its length.
std::size_t CodeNumber(std::uint64_t number, std::uint8_t* out) {
    if (number < 0x80) {
        out[0] = static_cast<std::uint8_t>(number);
        return 1;
    }
    std::size_t n = 2;
    while (n < 7 && number >= (std::uint64_t{1} << (5 * n + 1)))
        ++n;
    for (std::size_t i = n - 1; i > 0; --i) {
        out[i] = static_cast<std::uint8_t>(0x80 | (number & 0x3f));
        number >>= 6;
    }
    out[0] = static_cast<std::uint8_t>(((0xff00u >> n) & 0xff) | number);
    return n;
}

void PutBig(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutLittle32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutBlockHeader(std::vector<std::uint8_t>& out, bool last, std::uint8_t type,
                    std::uint32_t length) {
    out.push_back(static_cast<std::uint8_t>((last ? 0x80 : 0) | type));
    PutBig(out, length, 3);
}

// The points of a seek table every kSeekSpacing samples of a stream of total samples, as
// libFLAC's template makes them.
std::uint64_t SeekPoints(std::uint64_t total) {
    if (total == 0)
        return 0;
    return 1 + total / kSeekSpacing - (total % kSeekSpacing == 0 ? 1 : 0);
}

}  // namespace

std::uint32_t FlacBlockSize(std::int32_t level) {
    return level <= 2 ? 1152 : 4096;
}

std::uint32_t FlacSegmentBlocks(std::int32_t level, std::uint32_t sectors, std::uint32_t threads) {
    const std::uint64_t block = FlacBlockSize(level);
    const std::uint64_t samples = static_cast<std::uint64_t>(sectors) * kPairsPerSector;
    if (threads < 2 || samples < 2 * kMinSegmentSamples)
        return 0;
    // As many segments as threads, none shorter than the least: the segments of one track keep
    // every thread busy, and each track costs few encoders to start and copies.
    const std::uint64_t each = std::max(kMinSegmentSamples, (samples + threads - 1) / threads);
    return static_cast<std::uint32_t>((each + block - 1) / block);
}

std::uint32_t FlacPieces(std::int32_t level, std::uint32_t sectors, std::uint32_t threads) {
    const std::uint64_t each =
        static_cast<std::uint64_t>(FlacSegmentBlocks(level, sectors, threads)) *
        FlacBlockSize(level);
    const std::uint64_t total = static_cast<std::uint64_t>(sectors) * kPairsPerSector;
    if (each == 0 || total <= each)
        return 1;
    return static_cast<std::uint32_t>((total + each - 1) / each + 1);
}

std::size_t RenumberFlacFrame(const std::uint8_t* frame, std::size_t bytes, std::uint64_t number,
                              std::uint8_t* out) {
    // Sync (14 bits), a reserved bit and 0 for a fixed block size; block size and rate codes;
    // channels and sample size; the frame number; the block size and rate where the codes
    // say they follow; the CRC-8.
    if (bytes < 7 || frame[0] != 0xff || frame[1] != 0xf8)
        return 0;
    const std::size_t oldNumber = CodedLength(frame[4]);
    if (oldNumber == 0)
        return 0;
    const std::uint8_t blockCode = frame[2] >> 4, rateCode = frame[2] & 0x0f;
    const std::size_t extra = (blockCode == 6   ? 1
                               : blockCode == 7 ? 2
                                                : 0) +
                              (rateCode == 12                     ? 1
                               : rateCode == 13 || rateCode == 14 ? 2
                                                                  : 0);
    const std::size_t oldHeader = 4 + oldNumber + extra + 1;  // with its CRC-8
    if (bytes < oldHeader + 2)
        return 0;
    std::memcpy(out, frame, 4);
    const std::size_t newNumber = CodeNumber(number, out + 4);
    std::memcpy(out + 4 + newNumber, frame + 4 + oldNumber, extra);
    const std::size_t newHeader = 4 + newNumber + extra + 1;
    out[newHeader - 1] = Crc8(out, newHeader - 1);
    const std::size_t body = bytes - oldHeader - 2;
    std::memcpy(out + newHeader, frame + oldHeader, body);
    // The CRC-16 from 0 is linear in the message: only the header's share changes, moved
    // along by the body behind it.
    const std::uint16_t oldCrc =
        static_cast<std::uint16_t>((frame[bytes - 2] << 8) | frame[bytes - 1]);
    const std::uint16_t delta =
        static_cast<std::uint16_t>(Crc16(frame, oldHeader) ^ Crc16(out, newHeader));
    const std::uint16_t crc = oldCrc ^ Crc16Multiply(delta, Crc16Shift(body));
    out[newHeader + body] = static_cast<std::uint8_t>(crc >> 8);
    out[newHeader + body + 1] = static_cast<std::uint8_t>(crc);
    return newHeader + body + 2;
}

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

FlacEncoder::FlacEncoder(std::int32_t level, std::uint32_t sectors, std::uint32_t segmentBlocks)
    : level_(level), sectors_(sectors) {
    const std::uint64_t total = static_cast<std::uint64_t>(sectors) * kPairsPerSector;
    blockSize_ = FlacBlockSize(level);
    const std::uint64_t each = static_cast<std::uint64_t>(segmentBlocks) * blockSize_;
    if (each == 0 || total <= each)
        return;
    for (std::uint64_t first = 0; first < total; first += each) {
        Segment segment;
        segment.first = first;
        segment.samples = std::min(each, total - first);
        segments_.push_back(std::move(segment));
    }
}

FlacEncoder::~FlacEncoder() {
    // A stream never finished is only released (the library's own destructor finishes it): by
    // then the descriptor may be closed, or another file's, so nothing more is written.
    out_.Detach();
    for (std::size_t i = 1; i < segments_.size(); ++i) {
        if (segments_[i].fd >= 0)
            ::close(segments_[i].fd);
    }
}

std::uint32_t FlacEncoder::Pieces() const {
    return segments_.empty() ? 1 : static_cast<std::uint32_t>(segments_.size() + 1);
}

int FlacEncoder::WriteError() const {
    return segments_.empty() ? out_.Error() : fileError_;
}

std::uint32_t FlacEncoder::SectorsHeld(std::uint32_t taken) const {
    if (segments_.empty())
        return LibraryEncoder::SectorsHeld(taken);
    return static_cast<std::uint32_t>(held_ / kPairsPerSector);
}

// A segment's stream: its frames numbered on from the segments before it and gathered into
// writes; the library's own metadata is left out (the track's header is written once).
class FlacEncoder::SegmentStream : public FLAC::Encoder::Stream {
  public:
    SegmentStream(Segment& segment, std::uint64_t firstFrame, bool writeback)
        : segment_(segment), firstFrame_(firstFrame), writeback_(writeback) {}
    // The C++ interface has no setting for it.
    bool SkipMd5() { return FLAC__stream_encoder_set_do_md5(encoder_, false) != 0; }
    // The frames gathered so far written out. False once the file refused bytes.
    bool Flush() {
        if (segment_.error != 0)
            return false;
        if (gathered_.empty())
            return true;
        errno = 0;
        const auto at = static_cast<off_t>(segment_.at + segment_.bytes);
        if (!WriteAllAt(segment_.fd, gathered_.data(), gathered_.size(), at)) {
            segment_.error = errno != 0 ? errno : ENOSPC;
            return false;
        }
        if (writeback_)
            ::sync_file_range(segment_.fd, at, static_cast<off_t>(gathered_.size()),
                              SYNC_FILE_RANGE_WRITE);
        segment_.bytes += gathered_.size();
        segment_.frames.insert(segment_.frames.end(), sizes_.begin(), sizes_.end());
        gathered_.clear();
        sizes_.clear();
        return true;
    }

  protected:
    FLAC__StreamEncoderWriteStatus write_callback(const FLAC__byte buffer[], size_t bytes,
                                                  uint32_t samples,
                                                  uint32_t currentFrame) override {
        if (samples == 0)
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        const std::size_t at = gathered_.size();
        std::size_t length = bytes;
        if (firstFrame_ == 0) {
            gathered_.insert(gathered_.end(), buffer, buffer + bytes);
        } else {
            gathered_.resize(at + bytes + 8);
            length =
                RenumberFlacFrame(buffer, bytes, firstFrame_ + currentFrame, gathered_.data() + at);
            gathered_.resize(at + length);
            if (length == 0) {
                segment_.error = EINVAL;
                return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
            }
        }
        sizes_.push_back(static_cast<std::uint32_t>(length));
        if (gathered_.size() >= kPieceWriteBytes && !Flush())
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }

  private:
    Segment& segment_;
    std::uint64_t firstFrame_;
    bool writeback_;
    std::vector<std::uint8_t> gathered_;
    std::vector<std::uint32_t> sizes_;
};

bool FlacEncoder::EncodePiece(std::uint32_t piece, int fd, PieceFeed& feed) {
    if (segments_.empty() || piece > segments_.size())
        return false;
    if (piece == 0)
        return HashAudio(feed);
    const std::uint32_t index = piece - 1;
    const bool ok = EncodeSegment(index, fd, feed);
    std::lock_guard<std::mutex> lock(lock_);
    segments_[index].ended = true;
    PlaceSegments();
    return ok;
}

bool FlacEncoder::HashAudio(PieceFeed& feed) {
    md5_ctx md;
    md5_init(&md);
    std::vector<std::uint8_t> chunk;
    try {
        chunk.resize(static_cast<std::size_t>(kPieceSectors) * 4 * kAudioSectorBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::uint64_t at = 0;
    while (!feed.Stopped()) {
        const long n = feed.ReadAt(at, chunk.data(), chunk.size());
        if (n < 0)
            return false;
        if (n == 0) {
            hashWhole_ = true;
            break;
        }
        md5_update(&md, static_cast<std::size_t>(n), chunk.data());
        at += static_cast<std::uint64_t>(n);
    }
    static_assert(sizeof md5_ == MD5_DIGEST_SIZE);
    md5_digest(&md, MD5_DIGEST_SIZE, md5_);
    std::lock_guard<std::mutex> lock(lock_);
    hashed_ = at;
    return hashWhole_;
}

bool FlacEncoder::EncodeSegment(std::uint32_t index, int fd, PieceFeed& feed) {
    Segment& segment = segments_[index];
    if (index == 0) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            trackFd_ = fd;
        }
        // Behind the header, which is written at once so that its room is the file's.
        const std::vector<std::uint8_t> header = SplitHeader(false);
        errno = 0;
        if (!WriteAllAt(fd, header.data(), header.size(), 0)) {
            segment.error = errno != 0 ? errno : ENOSPC;
            return false;
        }
        segment.fd = fd;
        segment.at = header.size();
    } else {
        segment.fd = OpenUnnamedFile(feed.Directory());
        if (segment.fd < 0) {
            segment.error = errno != 0 ? errno : EIO;
            feed.PieceWriteFailed(segment.error);
            return false;
        }
    }
    std::unique_ptr<FLAC__int32[]> values(
        new (std::nothrow)
            FLAC__int32[static_cast<std::size_t>(kPieceSectors) * kPairsPerSector * kChannels]);
    std::unique_ptr<std::uint8_t[]> bytes(new (
        std::nothrow) std::uint8_t[static_cast<std::size_t>(kPieceSectors) * kAudioSectorBytes]);
    auto stream = std::make_unique<SegmentStream>(segment, segment.first / blockSize_, index == 0);
    // The same settings as one stream's, but no MD5: the track's is taken once, in order.
    bool ok = values != nullptr && bytes != nullptr && stream->is_valid() &&
              stream->set_channels(kChannels) && stream->set_bits_per_sample(kBitsPerSample) &&
              stream->set_sample_rate(kSampleRate) &&
              stream->set_compression_level(static_cast<std::uint32_t>(level_)) &&
              stream->SkipMd5() && stream->init() == FLAC__STREAM_ENCODER_INIT_STATUS_OK &&
              // The segments' frames are numbered by this block size.
              stream->get_blocksize() == blockSize_;
    if (!ok) {
        ReportStatusMessage(kMsgFlacStartFailed, std::strerror(ENOMEM));
        return false;
    }
    const std::uint64_t end = (segment.first + segment.samples) * 4;
    std::uint64_t at = segment.first * 4;
    bool stopped = false;
    while (at < end) {
        if (feed.Stopped()) {
            stopped = true;
            break;
        }
        // Up to a sector boundary of the track: a stop keeps whole sectors.
        const std::uint64_t next =
            std::min(end, (at / kAudioSectorBytes + kPieceSectors) * kAudioSectorBytes);
        const long n = feed.ReadAt(at, bytes.get(), static_cast<std::size_t>(next - at));
        if (n <= 0) {
            stopped = n < 0;
            break;
        }
        const std::size_t count = static_cast<std::size_t>(n) / 2;
        for (std::size_t i = 0; i < count; ++i)
            values[i] = PcmSample(bytes.get() + 2 * i);
        if (!stream->process_interleaved(values.get(), static_cast<std::uint32_t>(count / 2))) {
            stopped = true;
            break;
        }
        at += static_cast<std::uint64_t>(n);
        segment.taken += static_cast<std::uint64_t>(n) / 4;
        feed.Encoded(static_cast<std::uint64_t>(n));
    }
    // What was taken ends the segment: a short last frame ends the track's stream here, if
    // nothing follows it.
    stream->finish();
    stream->Flush();
    if (segment.error != 0 && index > 0)
        feed.PieceWriteFailed(segment.error);
    return !stopped && segment.error == 0 && segment.taken == segment.samples;
}

std::uint64_t FlacEncoder::CopySegment(const Segment& segment) {
    std::uint64_t copied = 0;
    // Copied in the kernel where it can; read and written where it cannot.
    bool kernel = true;
    std::vector<std::uint8_t> chunk;
    while (copied < segment.bytes) {
        const std::uint64_t left = segment.bytes - copied;
        errno = 0;
        if (kernel) {
            loff_t from = static_cast<loff_t>(copied), to = static_cast<loff_t>(end_ + copied);
            const ssize_t n = ::copy_file_range(segment.fd, &from, trackFd_, &to,
                                                static_cast<std::size_t>(left), 0);
            if (n > 0) {
                copied += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                errno == EOPNOTSUPP) {
                kernel = false;
                continue;
            }
            fileError_ = errno;
            break;
        }
        if (chunk.empty())
            chunk.resize(kPieceWriteBytes);
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), left));
        if (!ReadAllAt(segment.fd, chunk.data(), want, static_cast<off_t>(copied))) {
            fileError_ = errno != 0 ? errno : EIO;
            break;
        }
        const ssize_t w = ::pwrite(trackFd_, chunk.data(), want, static_cast<off_t>(end_ + copied));
        if (w > 0) {
            copied += static_cast<std::uint64_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        fileError_ = w < 0 && errno != 0 ? errno : ENOSPC;
        break;
    }
    return copied;
}

bool FlacEncoder::PlaceSegments() {
    while (!closed_ && trackFd_ >= 0 && placed_ < segments_.size() && segments_[placed_].ended) {
        Segment& segment = segments_[placed_];
        std::uint64_t copied = segment.bytes;
        if (placed_ == 0) {
            // Its frames are in place already; a refusal there is the track's file's.
            end_ = segment.at;
            if (segment.error != 0)
                fileError_ = segment.error;
        } else {
            copied = CopySegment(segment);
            ::sync_file_range(trackFd_, static_cast<off_t>(end_), static_cast<off_t>(copied),
                              SYNC_FILE_RANGE_WRITE);
        }
        // The whole frames now in place.
        std::uint64_t bytes = 0, frames = 0;
        for (const std::uint32_t size : segment.frames) {
            if (bytes + size > copied)
                break;
            bytes += size;
            ++frames;
        }
        const std::uint64_t samples = std::min(segment.taken, frames * blockSize_);
        end_ += bytes;
        held_ += samples;
        ++placed_;
        if (segment.fd >= 0 && segment.fd != trackFd_) {
            ::close(segment.fd);
            segment.fd = -1;
        }
        // A segment short of its samples ends the stream: no frame may follow its last.
        if (fileError_ != 0 || samples < segment.samples)
            closed_ = true;
    }
    return fileError_ == 0;
}

std::vector<std::uint8_t> FlacEncoder::SplitHeader(bool final) const {
    const std::uint64_t planned = static_cast<std::uint64_t>(sectors_) * kPairsPerSector;
    const std::uint64_t total = final ? held_ : planned;
    // The frames in place, in order, and their sizes.
    std::uint32_t minFrame = 0, maxFrame = 0;
    std::vector<std::uint64_t> seekOffsets;  // per point; UINT64_MAX for none
    const std::uint64_t points = SeekPoints(planned);
    seekOffsets.assign(static_cast<std::size_t>(points), UINT64_MAX);
    if (final) {
        minFrame = UINT32_MAX;
        std::uint64_t frame = 0, offset = 0, point = 0;
        for (std::size_t s = 0; s < placed_; ++s) {
            const Segment& segment = segments_[s];
            for (const std::uint32_t size : segment.frames) {
                if (frame * blockSize_ >= held_)
                    break;
                // The points whose sample this frame holds (by its nominal length, as the
                // library counts it).
                while (point < points && point * kSeekSpacing < (frame + 1) * blockSize_) {
                    seekOffsets[point] = offset;
                    ++point;
                }
                minFrame = std::min(minFrame, size);
                maxFrame = std::max(maxFrame, size);
                offset += size;
                ++frame;
            }
        }
        if (minFrame == UINT32_MAX)
            minFrame = 0;
    }
    std::vector<std::uint8_t> out;
    out.insert(out.end(), {'f', 'L', 'a', 'C'});
    PutBlockHeader(out, false, 0, 34);
    PutBig(out, blockSize_, 2);
    PutBig(out, blockSize_, 2);
    PutBig(out, minFrame, 3);
    PutBig(out, maxFrame, 3);
    const std::uint64_t word = (static_cast<std::uint64_t>(kSampleRate) << 44) |
                               (static_cast<std::uint64_t>(kChannels - 1) << 41) |
                               (static_cast<std::uint64_t>(kBitsPerSample - 1) << 36) |
                               (total & ((std::uint64_t{1} << 36) - 1));
    PutBig(out, word, 8);
    // The MD5 when it was taken of exactly the audio the file holds; else 0, "not computed".
    if (final && hashed_ == held_ * 4)
        out.insert(out.end(), md5_, md5_ + sizeof md5_);
    else
        out.resize(out.size() + sizeof md5_, 0);
    // The library's comment of its own name comes first, as one stream has it.
    const std::size_t vendor = std::strlen(FLAC__VENDOR_STRING);
    PutBlockHeader(out, false, 4, static_cast<std::uint32_t>(8 + vendor));
    PutLittle32(out, static_cast<std::uint32_t>(vendor));
    out.insert(out.end(), FLAC__VENDOR_STRING, FLAC__VENDOR_STRING + vendor);
    PutLittle32(out, 0);
    PutBlockHeader(out, false, 3, static_cast<std::uint32_t>(18 * points));
    for (std::uint64_t p = 0; p < points; ++p) {
        if (seekOffsets[p] == UINT64_MAX) {
            PutBig(out, FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER, 8);
            PutBig(out, 0, 8);
            PutBig(out, 0, 2);
        } else {
            PutBig(out, (p * kSeekSpacing) / blockSize_ * blockSize_, 8);
            PutBig(out, seekOffsets[p], 8);
            PutBig(out, blockSize_, 2);
        }
    }
    PutBlockHeader(out, true, 1, kPaddingBytes);
    out.resize(out.size() + kPaddingBytes, 0);
    return out;
}

bool FlacEncoder::FinishSplit() {
    std::lock_guard<std::mutex> lock(lock_);
    PlaceSegments();
    if (trackFd_ < 0)
        return fileError_ == 0;
    // Whatever a refused write left behind the last whole frame goes.
    if (::ftruncate(trackFd_, static_cast<off_t>(end_)) != 0 && fileError_ == 0)
        fileError_ = errno;
    if (end_ == 0)
        return false;
    const std::vector<std::uint8_t> header = SplitHeader(true);
    errno = 0;
    if (!WriteAllAt(trackFd_, header.data(), header.size(), 0)) {
        if (fileError_ == 0)
            fileError_ = errno != 0 ? errno : EIO;
        return false;
    }
    return fileError_ == 0;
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
    if (!segments_.empty())
        return FinishSplit();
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
