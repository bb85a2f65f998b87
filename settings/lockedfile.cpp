#include "settings/lockedfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "services/fileio.h"
#include "services/pendingfile.h"

namespace {

// A larger file is no settings file; it is treated as unreadable.
constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

// How often a change locks a file that another writer replaced meanwhile before it gives up.
// Each such turn means that writer's change went through; flock is not fair, so under a few
// busy writers one can lose a hundred turns in a row, and its change must not be dropped.
constexpr int kMaxChangeAttempts = 100000;

// Reads the whole file behind fd. False on an I/O error or a file too large.
bool ReadAll(int fd, std::string& out) {
    out.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > kMaxFileBytes) {
            errno = EFBIG;
            return false;
        }
    }
}

bool Lock(int fd, int how) {
    while (::flock(fd, how) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes content to a temporary file beside path and renames it over path. The caller holds the
// lock, so no other writer is at work: temporary files found beside path are what writers killed
// before their rename left, and go first.
bool ReplaceFile(const std::string& path, const std::string& content, mode_t mode) {
    RemoveLeftPendingFiles(path);
    PendingFile temp;
    int error = temp.Open(path);
    if (error == 0 && ::fchmod(temp.fd(), mode) != 0)
        error = errno;
    if (error == 0)
        error = temp.Write(content.data(), content.size());
    if (error == 0)
        error = temp.Commit(true);
    if (error != 0) {
        errno = error;
        return false;
    }
    FileDescriptor dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return true;
}

// Follows symbolic links from path as far as they lead (at most 40 hops, as the kernel does).
std::string FollowDanglingLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::string target(PATH_MAX, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            break;
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : DirectoryOf(path) + "/" + target;
    }
    return path;
}

}  // namespace

std::string FollowLinks(const std::string& path) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        std::string resolved = real;
        std::free(real);
        return resolved;
    }
    // A link to a file that does not exist yet: the first write creates the file it names
    // instead of replacing the link.
    return FollowDanglingLinks(path);
}

// Opened without waiting: a named pipe put in the file's place would otherwise hold the open
// until something writes to it.
bool ReadLockedFile(const std::string& path, std::string& content) {
    content.clear();
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return errno == ENOENT;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return Lock(fd.get(), LOCK_SH) && ReadAll(fd.get(), content);
}

// The lock sits on the file itself; when a writer that held it before us has renamed a new file
// into place, we lock that one.
bool EditLockedFile(const std::string& path, bool create, const FileEdit& edit) {
    for (int attempt = 0; attempt < kMaxChangeAttempts; ++attempt) {
        FileDescriptor fd(
            ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0), 0644));
        if (!fd.valid() && !create && errno == ENOENT)
            return true;  // nothing to change
        if (!fd.valid() || !Lock(fd.get(), LOCK_EX))
            return false;
        struct stat locked {
        }, current{};
        if (::fstat(fd.get(), &locked) != 0)
            return false;
        if (::stat(path.c_str(), &current) != 0 || current.st_ino != locked.st_ino ||
            current.st_dev != locked.st_dev) {
            continue;  // replaced while we waited
        }
        if (!S_ISREG(locked.st_mode)) {
            errno = S_ISDIR(locked.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        std::string content;
        if (!ReadAll(fd.get(), content))
            return false;
        std::string replacement;
        if (!edit(content, replacement))
            return true;
        // The rename would replace a file the user made read-only (even for the superuser,
        // who passes access()); such a file is left as it is.
        if ((locked.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
            errno = EACCES;
            return false;
        }
        return ReplaceFile(path, replacement, locked.st_mode & 07777);
    }
    return false;
}
