#include "servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#ifndef QUILLET_CDDB_TEST_DIR
#error "QUILLET_CDDB_TEST_DIR must name the folder of the test scripts"
#endif

namespace testpeers {

namespace fs = std::filesystem;

namespace {

constexpr int kStartAttempts = 5;
constexpr int kStartWaitMs = 5000;

// Looks in the fixed system folders first, because an ordinary user's PATH often lacks the sbin
// folders where servers are installed. PATH is searched next, skipping empty entries. An empty
// result means that no executable was found, and callers test for that.
std::string FindProgram(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        fs::path p = fs::path(dir) / name;
        if (access(p.c_str(), X_OK) == 0) {
            return p.string();
        }
    }
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        fs::path p = fs::path(dir) / name;
        if (!dir.empty() && access(p.c_str(), X_OK) == 0) {
            return p.string();
        }
    }
    return std::string();
}

bool CanConnect(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// Polls every 20 ms for up to kStartWaitMs, so about 250 probes at most. Checking the child first
// ends the wait at once when it has exited, for instance because its port was taken, and the
// caller can go on to its next attempt.
bool WaitForPort(ChildProcess& process, std::uint16_t port) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!process.Running()) {
            return false;
        }
        if (CanConnect(port)) {
            return true;
        }
        usleep(20 * 1000);
    }
    return false;
}

// Sends all bytes unless the stop descriptor fires or the client goes.
bool SendAll(int fd, int stopFd, const char* data, std::size_t length) {
    std::size_t sent = 0;
    while (sent < length) {
        // Waiting on both descriptors lets Stop interrupt a send to a client that has ceased
        // reading. A wait on the socket alone could block for ever and hang the join.
        pollfd p[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (p[1].revents != 0) {
            return false;
        }
        // MSG_NOSIGNAL turns a vanished client into an EPIPE error instead of a SIGPIPE that would
        // kill the test process. MSG_DONTWAIT keeps the call from blocking when the buffer has
        // less room than the data needs; the bytes left over go round the loop again.
        ssize_t n = send(fd, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Writes a config into dir and starts lighttpd on a port that it returns through port. extraConf
// is appended last, as raw config lines. When a program is missing, the reason goes to server.log,
// where CgiWebServer::Log picks it up.
bool StartLighttpd(const fs::path& dir, const std::string& extraConf, ChildProcess& process,
                   std::uint16_t* port) {
    std::string lighttpd = FindProgram("lighttpd");
    std::string python = FindProgram("python3");
    if (lighttpd.empty() || python.empty()) {
        WriteFile(dir / "server.log", "lighttpd or python3 not found\n");
        return false;
    }
    // FreeTcpPort gives the port back before lighttpd binds it, so another process can take it in
    // between. Each attempt therefore picks a new port and rewrites the config.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        *port = FreeTcpPort();
        std::ostringstream conf;
        conf << "server.document-root = \"" << (dir / "htdocs").string() << "\"\n"
             << "server.bind = \"127.0.0.1\"\n"
             << "server.port = " << *port << "\n"
             << "server.modules = (\"mod_cgi\", \"mod_rewrite\")\n"
             << "server.errorlog = \"" << (dir / "error.log").string() << "\"\n"
             << "server.pid-file = \"" << (dir / "lighttpd.pid").string() << "\"\n"
             << "server.upload-dirs = (\"" << dir.string()
             << "\")\n"
             // Stream CGI output as it comes, so a body of unknown length goes out chunked.
             << "server.stream-response-body = 2\n"
             << "cgi.assign = (\".cgi\" => \"" << python << "\")\n"
             << extraConf;
        fs::path confPath = dir / "lighttpd.conf";
        WriteFile(confPath, conf.str());
        // With -D lighttpd stays in the foreground, so the child being watched and stopped is the
        // server itself and not a parent that exits after forking.
        if (process.Start({lighttpd, "-D", "-f", confPath.string()}, dir / "server.log") &&
            WaitForPort(process, *port)) {
            return true;
        }
        process.Stop();
    }
    return false;
}

// Binds with port 0, which makes the kernel choose an unused port, and reads the choice back with
// getsockname. The socket is closed before returning, so the port is not reserved for the caller.
// Returns 0 on failure.
std::uint16_t FreeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    std::uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

// Creates missing parent folders first, which is how AddRecord can name a category that has no
// folder yet.
void WriteFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    testfiles::WriteFile(path, bytes);
}

// ---- lighttpd with the CDDB script ----

CgiWebServer::CgiWebServer() {
    fs::create_directories(dir_.path() / "records");
    fs::create_directories(dir_.path() / "htdocs" / "~cddb");
    fs::copy_file(fs::path(QUILLET_CDDB_TEST_DIR) / "cddb_cgi.py",
                  dir_.path() / "htdocs" / "~cddb" / "cddb.cgi",
                  fs::copy_options::overwrite_existing);
    // Writes the config with just the records folder, so the file is in place before the server
    // takes its first request.
    SetBehaviour("");
}

CgiWebServer::~CgiWebServer() {
    Stop();
}

bool CgiWebServer::Start() {
    return StartLighttpd(dir_.path(), "", process_, &port_);
}

void CgiWebServer::Stop() {
    process_.Stop();
}

std::string CgiWebServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/~cddb/cddb.cgi";
}

fs::path CgiWebServer::RecordsDir() const {
    return dir_.path() / "records";
}

void CgiWebServer::AddRecord(const std::string& category, const std::string& discid,
                             const std::string& text) {
    WriteFile(RecordsDir() / category / discid, text);
}

// The path is taken relative to htdocs. It must not start with a slash, since joining an absolute
// path would discard the htdocs prefix.
void CgiWebServer::AddFile(const std::string& path, const std::string& bytes) {
    WriteFile(dir_.path() / "htdocs" / path, bytes);
}

// Replaces the whole config instead of adding to it, so settings from an earlier call are gone
// unless passed again. The records line is always put first. A last line without a newline gets
// one: "a=1" is stored as "a=1\n", while an empty argument adds nothing.
void CgiWebServer::SetBehaviour(const std::string& lines) {
    // Written beside the script and renamed into place, so a request never reads half of it.
    fs::path dir = dir_.path() / "htdocs" / "~cddb";
    std::string text = "records=" + RecordsDir().string() + "\n" + lines;
    if (!text.empty() && text.back() != '\n') {
        text += "\n";
    }
    WriteFile(dir / "cddb-cgi.conf.new", text);
    fs::rename(dir / "cddb-cgi.conf.new", dir / "cddb-cgi.conf");
}

// Splits at newlines without keeping them, so "a\nb\n" gives two entries and empty content gives
// none.
std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> out;
    std::stringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> CgiWebServer::Requests() const {
    return ReadLines(dir_.path() / "htdocs" / "~cddb" / "requests.log");
}

std::string CgiWebServer::Log() const {
    return ReadFile(dir_.path() / "server.log") + ReadFile(dir_.path() / "error.log");
}

// ---- tinyproxy ----

TestProxy::TestProxy() = default;

TestProxy::~TestProxy() {
    Stop();
}

bool TestProxy::Start() {
    std::string tinyproxy = FindProgram("tinyproxy");
    if (tinyproxy.empty()) {
        WriteFile(dir_.path() / "server.log", "tinyproxy not found\n");
        return false;
    }
    // Same scheme as in StartLighttpd: a new port and config for each attempt, as the port may be
    // lost before tinyproxy binds it.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        port_ = FreeTcpPort();
        std::ostringstream conf;
        conf << "Port " << port_ << "\n"
             << "Listen 127.0.0.1\n"
             << "Timeout 30\n"
             << "Allow 127.0.0.1\n"
             << "MaxClients 20\n"
             << "DisableViaHeader Yes\n"
             << "LogLevel Info\n"
             << "LogFile \"" << (dir_.path() / "tinyproxy.log").string() << "\"\n";
        fs::path confPath = dir_.path() / "tinyproxy.conf";
        WriteFile(confPath, conf.str());
        // The -d option keeps tinyproxy in the foreground, so process_ refers to the running
        // proxy.
        if (process_.Start({tinyproxy, "-d", "-c", confPath.string()},
                           dir_.path() / "server.log") &&
            WaitForPort(process_, port_)) {
            return true;
        }
        process_.Stop();
    }
    return false;
}

