// What a test needs to see how a file is replaced, and to make its replacement fail as the
// superuser too: the renames onto a name counted by inotify (queued when the rename happens, so
// no waiting is involved), and a file size limit (RLIMIT_FSIZE binds root as well) under which a
// longer file cannot be written, as on a full disk.
#pragma once

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace testfiles {

// Counts the renames onto name in directory dir from its making on.
class RenameCounter {
  public:
    RenameCounter(const std::string& dir, const std::string& name) : name_(name) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Moves from are watched too, though not counted: the kernel merges an event with an
        // identical one right before it, and two renames onto the name would be one.
        if (fd_ >= 0 && ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_FROM | IN_MOVED_TO) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RenameCounter() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RenameCounter(const RenameCounter&) = delete;
    RenameCounter& operator=(const RenameCounter&) = delete;

    bool Watching() const { return fd_ >= 0; }
    // The renames since the last call (-1 when nothing is watched).
    int Take() {
        if (fd_ < 0)
            return -1;
        int count = 0;
        alignas(inotify_event) char events[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, events, sizeof events);
            if (got <= 0)
                return count;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if ((e->mask & IN_MOVED_TO) != 0 && e->len > 0 && name_ == e->name)
                    ++count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

  private:
    int fd_ = -1;
    std::string name_;
};

// While it lives, no file of the process grows past bytes: a write beyond fails with EFBIG (the
// signal that would end the process is ignored meanwhile).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        active_ = ::getrlimit(RLIMIT_FSIZE, &previous_) == 0;
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        active_ = active_ && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        if (active_)
            ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Active() const { return active_; }

  private:
    rlimit previous_{};
    bool active_ = false;
    void (*previousHandler_)(int) = SIG_DFL;
};

}  // namespace testfiles
