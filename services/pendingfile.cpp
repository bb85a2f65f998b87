#include "services/pendingfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "services/fileio.h"
#include "services/textcut.h"

namespace {

// The process's umask, read without changing it (umask() would change it for every thread for a
// moment). Linux reports it in /proc/self/status; 022 where it does not.
mode_t ProcessUmask() {
    mode_t mask = 022;
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[128];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value & 0777);
                break;
            }
        }
        std::fclose(f);
    }
    return mask;
}

// Moves temp to final without replacing an existing file: renameat2 where the file system
// supports it, else a hard link, else a check and a plain rename.
int MoveNoReplace(const std::string& temp, const std::string& final) {
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    if (link(temp.c_str(), final.c_str()) == 0) {
        unlink(temp.c_str());
        return 0;
    }
    if (errno == EEXIST) {
        return EEXIST;
    }
    struct stat st {};
    if (lstat(final.c_str(), &st) == 0) {
        return EEXIST;
    }
    return rename(temp.c_str(), final.c_str()) == 0 ? 0 : errno;
}

// The six characters mkostemp puts in place of its XXXXXX.
constexpr std::size_t kUniqueChars = 6;

// The directory (with its slash, or empty) and the start of every temporary name of finalPath.
// The temporary name must fit where the final name fits: a long name is cut (at a character) to
// leave room for the two points and the characters that make it unique.
void TemporaryPrefix(const std::string& finalPath, std::string& dir, std::string& prefix) {
    std::size_t slash = finalPath.rfind('/');
    dir = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    Utf8Cut(base, NAME_MAX - 2 - kUniqueChars);
    prefix = "." + base + ".";
}

bool IsUniqueChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

int RemoveLeftPendingFiles(const std::string& finalPath) {
    std::string dir, prefix;
    TemporaryPrefix(finalPath, dir, prefix);
    DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
    if (listing == nullptr) {
        return -1;
    }
    int removed = 0;
    while (const dirent* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + kUniqueChars || name.substr(0, prefix.size()) != prefix)
            continue;
        bool unique = true;
        for (char c : name.substr(prefix.size()))
            unique = unique && IsUniqueChar(c);
        // Only regular files: a directory or a link of that form is no temporary of ours.
        struct stat st {};
        if (!unique || fstatat(dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        if (unlinkat(dirfd(listing), entry->d_name, 0) == 0)
            ++removed;
    }
    closedir(listing);
    return removed;
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
    }
}

int PendingFile::Open(const std::string& finalPath) {
    if (fd_ >= 0 || finalPath.empty()) {
        return EINVAL;
    }
    final_ = finalPath;
    std::string dir, prefix;
    TemporaryPrefix(finalPath, dir, prefix);
    std::string pattern = dir + prefix + std::string(kUniqueChars, 'X');
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        return error_;
    }
    // Record files are ordinary user files: the umask decides, as for any created file.
    fchmod(fd, 0666 & ~ProcessUmask());
    fd_ = fd;
    temp_ = name.data();
    return 0;
}

int PendingFile::Write(const void* data, std::size_t size) {
    if (fd_ < 0) {
        return error_ != 0 ? error_ : EBADF;
    }
    if (error_ == 0 && !WriteAll(fd_, data, size)) {
        error_ = errno;
    }
    return error_;
}

int PendingFile::CopyFrom(int fd) {
    if (fd_ < 0) {
        return error_ != 0 ? error_ : EBADF;
    }
    // In the kernel where it can (a copy on the same file system may share the blocks), else
    // through a buffer.
    bool kernel = true;
    std::vector<char> chunk;
    while (error_ == 0) {
        if (kernel) {
            const ssize_t n = copy_file_range(fd, nullptr, fd_, nullptr, 1 << 30, 0);
            if (n > 0) {
                continue;
            }
            if (n == 0) {
                break;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
                error_ = errno;
                break;
            }
            kernel = false;
            chunk.resize(64 * 1024);
        }
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error_ = errno;
        } else if (n == 0) {
            break;
        } else if (!WriteAll(fd_, chunk.data(), static_cast<std::size_t>(n))) {
            error_ = errno;
        }
    }
    return error_;
}

bool PendingFile::Linked() const {
    struct stat st {};
    return fd_ >= 0 && fstat(fd_, &st) == 0 && st.st_nlink > 0;
}

int PendingFile::Commit(bool replace) {
    return CommitAs(final_, replace);
}

int PendingFile::CommitAs(const std::string& path, bool replace) {
    if (fd_ < 0) {
        return error_ != 0 ? error_ : EBADF;
    }
    if (error_ == 0 && fsync(fd_) != 0) {
        error_ = errno;
    }
    if (error_ == 0 && !Linked()) {
        error_ = ENOENT;
    }
    if (close(fd_) != 0 && error_ == 0) {
        error_ = errno;
    }
    fd_ = -1;
    if (error_ != 0) {
        return error_;
    }
    int result = 0;
    if (replace) {
        result = rename(temp_.c_str(), path.c_str()) == 0 ? 0 : errno;
    } else {
        result = MoveNoReplace(temp_, path);
    }
    if (result == 0) {
        temp_.clear();
    }
    return result;
}

int WriteFileAtomically(const std::string& path, const void* data, std::size_t size, bool replace) {
    PendingFile file;
    int error = file.Open(path);
    if (error == 0) {
        error = file.Write(data, size);
    }
    if (error == 0) {
        error = file.Commit(replace);
    }
    return error;
}
