// Test peers for the CDDB client and the AccurateRip lookup, all on 127.0.0.1 with ports chosen
// free at run time, each in its own temporary directory, started and stopped by the test that owns
// the object:
//  - CgiWebServer: Debian's lighttpd with mod_cgi serving cddb_cgi.py as /~cddb/cddb.cgi over
//    a directory of xmcd records, and any other file as it is;
//  - TestProxy: Debian's tinyproxy as an HTTP proxy;
//  - ReplayServer: a raw TCP server that plays a scripted exchange to each client, for the
//    replies a well-behaved server never sends.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/childprocess.h"
#include "tests/support/scratch.h"

namespace testpeers {

// A fresh directory under $TMPDIR (else /tmp), removed with everything in it.
class TempDir : public testfiles::ScratchDir {
  public:
    TempDir() : ScratchDir("quillet-test") {}
};

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreeTcpPort();

// Writes a file whole (creating its directories).
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
using testfiles::ReadFile;
// The file's lines without their line feeds (none when it cannot be read).
std::vector<std::string> ReadLines(const std::filesystem::path& path);

using testfiles::ChildProcess;

// Starts Debian's lighttpd on 127.0.0.1 (a free port, tried a few times) serving dir/htdocs with
// mod_cgi (".cgi" scripts run by python3) and mod_rewrite; extraConf is added to its
// configuration. Its logs go to dir/server.log and dir/error.log. False when it did not come up.
bool StartLighttpd(const std::filesystem::path& dir, const std::string& extraConf,
                   ChildProcess& process, std::uint16_t* port);

// lighttpd serving the CDDB script. Records live in RecordsDir()/<category>/<discid>.
class CgiWebServer {
  public:
    CgiWebServer();
    ~CgiWebServer();
    // False when lighttpd could not be started (the reason is in Log()).
    bool Start();
    void Stop();
    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>/~cddb/cddb.cgi"
    std::string Url() const;
    std::filesystem::path RecordsDir() const;
    void AddRecord(const std::string& category, const std::string& discid, const std::string& text);
    // A file served as it is at /path (path relative to the document root, without a leading
    // "/"), with its length: "accuraterip/a/9/8/dBAR-....bin".
    void AddFile(const std::string& path, const std::string& bytes);
    // Behaviour of later requests: key=value lines of the script's configuration
    // ("framing=stream", "status=404 Not Found", "inexact=rock 1234abcd,jazz 1234abce",
    // "delay=0.5"); an empty text restores the default.
    void SetBehaviour(const std::string& lines);
    // The request lines the script has seen ("GET /~cddb/cddb.cgi?cmd=..."), one per request.
    std::vector<std::string> Requests() const;
    std::string Log() const;

  private:
    TempDir dir_;
    ChildProcess process_;
    std::uint16_t port_ = 0;
};

// tinyproxy allowing 127.0.0.1.
class TestProxy {
  public:
    TestProxy();
    ~TestProxy();
    bool Start();
    void Stop();
    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string Url() const;
    std::string Log() const;

  private:
    TempDir dir_;
    ChildProcess process_;
    std::uint16_t port_ = 0;
};

// One step of a replayed exchange.
struct ReplayStep {
    enum Kind {
        kSend,         // send bytes
        kReadLine,     // wait for one line from the client (kept in ReceivedLines)
        kReadRequest,  // read lines up to an empty one (an HTTP request head), keeping each
        kPause,        // wait count milliseconds
        kRepeat,       // send bytes count times, or until the client goes when count is 0
        kHang,         // say nothing until the client closes or the server stops
        kClose,        // close the connection (the end of the script closes it too)
    };
    Kind kind = kSend;
    std::string bytes;
    int count = 0;
};

ReplayStep Send(std::string bytes);
ReplayStep ReadLine();
ReplayStep ReadRequest();
ReplayStep Pause(int milliseconds);
ReplayStep Repeat(std::string bytes, int times);
ReplayStep Hang();
ReplayStep CloseConnection();

// Plays its script to each client in turn (a new connection starts the script again).
class ReplayServer {
  public:
    explicit ReplayServer(std::vector<ReplayStep> script);
    ~ReplayServer();
    ReplayServer(const ReplayServer&) = delete;
    ReplayServer& operator=(const ReplayServer&) = delete;
    bool Start();
    void Stop();
    std::uint16_t port() const { return port_; }
    std::vector<std::string> ReceivedLines() const;
    int Connections() const { return connections_.load(); }

  private:
    void Run();
    // False when the script closes the connection at once (no draining of the client).
    bool Serve(int client);
    bool WaitReadable(int fd, int timeoutMs);
    bool ReadOneLine(int client, std::string* line);

    std::vector<ReplayStep> script_;
    int listenFd_ = -1;
    int stopFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::atomic<int> connections_{0};
};

}  // namespace testpeers
