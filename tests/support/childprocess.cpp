/*
 * Starts a program with fork and exec, with its output going to a log file, and later signals,
 * waits for or stops it. A positive pid_ means a child not yet reaped; whichever method reaps it
 * sets pid_ back to -1, so no signal can reach an unrelated process that got the same number.
 */
#include "tests/support/childprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace testfiles {

namespace fs = std::filesystem;

// True means only that the fork worked; a program that cannot be executed shows up later as exit
// status 127.
bool ChildProcess::Start(const std::vector<std::string>& argv, const fs::path& logPath) {
    Stop();
    if (argv.empty() || argv[0].empty()) {
        return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (logFd < 0 || nullFd < 0) {
        if (logFd >= 0) {
            close(logFd);
        }
        if (nullFd >= 0) {
            close(nullFd);
        }
        return false;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec. A test that dies takes its servers along.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the test died before prctl took effect, no death signal would come; a changed parent
        // reveals that.
        if (getppid() != parent) {
            _exit(127);
        }
        dup2(nullFd, 0);
        dup2(logFd, 1);
        dup2(logFd, 2);
        execv(args[0], args.data());
        // _exit skips the exit handlers and buffered output copied from the test process.
        _exit(127);
    }
    close(logFd);
    close(nullFd);
    if (pid < 0) {
        return false;
    }
    pid_ = pid;
    return true;
}

bool ChildProcess::Running() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    pid_t rc = waitpid(pid_, &status, WNOHANG);
    if (rc == pid_) {
        // Reaped here, so the status is kept for a later Wait.
        pid_ = -1;
        status_ = status;
        return false;
    }
    return true;
}

void ChildProcess::Signal(int signal) const {
    if (pid_ > 0) {
        kill(pid_, signal);
    }
}

int ChildProcess::Wait() {
    if (pid_ > 0) {
        int status = 0;
        pid_t got;
        while ((got = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
        status_ = got == pid_ ? status : -1;
        pid_ = -1;
    }
    if (status_ == -1) {
        return -1;
    }
    // Exit status 3 gives 3; an end by SIGTERM (15) gives 143.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

void ChildProcess::Stop() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        usleep(10 * 1000);
    }
    // After 200 polls of 10 ms, about two seconds, the program is killed; SIGKILL cannot be
    // caught, so the wait below may block.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace testfiles
