// The scriptable cddbp server (cddbp_server.py) as a child process owned by one test, on
// 127.0.0.1 with a port it picks itself, and helpers to write its scenarios.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "servers.h"

namespace testpeers {

class CddbpServer {
  public:
    // scenario: the JSON object the server replays (see cddbp_server.py).
    explicit CddbpServer(std::string scenario);
    // False when the server did not come up (its output is in Log()).
    bool Start();
    void Stop() { process_.Stop(); }
    std::uint16_t port() const { return port_; }
    // Every command line the server has received, without its line ending.
    std::vector<std::string> Commands() const;
    std::string Log() const;
    const std::filesystem::path& dir() const { return dir_.path(); }

  private:
    TempDir dir_;
    ChildProcess process_;
    std::string scenario_;
    std::uint16_t port_ = 0;
};

// A JSON string literal for text; bytes above 127 and control bytes (NUL included) become
// \u00XX escapes, which the server sends as those single bytes.
std::string JsonText(const std::string& text);

}  // namespace testpeers
