// A program a test runs beside itself (a server, a recorder, a tool the test signals), stopped
// with SIGTERM when the object goes; it also dies with the test process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testfiles {

class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // argv[0] is the program's full path. Output and errors of the program go to logPath.
    bool Start(const std::vector<std::string>& argv, const std::filesystem::path& logPath);
    bool Running();
    void Stop();
    // Sends a signal to the running program.
    void Signal(int signal) const;
    // Waits for the end: the exit status, or 128 + the signal that ended it (as a shell says);
    // -1 when nothing was started.
    int Wait();

  private:
    pid_t pid_ = -1;
    int status_ = -1;  // of the program that ended last, as waitpid gave it
};

}  // namespace testfiles
