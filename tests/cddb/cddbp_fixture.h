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

// A disc identifier as the protocol writes it: eight lower-case hex digits.
std::string Hex8(std::uint32_t id);
// An xmcd record with that disc title and titles "Song 1" to "Song N".
std::string Record(int titles, const std::string& dtitle = "Some Artist / Some Title");
// The rules answering everything up to the query (protocol level 3, then hello).
std::string Handshake();
// The rule answering "cddb read CATEGORY ID" with the record, line by line, and its ".".
std::string ReadRule(const std::string& category, std::uint32_t id, const std::string& record);

}  // namespace testpeers
