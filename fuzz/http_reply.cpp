// The HTTP client on untrusted bytes: whatever a web server or proxy answers to two GET requests
// on one kept-alive connection, read as status line, headers and a body of lines.
#include <cstring>

#include "cddb/http.h"
#include "fuzz/fuzz_input.h"

namespace {

// Reads one response's body line by line; the bytes it delivered.
std::size_t ReadBody(HttpConn* conn) {
    char line[kHttpLineMax + 1];
    std::size_t delivered = 0;
    for (;;) {
        std::int32_t length = 0;
        if (HttpReadLine(conn, line, sizeof line, &length) == nullptr) {
            break;
        }
        if (length < 0 || length >= static_cast<std::int32_t>(sizeof line) ||
            line[length] != '\0') {
            fuzzsupport::Fault("a body line does not fit its buffer or lacks its terminator");
        }
        if (length == 0) {
            break;  // the end of the body
        }
        delivered += static_cast<std::size_t>(length);
    }
    return delivered;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::SilenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > fuzzsupport::kMaxSocketInput) {
        return 0;
    }
    fuzzsupport::InputSocket input(data, size);
    HttpConn conn;
    conn.connection.socket = input.Release();
    conn.connection.connected = 1;
    conn.host = "cddb.test";
    conn.port = 80;
    // A reconnect goes to port 0, which is refused before any network is touched.
    conn.peerHost = "127.0.0.1";
    conn.peerPort = 0;
    std::size_t delivered = 0;
    for (int request = 0; request < 2; ++request) {
        std::int32_t status = HttpGet(&conn, kHttpKeepAlive, "/~cddb/cddb.cgi?cmd=fuzz");
        if (status < 0) {
            break;
        }
        if (conn.bodyRemaining < -1) {
            fuzzsupport::Fault("a response left a negative body length");
        }
        delivered += ReadBody(&conn);
        if (delivered > size) {
            fuzzsupport::Fault("the body reader delivered more bytes than arrived");
        }
    }
    return 0;
}
