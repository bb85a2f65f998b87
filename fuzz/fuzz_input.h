// What every fuzz target shares: the libFuzzer entry points, and a way to hand the input to a
// reader that takes a socket.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzzsupport {

// Largest input a socket target takes: all of it must fit the socket's buffer at once, since
// the reader runs on the same thread as the writer.
inline constexpr std::size_t kMaxSocketInput = 64 * 1024;

// A connected stream pair whose reading end has the input waiting and then the peer's end of
// stream. The writing end stays open (the reader may send requests to it) until the pair goes.
class InputSocket {
  public:
    InputSocket(const std::uint8_t* data, std::size_t size) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
            std::perror("socketpair");
            std::abort();
        }
        int room = static_cast<int>(kMaxSocketInput * 4);
        setsockopt(fds_[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = write(fds_[1], data + done, size - done);
            if (n <= 0) {
                std::perror("write to the input socket");
                std::abort();
            }
            done += static_cast<std::size_t>(n);
        }
        shutdown(fds_[1], SHUT_WR);
    }
    ~InputSocket() {
        if (fds_[0] >= 0)
            close(fds_[0]);
        close(fds_[1]);
    }
    InputSocket(const InputSocket&) = delete;
    InputSocket& operator=(const InputSocket&) = delete;

    // The reading end, handed to a record that closes it.
    int Release() {
        int fd = fds_[0];
        fds_[0] = -1;
        return fd;
    }

  private:
    int fds_[2] = {-1, -1};
};

// The transport copies every byte it receives to standard output; a fuzzer has no use for it.
inline void SilenceStdout() {
    std::fflush(stdout);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
}

// A broken promise of the reader: reported with the input's size and stopped at once, so
// libFuzzer keeps the input (and a replay test fails on it).
[[noreturn]] inline void Fault(const char* what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

}  // namespace fuzzsupport
