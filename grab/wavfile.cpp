// WAV header and burst writes.
#include "grab/wavfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "cdrom/cdutils.h"
#include "services/fileio.h"

namespace {

// Shifting instead of copying memory fixes the byte order as low byte first on any host: 44100
// (0xAC44) is stored as 44 AC 00 00.
void Put32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}

void Put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

std::array<std::uint8_t, kWavHeaderBytes> BuildWavHeader(std::uint32_t sectors) {
    // The size is held in 32 bits, so at 2352 bytes a sector the largest count that fits is
    // 1826091.
    const std::uint32_t dataSize = sectors * kAudioSectorBytes;
    std::array<std::uint8_t, kWavHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so 36 of the 44 header bytes count: one
    // sector gives 2352 + 36 = 2388.
    Put32(&h[4], dataSize + 36);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    Put32(&h[16], 16);
    Put16(&h[20], 1);       // PCM
    Put16(&h[22], 2);       // channels
    Put32(&h[24], 44100);   // samples per second
    Put32(&h[28], 176400);  // bytes per second
    Put16(&h[32], 4);       // bytes per sample frame
    Put16(&h[34], 16);      // bits per sample
    std::memcpy(&h[36], "data", 4);
    Put32(&h[40], dataSize);
    return h;
}

bool WriteWavHeader(int fd, std::uint32_t sectors) {
    auto header = BuildWavHeader(sectors);
    return WriteAll(fd, header.data(), header.size());
}

bool WriteBurst(int fd, const void* buffer, std::uint32_t sectors) {
    return WriteAll(fd, buffer, static_cast<std::size_t>(sectors) * kAudioSectorBytes);
}

PcmWriter::PcmWriter(int fd, std::uint32_t burstSectors, off_t offset, std::size_t gatherBytes)
    : fd_(fd),
      burstBytes_(static_cast<std::size_t>(burstSectors) * kAudioSectorBytes),
      at_(offset),
      written_(offset) {
    // Whole bursts only, at least one.
    capacity_ =
        burstBytes_ == 0 ? 0 : std::max<std::size_t>(1, gatherBytes / burstBytes_) * burstBytes_;
    buffer_.reset(new (std::nothrow) std::uint8_t[capacity_ > 0 ? capacity_ : 1]);
}

bool PcmWriter::TakeBurst(std::uint32_t sectors) {
    filled_ += static_cast<std::size_t>(sectors) * kAudioSectorBytes;
    // The first burst goes out at once, and the rest at least once a second, so a slow or
    // stalled drive still shows its progress in the file.
    const auto now = std::chrono::steady_clock::now();
    if (stored_ == 0 || capacity_ - filled_ < burstBytes_ ||
        now - lastFlush_ >= std::chrono::seconds(1))
        return Flush();
    return true;
}

bool PcmWriter::Flush() {
    lastFlush_ = std::chrono::steady_clock::now();
    std::size_t done = 0;
    while (done < filled_) {
        const ssize_t n = ::write(fd_, buffer_.get() + done, filled_ - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // A buffer the disk took in part keeps its whole sectors; the rest is dropped.
    at_ += static_cast<off_t>(done);
    stored_ += static_cast<std::uint32_t>(done / kAudioSectorBytes);
    filled_ = 0;
    if (at_ > written_) {
        ::sync_file_range(fd_, written_, at_ - written_, SYNC_FILE_RANGE_WRITE);
        written_ = at_;
    }
    return error_ == 0;
}
