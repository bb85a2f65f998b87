// The tag library's stream over the grab's open file.
#include "grab/tagstream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "services/fileio.h"

namespace {

// What one step of a move carries: large enough that a tag put before a long track costs few
// calls, small enough to stay out of the way of the encoders' memory.
constexpr off_t kMoveChunk = 256 * 1024;

}  // namespace

DescriptorStream::DescriptorStream(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

TagLib::FileName DescriptorStream::name() const {
    return name_.c_str();
}

// The first error is kept, since later ones often only follow from it: ENOSPC and then EIO leaves
// ENOSPC. A zero errno becomes EIO, so a failure can't read as the 0 that means none.
void DescriptorStream::Fail(int error) {
    if (error_ == 0)
        error_ = error != 0 ? error : EIO;
}

// Reads with pread at position_, so the descriptor's own offset plays no part. At the file's end
// the block comes back short: 100 bytes asked 30 before the end give 30, and position_ moves by
// 30.
TagLib::ByteVector DescriptorStream::readBlock(unsigned long length) {
    TagLib::ByteVector block(static_cast<unsigned int>(length), '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n =
            ::pread(fd_, block.data() + got, length - got, position_ + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail(errno);
        if (n <= 0)
            break;  // the file's end, or the failure kept above
        got += static_cast<std::size_t>(n);
    }
    block.resize(static_cast<unsigned int>(got));
    position_ += static_cast<off_t>(got);
    return block;
}

void DescriptorStream::writeBlock(const TagLib::ByteVector& data) {
    if (!WriteAllAt(fd_, data.data(), data.size(), position_))
        Fail(errno);
    position_ += static_cast<off_t>(data.size());
}

bool DescriptorStream::MoveTail(off_t from, off_t to) {
    // length() reports a failed fstat as 0, so error_ is tested before end is trusted. An error
    // kept from an earlier call stops the move too.
    const off_t end = static_cast<off_t>(length());
    if (error_ != 0)
        return false;
    if (from >= end || from == to)
        return true;
    std::vector<char> chunk(static_cast<std::size_t>(std::min(kMoveChunk, end - from)));
    // Growing, the last chunk goes first, so nothing is overwritten before it has been moved.
    const bool backwards = to > from;
    off_t left = end - from;
    while (left > 0) {
        const off_t n = std::min<off_t>(left, static_cast<off_t>(chunk.size()));
        // A 600 KiB tail goes in steps of 256, 256 and 88 KiB. Growing, they start 344, 88 and 0
        // KiB into the tail; shrinking, 0, 256 and 512.
        const off_t at = backwards ? from + left - n : from + (end - from - left);
        if (!ReadAllAt(fd_, chunk.data(), static_cast<std::size_t>(n), at) ||
            !WriteAllAt(fd_, chunk.data(), static_cast<std::size_t>(n), at + (to - from))) {
            Fail(errno);
            return false;
        }
        left -= n;
    }
    return true;
}

void DescriptorStream::insert(const TagLib::ByteVector& data, unsigned long start,
                              unsigned long replace) {
    const auto at = static_cast<off_t>(start);
    const off_t size = static_cast<off_t>(data.size());
    const off_t old = static_cast<off_t>(replace);
    const off_t end = static_cast<off_t>(length());
    // The tail moves before data is written, or longer data would overwrite its first bytes. Equal
    // sizes need no move.
    if (size != old && !MoveTail(at + old, at + size))
        return;
    if (!WriteAllAt(fd_, data.data(), data.size(), at)) {
        Fail(errno);
        return;
    }
    // What followed the replaced bytes now ends the file.
    const off_t newEnd = at + size + std::max<off_t>(end - (at + old), 0);
    // Only a shrinking file is cut: 40 bytes put over the first 100 of 1000 make newEnd 940, and
    // the last 60 are stale copies.
    if (newEnd < end && ::ftruncate(fd_, newEnd) != 0)
        Fail(errno);
    position_ = at + size;
}

void DescriptorStream::removeBlock(unsigned long start, unsigned long length) {
    const auto at = static_cast<off_t>(start);
    const auto n = static_cast<off_t>(length);
    const off_t end = static_cast<off_t>(this->length());
    if (n <= 0 || at >= end)
        return;
    if (!MoveTail(at + n, at))
        return;
    // Taking 200 bytes at 300 out of 1000 moves the tail from 500 to 300 and cuts at 800. A block
    // running past the end leaves the file ending at start.
    if (::ftruncate(fd_, at + std::max<off_t>(end - (at + n), 0)) != 0)
        Fail(errno);
}

void DescriptorStream::seek(long offset, Position p) {
    switch (p) {
        case Beginning:
            position_ = offset;
            break;
        case Current:
            position_ += offset;
            break;
        case End:
            position_ = static_cast<off_t>(length()) + offset;
            break;
    }
    // pread refuses a negative offset, so a seek before the start stops at 0.
    position_ = std::max<off_t>(position_, 0);
}

// Asked of the system each time, because inserts and truncations change the size between calls.
long DescriptorStream::length() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        Fail(errno);
        return 0;
    }
    return static_cast<long>(st.st_size);
}

void DescriptorStream::truncate(long length) {
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0)
        Fail(errno);
}