void TestProxy::Stop() {
    process_.Stop();
}

std::string TestProxy::Url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string TestProxy::Log() const {
    return ReadFile(dir_.path() / "server.log") + ReadFile(dir_.path() / "tinyproxy.log");
}

// ---- replay server ----

ReplayStep Send(std::string bytes) {
    return {ReplayStep::kSend, std::move(bytes), 0};
}
ReplayStep ReadLine() {
    return {ReplayStep::kReadLine, std::string(), 0};
}
ReplayStep ReadRequest() {
    return {ReplayStep::kReadRequest, std::string(), 0};
}
// The count field of a step depends on its kind: milliseconds here, the number of repetitions in
// Repeat.
ReplayStep Pause(int milliseconds) {
    return {ReplayStep::kPause, std::string(), milliseconds};
}
// Zero times means no limit: the bytes are sent until the client goes or the server is stopped.
ReplayStep Repeat(std::string bytes, int times) {
    return {ReplayStep::kRepeat, std::move(bytes), times};
}
ReplayStep Hang() {
    return {ReplayStep::kHang, std::string(), 0};
}
ReplayStep CloseConnection() {
    return {ReplayStep::kClose, std::string(), 0};
}

ReplayServer::ReplayServer(std::vector<ReplayStep> script) : script_(std::move(script)) {}

