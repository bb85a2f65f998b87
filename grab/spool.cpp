// The spool between reader and encoder.
#include "grab/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "cdrom/cdutils.h"
#include "services/fileio.h"

// Passes bytes from one appending thread to readers through a file, with the mutex guarding the
// counters and flags but not the disk transfers. Append writes first and raises written_
// afterwards, so a reader that sees a length finds those bytes in the file. Readers sleep on
// grown_ until enough is there or Finish is called, which must happen even after a failure or they
// would wait forever. Open comes before any transfer, and the descriptor is closed here.
Spool::~Spool() {
    if (fd_ >= 0)
        ::close(fd_);
}

int Spool::Open(const std::string& directory) {
    fd_ = OpenUnnamedFile(directory);
    return fd_ >= 0 ? 0 : errno;
}

bool Spool::Append(const void* data, std::size_t bytes) {
    std::uint64_t at;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        at = written_;
    }
    // Cleared so that a failure that sets no errno is told from an old value and recorded as
    // ENOSPC.
    errno = 0;
    if (!WriteAllAt(fd_, data, bytes, static_cast<off_t>(at))) {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = errno != 0 ? errno : ENOSPC;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        written_ += bytes;
        // With readers waiting for 4000 and 9000 bytes wanted_ is 4000: growth to 3000 wakes
        // nobody, growth to 5000 wakes both, and the second puts 9000 back before it sleeps again.
        if (written_ < wanted_)
            return true;
        wanted_ = UINT64_MAX;  // each one woken says again what it waits for
    }
    grown_.notify_all();
    return true;
}

void Spool::Finish(bool whole) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        whole_ = whole;
    }
    grown_.notify_all();
}

bool Spool::Whole() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_ && whole_;
}

bool Spool::WaitFinished() {
    std::unique_lock<std::mutex> lock(mutex_);
    grown_.wait(lock, [&] { return finished_; });
    return whole_;
}

// Returns as soon as one byte is there, so a result below max does not mean the end; only 0 does.
// read_ moves after a successful read, so a failed one leaves the position unchanged.
long Spool::Read(void* buffer, std::size_t max) {
    std::uint64_t at, available;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (written_ <= read_ && !finished_) {
            wanted_ = std::min(wanted_, read_ + 1);
            grown_.wait(lock);
        }
        at = read_;
        available = written_ - read_;
    }
    if (available == 0)
        return 0;
    const std::size_t n = available < max ? static_cast<std::size_t>(available) : max;
    if (!ReadAllAt(fd_, buffer, n, static_cast<off_t>(at)))
        return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    read_ += n;
    return static_cast<long>(n);
}

long Spool::ReadAt(std::uint64_t at, void* buffer, std::size_t max) {
    std::uint64_t available;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (written_ < at + max && !finished_) {
            wanted_ = std::min(wanted_, at + max);
            grown_.wait(lock);
        }
        // After the end the range may be short or empty: with 1000 bytes written, at 900 and max
        // 300 gives 100, and at 1200 gives 0 instead of wrapping below zero.
        available = written_ > at ? written_ - at : 0;
    }
    if (available == 0)
        return 0;
    const std::size_t n = available < max ? static_cast<std::size_t>(available) : max;
    if (!ReadAllAt(fd_, buffer, n, static_cast<off_t>(at)))
        return -1;
    return static_cast<long>(n);
}

bool SpoolWriter::TakeBurst(std::uint32_t sectors) {
    return spool_.Append(buffer_, static_cast<std::size_t>(sectors) * kAudioSectorBytes);
}
