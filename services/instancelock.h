// Single instance: an advisory lock on a file named after the program's semaphore. The kernel
// drops the lock when the process ends, however it ends, so a crash never blocks the next start.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kInstanceSemaphore = "\\SEM32\\QUILLET\\NOW_RUNNING";
inline constexpr std::uint32_t ERROR_DUPLICATE_NAME = 285;

class InstanceLock {
  public:
    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock() { Close(); }

    // 0 when this process now holds the lock; ERROR_DUPLICATE_NAME when another one does; any
    // other value is an errno of opening or locking the file.
    std::uint32_t Create(const char* semaphoreName);
    void Close();
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// $XDG_RUNTIME_DIR (else /tmp), then the semaphore name with its separators turned into '-'.
std::string InstanceLockPath(const char* semaphoreName);
