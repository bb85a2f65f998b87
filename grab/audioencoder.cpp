// What the encoders share: the file's writes, the burst buffer, the Ogg serial numbers.
#include "grab/audioencoder.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "cdrom/cdutils.h"
#include "services/fileio.h"

bool EncodedOutput::Write(const void* data, std::size_t bytes) {
    if (error_ != 0)
        return false;
    if (bytes == 0)
        return true;
    errno = 0;
    if (WriteAll(fd_, data, bytes))
        return true;
    error_ = errno != 0 ? errno : ENOSPC;
    return false;
}

bool BurstBuffer::Allocate(std::uint32_t secBurst) {
    sectors_ = secBurst;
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
