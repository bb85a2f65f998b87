// The MusicBrainz web service and the Cover Art Archive for the tests: Debian's lighttpd on
// 127.0.0.1 running ws_cgi.py for /ws/2/discid/ and /release/ID/front-500, with the replies a
// test puts in place, in a temporary directory of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "servers.h"

namespace testpeers {

class WebServiceServer {
  public:
    WebServiceServer();
    ~WebServiceServer() { Stop(); }
    bool Start();
    void Stop() { process_.Stop(); }
    // "http://127.0.0.1:<port>"
    std::string Url() const;
    // The answer to a lookup of discId: a 200 with the JSON body and its length.
    void Reply(const std::string& discId, const std::string& json);
    // Any answer: the CGI header lines ("Status: 503 Service Unavailable\r\nRetry-After: 7"),
    // then the body as it is.
    void RawReply(const std::string& discId, const std::string& headers, const std::string& body);
    // The answer to GET /release/ID/front-500 (the Cover Art Archive's front image), as
    // RawReply: "Content-Type: image/jpeg" and the bytes, or "Status: 307 Temporary
    // Redirect\r\nLocation: /images/x.jpg" to a StaticFile. Without one it is a 404.
    void CoverReply(const std::string& releaseId, const std::string& headers,
                    const std::string& body);
    // A file lighttpd serves as it is, at "/" + path.
    void StaticFile(const std::string& path, const std::string& bytes);
    // One "URI<TAB>User-Agent<TAB>Accept" line per request received.
    std::vector<std::string> Requests() const;
    std::string Log() const;

  private:
    TempDir dir_;
    ChildProcess process_;
    std::uint16_t port_ = 0;
};

// libcurl takes a proxy from the environment; the tests' requests go straight to 127.0.0.1.
void ClearProxyEnvironment();

}  // namespace testpeers
