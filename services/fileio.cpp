/*
 * Wraps POSIX file calls so that callers see either a whole result or a failure. The three
 * transfer functions share one loop and differ only in the system call and in the errno given for
 * a call that moves nothing. The path functions return an empty string on failure, and the open
 * functions return -1.
 */
#include "services/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// One loop for every whole transfer: retries interrupted calls and carries on after short ones.
// A call that moves nothing would repeat for ever, so it ends the transfer with noProgress.
template <typename Byte, typename Transfer>
bool TransferAll(Byte* data, std::size_t size, int noProgress, Transfer transfer) {
    // A size of 0 succeeds without any system call.
    while (size > 0) {
        ssize_t n = transfer(data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = noProgress;
            return false;
        }
        // After a short call only the rest is asked for: 4 of 10 bytes moved leaves data 4 further
        // on and size 6.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    return TransferAll(static_cast<const char*>(data), size, ENOSPC,
                       [fd](const char* p, std::size_t n) { return ::write(fd, p, n); });
}

bool WriteAllAt(int fd, const void* data, std::size_t size, off_t offset) {
    const auto* start = static_cast<const char*>(data);
    return TransferAll(start, size, ENOSPC, [fd, start, offset](const char* p, std::size_t n) {
        // p - start is the number of bytes already written, so the file offset keeps step with the
        // buffer: with offset 100 and 4 bytes done, the next call writes at 104.
        return ::pwrite(fd, p, n, offset + (p - start));
    });
}

bool ReadAllAt(int fd, void* data, std::size_t size, off_t offset) {
    auto* start = static_cast<char*>(data);
    return TransferAll(start, size, ENODATA, [fd, start, offset](char* p, std::size_t n) {
        return ::pread(fd, p, n, offset + (p - start));
    });
}

std::string RealPath(const std::string& path) {
    // With a null buffer realpath allocates the result itself, so it has to be freed once copied.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return std::string();
    std::string result = real;
    std::free(real);
    return result;
}

std::string CurrentDirectory() {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr)
        return std::string();
    std::string path = cwd;
    std::free(cwd);
    return path;
}

int OpenUnnamedFile(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string name = directory + "/.quillet-spool.XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable buffer ending in a zero
    // byte; unlink then reads the name from there.
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    ::unlink(path.data());
    return fd;
}

int OpenRegularFile(const char* path) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // O_NOCTTY keeps a terminal opened by mistake from becoming the controlling one before the
    // type check turns it away.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    // The type is checked on the open descriptor, not on the path, so the file checked is the file
    // returned.
    struct stat st {};
    int error = 0;
    int flags = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if ((flags = ::fcntl(fd, F_GETFL)) < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = error;
        return -1;
    }
    return fd;
}
