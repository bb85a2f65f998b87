/*
 * Builds a file under a hidden temporary name in the target's directory and moves it to its final
 * name once the data is on the disk. The calls run Open, Write as often as needed, then Commit;
 * the first error is kept in error_ and makes the later steps fail too. The destructor cleans up
 * whatever was not committed, so callers can simply return on failure.
 */
#include "cddb/filestore.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The process's umask, read without changing it (umask() would change it for every thread for a
// moment). Linux reports it in /proc/self/status; 022 where it does not.
mode_t ProcessUmask() {
    mode_t mask = 022;
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[128];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            unsigned value = 0;
            // The blank in the format also matches the tab after the colon, and %o reads the mask
            // as octal.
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
    // link fails with EEXIST when the target is there, so it never overwrites. For a moment both
    // names refer to the same complete file, then the temporary one goes.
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

}  // namespace

PendingFile::~PendingFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
    // temp_ is emptied only by a successful Commit, so a file refused with EEXIST is removed here
    // as well.
    if (!temp_.empty()) {
        unlink(temp_.c_str());
    }
}

int PendingFile::Open(const std::string& finalPath) {
    if (fd_ >= 0 || finalPath.empty()) {
        return EINVAL;
    }
    final_ = finalPath;
    std::size_t slash = finalPath.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    // "/c/ab" gives "/c/.ab.XXXXXX". Staying in the same directory keeps the file on one file
    // system, which rename and link require. A path without a slash uses the current directory.
    std::string pattern = dir + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp writes the chosen name into its argument, hence the writable copy, and creates the
    // file with mode 0600. The fchmod below widens that: with a umask of 022 the file gets 0644.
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
    const char* p = static_cast<const char*>(data);
    while (size > 0 && error_ == 0) {
        ssize_t n = write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = errno;
            break;
        }
        // write may take only part of the data, so the loop goes on from the first byte not yet
        // written.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return error_;
}

int PendingFile::Commit(bool replace) {
    if (fd_ < 0) {
        return error_ != 0 ? error_ : EBADF;
    }
    // The data must be on the disk before the name appears; otherwise a crash could leave the
    // final name on an incomplete file.
    if (error_ == 0 && fsync(fd_) != 0) {
        error_ = errno;
    }
    if (close(fd_) != 0 && error_ == 0) {
        error_ = errno;
    }
    // The descriptor is gone even when close failed, so the destructor must not close it again. A
    // second Commit therefore ends in an error.
    fd_ = -1;
    if (error_ != 0) {
        return error_;
    }
    int result = 0;
    if (replace) {
        result = rename(temp_.c_str(), final_.c_str()) == 0 ? 0 : errno;
    } else {
        result = MoveNoReplace(temp_, final_);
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
