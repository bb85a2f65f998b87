#include "services/instancelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::string InstanceLockPath(const char* semaphoreName) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    std::string path = (dir != nullptr && dir[0] == '/') ? dir : "/tmp";
    path += '/';
    const char* p = semaphoreName;
    while (*p == '\\')
        ++p;
    for (; *p != '\0'; ++p)
        path += (*p == '\\' || *p == '/') ? '-' : *p;
    path += ".lock";
    return path;
}

std::uint32_t InstanceLock::Create(const char* semaphoreName) {
    Close();
    std::string path = InstanceLockPath(semaphoreName);
    // Read-only is enough for flock; 0644 lets another user's copy under /tmp see the lock.
    // O_NOFOLLOW: a link planted in a shared /tmp must not make us create files elsewhere.
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        return errno != 0 ? static_cast<std::uint32_t>(errno) : 1u;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? ERROR_DUPLICATE_NAME
                                    : (error != 0 ? static_cast<std::uint32_t>(error) : 1u);
    }
    fd_ = fd;
    return 0;
}

void InstanceLock::Close() {
    if (fd_ >= 0) {
        // The file stays: removing it would race a copy that has just opened it.
        ::close(fd_);
        fd_ = -1;
    }
}