ReplayServer::~ReplayServer() {
    Stop();
}

// Both descriptors and the port are set before the thread starts, because Run uses the descriptors
// at once. On failure they stay open until Stop, which the destructor also calls.
bool ReplayServer::Start() {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (listenFd_ < 0 || stopFd_ < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, 8) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return false;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
    return true;
}

// May be called repeatedly: a joined thread is no longer joinable, and closed descriptors are set
// to -1.
void ReplayServer::Stop() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        // Nothing reads the eventfd, so after this write it stays readable. Every later poll on it
        // returns immediately, and the thread falls out of nested waits one after another.
        ssize_t ignored = write(stopFd_, &one, sizeof one);
        (void)ignored;
        // The join comes before the closes, so the thread can't poll or accept on a descriptor
        // number that has been closed and reused.
        thread_.join();
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    }
    if (stopFd_ >= 0) {
        close(stopFd_);
        stopFd_ = -1;
    }
}

std::vector<std::string> ReplayServer::ReceivedLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

// True when fd has data (or end of stream); false when the server is stopping or time ran out.
bool ReplayServer::WaitReadable(int fd, int timeoutMs) {
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        int rc = poll(p, 2, timeoutMs);
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        if (rc <= 0 || p[1].revents != 0) {
            return false;
        }
        return p[0].revents != 0;
    }
}

// Serves one client at a time, and each connection replays the script from its first step. Further
// clients wait in the listen backlog.
void ReplayServer::Run() {
    for (;;) {
        if (!WaitReadable(listenFd_, -1)) {
            return;
        }
        int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        connections_.fetch_add(1);
        // False comes only from a kClose step, which asks for a close without the half-close and
        // draining below.
        if (!Serve(client)) {
            close(client);
            continue;
        }
        // Half-close, then take what the client still sends, so that closing does not reset
        // the connection before the client has read our last bytes.
        shutdown(client, SHUT_WR);
        char sink[512];
        // Ends when the client closes, stays silent for a second, or the server is stopping.
        while (WaitReadable(client, 1000) && recv(client, sink, sizeof sink, 0) > 0) {
        }
        close(client);
    }
}

// One line without its CR LF, recorded in ReceivedLines. False when the client or the server
// went first.
bool ReplayServer::ReadOneLine(int client, std::string* line) {
    line->clear();
    for (;;) {
        if (!WaitReadable(client, -1)) {
            return false;
        }
        // Reading single bytes leaves whatever follows the newline in the socket for the next
        // step, such as a request body or a second command.
        char c;
        if (recv(client, &c, 1, 0) != 1) {
            return false;
        }
        if (c == '\n') {
            break;
        }
        line->push_back(c);
    }
    if (!line->empty() && line->back() == '\r') {
        line->pop_back();
    }
    // The lock is taken only for the append. Holding it during the waits above would block
    // ReceivedLines for as long as the client stays silent.
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(*line);
    return true;
}

// Runs the steps in order. True means that the script ended, the client went or the server is
// stopping, and Run then closes gently; false asks for an immediate close.
bool ReplayServer::Serve(int client) {
    for (const ReplayStep& step : script_) {
        switch (step.kind) {
            case ReplayStep::kSend:
                if (!SendAll(client, stopFd_, step.bytes.data(), step.bytes.size())) {
                    return true;
                }
                break;
            case ReplayStep::kReadLine: {
                std::string line;
                if (!ReadOneLine(client, &line)) {
                    return true;
                }
                break;
            }
            // Reads up to and including the blank line that ends the headers. "GET /
            // HTTP/1.0\r\n\r\n" records two lines, the request line and an empty one. A body is
            // left unread.
            case ReplayStep::kReadRequest: {
                std::string line;
                do {
                    if (!ReadOneLine(client, &line)) {
                        return true;
                    }
                } while (!line.empty());
                break;
            }
            case ReplayStep::kPause: {
                pollfd p{stopFd_, POLLIN, 0};
                // Polling the stop descriptor serves as a sleep that Stop can cut short. Zero
                // means that the full time passed; any other result ends the script.
                if (poll(&p, 1, step.count) != 0) {
                    return true;
                }
                break;
            }
            case ReplayStep::kRepeat:
                for (int i = 0; step.count == 0 || i < step.count; ++i) {
                    if (!SendAll(client, stopFd_, step.bytes.data(), step.bytes.size())) {
                        return true;
                    }
                }
                break;
            // Never answers, but keeps reading and discarding so that it notices when the client
            // disconnects. These bytes do not appear in ReceivedLines.
            case ReplayStep::kHang:
                for (;;) {
                    if (!WaitReadable(client, -1)) {
                        return true;
                    }
                    char sink[512];
                    if (recv(client, sink, sizeof sink, 0) <= 0) {
                        return true;
                    }
                }
            case ReplayStep::kClose:
                return false;
        }
    }
    return true;
}

}  // namespace testpeers
