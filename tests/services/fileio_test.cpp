/*
 * Pushes data through WriteAll, WriteAllAt and ReadAllAt on real descriptors and compares what
 * arrives, byte for byte, with what was sent. The pipe test runs three threads: the test thread
 * writes, one drains slowly and one keeps signalling the writer. The other tests use a device that
 * refuses writes, a scratch file with known digits and a very deep folder. Where a call must fail,
 * errno is cleared first, so the value checked afterwards comes from that call.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "services/fileio.h"
#include "tests/support/scratch.h"

namespace {

// An empty handler is enough: it makes a blocked write return early, whereas the default action of
// SIGUSR1 would end the process.
extern "C" void IgnoreSignal(int) {}

std::string Pattern(std::size_t size) {
    std::string data(size, '\0');
    // The i / 251 term shifts the sequence, so it does not simply repeat every 256 bytes: index 0
    // gives 0, but index 256 gives 1793 & 0xFF = 1. A lost or doubled block therefore shows in the
    // comparison.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return data;
}

// A pipe far smaller than the data, a slow reader and a stream of signals without SA_RESTART:
// the writes come back short and interrupted, and every byte must still arrive once, in order.
TEST(WriteAll, SurvivesShortAndInterruptedWrites) {
    struct sigaction action {};
    action.sa_handler = IgnoreSignal;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART the kernel does not resume an interrupted write by itself, so WriteAll
    // has to carry on.
    action.sa_flags = 0;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string data = Pattern(1 << 20);
    std::string received;
    std::thread reader([&] {
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            received.append(chunk, static_cast<std::size_t>(n));
            // The pause lets the pipe fill up, so the writer blocks and the signals find it inside
            // a write.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::atomic<bool> done{false};
    // Taken on the test thread, because pthread_self() inside the lambda would name the
    // interrupter.
    pthread_t writer = pthread_self();
    std::thread interrupter([&] {
        while (!done.load()) {
            pthread_kill(writer, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });

    bool written = WriteAll(fds[1], data.data(), data.size());
    done = true;
    // Signals must have stopped before the old SIGUSR1 action is restored below, or a late one
    // could end the test program.
    interrupter.join();
    ::close(fds[1]);
    // The reader leaves its loop only at end of file, which comes once the write end is closed;
    // joining before that close would hang.
    reader.join();
    ::close(fds[0]);
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_TRUE(written);
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
}

TEST(WriteAll, FullDiskIsAFailureWithItsErrno) {
    FileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.valid());
    errno = 0;
    EXPECT_FALSE(WriteAll(full.get(), "abc", 3));
    EXPECT_EQ(errno, ENOSPC);
}

TEST(PositionedTransfers, WriteAndReadAtOffsetsLeaveThePositionAlone) {
    testfiles::ScratchDir dir("fileio");
    const std::string path = (dir.path() / "data").string();
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.valid());
    ASSERT_TRUE(WriteAll(fd.get(), "0123456789", 10));
    ASSERT_TRUE(WriteAllAt(fd.get(), "ab", 2, 3));
    // Still 10, where the sequential write ended; the write at offset 3 did not move it.
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 10);

    char back[4] = {};
    // The file now holds "012ab56789", so four bytes from offset 2 are "2ab5".
    ASSERT_TRUE(ReadAllAt(fd.get(), back, 4, 2));
    EXPECT_EQ(std::string(back, 4), "2ab5");
    // Past the end the read cannot be whole.
    errno = 0;
    // Only "89" lies beyond offset 8, two of the four bytes asked for.
    EXPECT_FALSE(ReadAllAt(fd.get(), back, 4, 8));
    EXPECT_EQ(errno, ENODATA);
    EXPECT_EQ(testfiles::ReadFile(path), "012ab56789");
}

// A directory deeper than the 260-byte path buffers still has its whole name.
TEST(CurrentDirectory, IsTheWholePathHoweverLong) {
    testfiles::ScratchDir dir;
    ASSERT_TRUE(dir.Enter("fileio"));
    std::filesystem::path deep = std::filesystem::current_path();
    // Six names of 60 characters plus their separators add 366 characters, while each name stays
    // within the usual 255-byte limit for one component.
    for (int i = 0; i < 6; ++i)
        deep /= std::string(60, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    EXPECT_GT(deep.string().size(), 300u);
    EXPECT_EQ(CurrentDirectory(), deep.string());
}

}  // namespace
