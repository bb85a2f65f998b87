// What the encoders share: the file's writes, the burst buffer, the Ogg serial numbers. Also
// compiled into the formats module, whose encoders write through them.
#include "grab/audioencoder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "cdrom/cdutils.h"
#include "services/fileio.h"

namespace {

constexpr std::size_t kWritebackBytes = 1 << 20;

}  // namespace

bool EncodedOutput::Write(const void* data, std::size_t bytes) {
    if (error_ != 0)
        return false;
    if (bytes == 0)
        return true;
    errno = 0;
    if (!WriteAll(fd_, data, bytes)) {
        error_ = errno != 0 ? errno : ENOSPC;
        return false;
    }
    pending_ += bytes;
    bytes_ += bytes;
    if (pending_ >= kWritebackBytes) {
        // What lies before the file's position: FLAC's end seeks back, but only once.
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at >= static_cast<off_t>(pending_))
            ::sync_file_range(fd_, at - static_cast<off_t>(pending_), static_cast<off_t>(pending_),
                              SYNC_FILE_RANGE_WRITE);
        pending_ = 0;
    }
    return true;
}

int EncodedOutput::TrimToWhole() {
    if (fd_ < 0)
        return EBADF;
    if (::ftruncate(fd_, static_cast<off_t>(wholeBytes_)) != 0)
        return errno;
    bytes_ = wholeBytes_;
    return 0;
}

std::uint32_t LibraryEncoder::SectorsHeld(std::uint32_t taken) const {
    if (out_.Error() == 0)
        return taken;
    // The whole frames or pages kept may reach into the burst whose write was refused.
    return static_cast<std::uint32_t>(out_.WholeSamples() / (kAudioSectorBytes / 4));
}

bool BurstBuffer::Allocate(std::uint32_t secBurst) {
    bytes_.reset(new (std::nothrow)
                     std::uint8_t[static_cast<std::size_t>(secBurst) * kAudioSectorBytes]);
    return bytes_ != nullptr;
}

std::int32_t NewOggSerial() {
    std::uint32_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
        // No entropy yet (early boot): the time and the process still differ between files.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        value = static_cast<std::uint32_t>(now.tv_nsec) ^
                (static_cast<std::uint32_t>(now.tv_sec) << 12) ^
                static_cast<std::uint32_t>(::getpid());
    }
    return static_cast<std::int32_t>(value);
}
