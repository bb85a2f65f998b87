/*
 * Runs a lighttpd whose CGI script answers from files that the test writes. The constructor lays
 * out the folders and the script, so replies can be stored before or after Start; Url is useful
 * only after Start has filled in the port. Reply and CoverReply both go through RawReply, which
 * keeps one file per disc id or release.
 */
#include "ws_server.h"

#include <cstdlib>
#include <filesystem>

#ifndef QUILLET_MB_TEST_DIR
#error "QUILLET_MB_TEST_DIR must name the folder of the test scripts"
#endif

namespace testpeers {

namespace fs = std::filesystem;

WebServiceServer::WebServiceServer() {
    fs::create_directories(dir_.path() / "htdocs" / "replies");
    fs::copy_file(fs::path(QUILLET_MB_TEST_DIR) / "ws_cgi.py", dir_.path() / "htdocs" / "ws.cgi",
                  fs::copy_options::overwrite_existing);
}

bool WebServiceServer::Start() {
    // The first rule turns /ws/2/discid/abc?fmt=json into /ws.cgi?discid=abc&fmt=json, the second
    // /release/r1/front-500 into /ws.cgi?cover=r1.
    return StartLighttpd(dir_.path(),
                         "url.rewrite-once = (\"^/ws/2/discid/([^?]*)(?:\\?(.*))?$\" => "
                         "\"/ws.cgi?discid=$1&$2\", "
                         "\"^/release/([^/?]*)/front-500$\" => \"/ws.cgi?cover=$1\")\n",
                         process_, &port_);
}

std::string WebServiceServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void WebServiceServer::Reply(const std::string& discId, const std::string& json) {
    // size() counts bytes, which is what Content-Length needs for titles in UTF-8.
    RawReply(discId,
             "Content-Type: application/json\r\nContent-Length: " + std::to_string(json.size()),
             json);
}

void WebServiceServer::RawReply(const std::string& discId, const std::string& headers,
                                const std::string& body) {
    // Renamed into place, so a request never reads half of it.
    const fs::path dir = dir_.path() / "htdocs" / "replies";
    WriteFile(dir / (discId + ".new"), headers + "\r\n\r\n" + body);
    fs::rename(dir / (discId + ".new"), dir / discId);
}

void WebServiceServer::CoverReply(const std::string& releaseId, const std::string& headers,
                                  const std::string& body) {
    // The prefix keeps covers apart from disc replies in the shared folder.
    RawReply("cover-" + releaseId, headers, body);
}

void WebServiceServer::StaticFile(const std::string& path, const std::string& bytes) {
    const fs::path file = dir_.path() / "htdocs" / path;
    fs::create_directories(file.parent_path());
    WriteFile(file, bytes);
}

std::vector<std::string> WebServiceServer::Requests() const {
    return ReadLines(dir_.path() / "htdocs" / "requests.log");
}

void ClearProxyEnvironment() {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(name);
    }
}

std::string WebServiceServer::Log() const {
    return ReadFile(dir_.path() / "server.log") + ReadFile(dir_.path() / "error.log");
}

}  // namespace testpeers
