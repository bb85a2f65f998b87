/*
 * Drives the HTTP client against scripted peers and a real web server, and checks its return
 * codes, the fields it parsed, the body lines and the status texts it reports. ReplayServer sends
 * exact bytes for rare or malformed responses, while CgiWebServer runs the CDDB script over
 * records. A test opens a connection with HttpOpen, sends with HttpGet and drains the body with
 * ReadBody before it uses the connection again. The fixture's status member gathers the messages,
 * so a test that expects a certain one clears it first or looks at the last.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cddb/http.h"
#include "servers.h"
#include "tests/support/status_capture.h"

using namespace testpeers;

namespace {

// Two tracks. The position of DTITLE matters: after the 210 line and three record lines it is
// lines[4] of a read reply, which RequestsOnOneConnectionWithEitherFraming checks.
constexpr char kRecord[] =
    "# xmcd\n"
    "#\n"
    "DISCID=7b0b5a09\n"
    "DTITLE=Test Artist / Test Title\n"
    "DYEAR=1999\n"
    "DGENRE=Rock\n"
    "TTITLE0=First\n"
    "TTITLE1=Second\n"
    "EXTD=\n"
    "EXTT0=\n"
    "EXTT1=\n"
    "PLAYORDER=\n";

// The timeouts are shared by the whole program, so TearDown puts the defaults back, also for a
// test that has set its own.
class HttpTest : public ::testing::Test {
  protected:
    void SetUp() override { NetSetTimeouts(5000, 5000); }
    void TearDown() override { NetSetTimeouts(kDefaultNetTimeoutMs, kDefaultNetTimeoutMs); }
    testsupport::StatusCapture status;
};

// Lines read before a failure are kept, so a test can check both what arrived and that the body
// broke off.
struct Body {
    std::vector<std::string> lines;
    bool failed = false;  // a read returned none
};

// Reads body lines until the empty text that ends the body, or a failure.
Body ReadBody(HttpConn* conn, int size = 512) {
    Body body;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    // The count bounds the loop, so that a reader which never reports the end cannot hang the
    // test.
    for (int guard = 0; guard < 100000; ++guard) {
        char* line = HttpReadLine(conn, buffer.data(), size);
        if (line == nullptr) {
            body.failed = true;
            break;
        }
        // A blank line of the body still carries its line end and is not empty, so it does not
        // stop the loop.
        if (line[0] == '\0') {
            break;
        }
        // Copies the text, as the next read reuses the buffer.
        body.lines.emplace_back(line);
    }
    return body;
}

// For tests that care about the bytes of a body and not about how they were split into lines.
std::string Joined(const Body& body) {
    std::string all;
    for (const std::string& l : body.lines) {
        all += l;
    }
    return all;
}

std::string ReplayUrl(const ReplayServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + "/~cddb/cddb.cgi";
}

TEST(TrimValueTest, StripsBlanksAndOnePairOfQuotes) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Blanks go first, then one pair of quotes: ""x"" keeps its inner pair, and an opening quote
    // without a partner stays, though a lone quote yields nothing. A carriage return is not a
    // blank, so it stays and shields the blank behind it.
    const Case cases[] = {
        {"  close \t\n", "close"},
        {"\"quoted value\"", "quoted value"},
        {" \"a\" ", "a"},
        {"\"", ""},
        {"\"\"", ""},
        {"\"open", "\"open"},
        {"keep\r", "keep\r"},
        {"\r lead", "\r lead"},
        {"", ""},
        {"\n\t ", ""},
        {"inner  blanks", "inner  blanks"},
        {"\"\"x\"\"", "\"x\""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // TrimValue changes its argument in place, so the literal is copied into a writable
        // buffer.
        std::strcpy(buffer, c.in);
        TrimValue(buffer);
        EXPECT_STREQ(buffer, c.out) << '[' << c.in << ']';
    }
    // A null pointer must be accepted and do nothing.
    TrimValue(nullptr);
}

TEST_F(HttpTest, OpenParsesTheServerUrl) {
    // No request is sent in this test, so the peer has nothing to answer.
    ReplayServer server({Hang()});
    ASSERT_TRUE(server.Start());
    const std::string port = std::to_string(server.port());
    {
        HttpConn conn;
        EXPECT_EQ(
            HttpOpen(&conn, ("http://127.0.0.1:" + port + "/~cddb/cddb.cgi").c_str(), nullptr), 1);
        EXPECT_EQ(conn.host, "127.0.0.1");
        EXPECT_EQ(conn.port, server.port());
        EXPECT_EQ(conn.useProxy, 0);
    }
    {
        // The port is read as far as its digits go; one beyond 65535 is refused, not cut to the
        // low 16 bits (which would reach the server on its own port).
        HttpConn conn;
        status.Clear();
        // For a server on port 40000 this gives 105536. conn.port must hold that number in full,
        // and the x behind it must not disturb the parsing. The empty proxy text counts as no
        // proxy, like nullptr elsewhere.
        const std::string big = std::to_string(server.port() + 65536);
        EXPECT_EQ(HttpOpen(&conn, ("http://localhost:" + big + "x/").c_str(), ""), 0);
        EXPECT_EQ(conn.host, "localhost");
        EXPECT_EQ(conn.port, server.port() + 65536);
        EXPECT_EQ(status.Last(),
                  "Socket Error: Port " + big + " is not a port number (1 to 65535)");
    }
    {
        HttpConn conn;
        // The result is not checked: names under .invalid do not resolve. What counts is the
        // parsed host and the default port 80.
        HttpOpen(&conn, "http://name.invalid/cgi", nullptr);
        EXPECT_EQ(conn.host, "name.invalid");
        EXPECT_EQ(conn.port, 80);
    }
    status.Clear();
    for (const char* url :
         {"http://", "http:///path", "HTTP://host/", "ftp://host/", "", "host", "http://:80/"}) {
        HttpConn conn;
        EXPECT_EQ(HttpOpen(&conn, url, nullptr), 0) << url;
        EXPECT_EQ(status.Last(), std::string("HTTP Error: Invalid URL: ") + url);
        EXPECT_EQ(conn.connection.socket, -1);
    }
    HttpConn conn;
    // The server URL is a good one, so the failure can only come from the proxy URL, which has no
    // host.
    EXPECT_EQ(HttpOpen(&conn, ("http://127.0.0.1:" + port + "/").c_str(), "http://"), 0);
    EXPECT_EQ(status.Last(), "HTTP Error: Invalid Proxy URL: http://");
    EXPECT_EQ(conn.connection.socket, -1);
}

// The real web server: lighttpd runs the CDDB script over a directory of records.
class LighttpdTest : public HttpTest {
  protected:
    void SetUp() override {
        // The base sets the timeouts first; the record is then added before the server starts.
        HttpTest::SetUp();
        web.AddRecord("rock", "7b0b5a09", kRecord);
        ASSERT_TRUE(web.Start()) << web.Log();
    }
    CgiWebServer web;
};

TEST_F(LighttpdTest, RequestsOnOneConnectionWithEitherFraming) {
    HttpConn conn;
    ASSERT_EQ(HttpOpen(&conn, web.Url().c_str(), nullptr), 1);
    const std::string path =
        "/~cddb/cddb.cgi?cmd=cddb+read+rock+7b0b5a09"
        "&hello=user+host+Quillet+2.00&proto=6";
    // Going from length to stream and back on one connection shows that the chunk state of one
    // response does not leak into the next.
    for (const char* framing : {"framing=length", "framing=stream", "framing=length"}) {
        SCOPED_TRACE(framing);
        web.SetBehaviour(framing);
        ASSERT_EQ(HttpGet(&conn, kHttpKeepAlive, path.c_str()), 200);
        EXPECT_EQ(conn.httpMajor, 1);
        EXPECT_EQ(conn.httpMinor, 1);
        EXPECT_EQ(conn.chunked, std::strcmp(framing, "framing=stream") == 0 ? 1 : 0);
        Body body = ReadBody(&conn);
        ASSERT_FALSE(body.failed);
        ASSERT_GE(body.lines.size(), 3u);
        EXPECT_EQ(body.lines.front(),
                  "210 rock 7b0b5a09 CD database entry follows (until terminating `.')\r\n");
        EXPECT_EQ(body.lines[4], "DTITLE=Test Artist / Test Title\r\n");
        EXPECT_EQ(body.lines.back(), ".\r\n");
        // Nothing is left to read, which is what allows the next request on the same connection.
        EXPECT_EQ(conn.bodyRemaining, 0);
    }
    EXPECT_EQ(web.Requests().size(), 3u);
    EXPECT_TRUE(status.Texts().empty()) << status.Last();
}

TEST_F(LighttpdTest, LongRequestLineArrivesWhole) {
    // A 99-track query: some 800 characters before encoding.
    std::string cmd = "cddb+query+ab0d4e63+99";
    // Offsets grow from 150 to 1318936, so the path gets long through realistic numbers and not
    // through padding.
    for (int i = 0; i < 99; ++i) {
        cmd += "+" + std::to_string(150 + i * 13457);
    }
    cmd += "+4000";
    const std::string path =
        "/~cddb/cddb.cgi?cmd=" + cmd + "&hello=some%20user+host.example+Quillet+2.00&proto=6";
    // A short line would pass without proving anything, so the length is asserted before the
    // request is made.
    ASSERT_GT(path.size(), 720u);
    HttpConn conn;
    ASSERT_EQ(HttpOpen(&conn, web.Url().c_str(), nullptr), 1);
    ASSERT_EQ(HttpGet(&conn, kHttpClose, path.c_str()), 200);
    Body body = ReadBody(&conn);
    ASSERT_EQ(body.lines.size(), 1u);
    EXPECT_EQ(body.lines[0], "202 No match for disc ID ab0d4e63.\r\n");
    ASSERT_EQ(web.Requests().size(), 1u);
    // The whole line is compared, so a cut or split anywhere in it shows up.
    EXPECT_EQ(web.Requests()[0], "GET " + path);
}

TEST_F(LighttpdTest, ErrorStatusIsReportedWithItsReason) {
    web.SetBehaviour("status=503 Service Unavailable");
    HttpConn conn;
    ASSERT_EQ(HttpOpen(&conn, web.Url().c_str(), nullptr), 1);
    EXPECT_EQ(HttpGet(&conn, kHttpKeepAlive, "/~cddb/cddb.cgi?cmd=cddb+hello"), 503);
    EXPECT_EQ(status.Last(), "HTTP Error: Service Unavailable");
    // The error body is consumed, so the connection serves the next request.
    ReadBody(&conn);
    // Back to normal answers; the 200 below then proves that no rest of the 503 body was taken for
    // a status line.
    web.SetBehaviour("");
    EXPECT_EQ(HttpGet(&conn, kHttpKeepAlive, "/~cddb/cddb.cgi?cmd=proto+6"), 200);
    Body body = ReadBody(&conn);
    ASSERT_EQ(body.lines.size(), 1u);
    EXPECT_EQ(body.lines[0], "201 OK, CDDB protocol level now: 6\r\n");
}

TEST_F(LighttpdTest, ThroughTheProxy) {
    TestProxy proxy;
    ASSERT_TRUE(proxy.Start()) << proxy.Log();
    HttpConn conn;
    ASSERT_EQ(HttpOpen(&conn, web.Url().c_str(), proxy.Url().c_str()), 1);
    EXPECT_EQ(conn.useProxy, 1);
    // Both framings run through one proxy connection, so the body's end must be found there too.
    for (const char* framing : {"framing=stream", "framing=length"}) {
        SCOPED_TRACE(framing);
        web.SetBehaviour(framing);
        ASSERT_EQ(HttpGet(&conn, kHttpKeepAlive,
                          "/~cddb/cddb.cgi?cmd=cddb+query+7b0b5a09+2+150+20000+600"
                          "&hello=u+h+Quillet+2.00&proto=6"),
                  200)
            << status.Last() << proxy.Log();
        Body body = ReadBody(&conn);
        ASSERT_FALSE(body.failed);
        ASSERT_EQ(body.lines.size(), 1u);
        EXPECT_EQ(body.lines[0], "200 rock 7b0b5a09 Test Artist / Test Title\r\n");
    }
}

TEST_F(HttpTest, ProxyRequestCarriesTheAbsoluteUri) {
    // The scripted peer plays the proxy. The host cddb.example need not resolve, because only the
    // proxy is contacted.
    ReplayServer proxy({ReadRequest(), Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nok\r\n")});
    ASSERT_TRUE(proxy.Start());
    HttpConn conn;
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
    ASSERT_EQ(HttpOpen(&conn, "http://cddb.example/~cddb/cddb.cgi", proxyUrl.c_str()), 1);
    ASSERT_EQ(HttpGet(&conn, kHttpClose, "/~cddb/cddb.cgi?cmd=x"), 200);
    EXPECT_EQ(Joined(ReadBody(&conn)), "ok\r\n");
    // The absolute URI names port 80 although the URL left it out, while the Host line does not.
    // The path comes from HttpGet, not from the URL given to HttpOpen, and the empty last line
    // ends the request head.
    EXPECT_EQ(proxy.ReceivedLines(), (std::vector<std::string>{
                                         "GET http://cddb.example:80/~cddb/cddb.cgi?cmd=x HTTP/1.1",
                                         "Connection: close",
                                         "Host: cddb.example",
                                         "User-Agent: Quillet/2.00",
                                         "",
                                     }));
}

TEST_F(HttpTest, InterimResponsesAndTrailersAreConsumed) {
    // Two interim responses and a stray blank line come before the real status line. The chunks
    // hold 6 and hexadecimal C, that is 12, bytes, so the second one yields two lines. The
    // extension after the size is ignored, and "Chunked" is accepted in spite of its capital.
    ReplayServer server({ReadRequest(),
                         Send("HTTP/1.1 100 Continue\r\n\r\n"
                              "HTTP/1.1 102 Processing\r\nX-Note: wait\r\n\r\n"
                              "\r\n"
                              "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
                              "6;ext=1\r\nline1\n\r\n"
                              "C\r\nline2\nline3\n\r\n"
                              "0\r\nX-Trailer: yes\r\n\r\n"),
                         ReadRequest(),
                         Send("HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n"
                              "until\nclose"),
                         CloseConnection()});
    ASSERT_TRUE(server.Start());
    HttpConn conn;
    ASSERT_EQ(HttpOpen(&conn, ReplayUrl(server).c_str(), nullptr), 1);
    ASSERT_EQ(HttpGet(&conn, kHttpKeepAlive, "/a"), 200);
    EXPECT_EQ(conn.chunked, 1);
    Body body = ReadBody(&conn);
    EXPECT_FALSE(body.failed);
    EXPECT_EQ(body.lines, (std::vector<std::string>{"line1\n", "line2\n", "line3\n"}));
    // The second response's status line is read, not the first one's leftovers.
    ASSERT_EQ(HttpGet(&conn, kHttpKeepAlive, "/b"), 200);
    EXPECT_EQ(conn.httpMinor, 0);
    // -1 means that the length is unknown and the body runs until the connection closes. The close
    // is then a normal end, and "close" arrives as a last line without a line end.
    EXPECT_EQ(conn.bodyRemaining, -1);
    body = ReadBody(&conn);
    EXPECT_FALSE(body.failed);
    EXPECT_EQ(body.lines, (std::vector<std::string>{"until\n", "close"}));
    EXPECT_TRUE(status.Texts().empty()) << status.Last();
}

TEST_F(HttpTest, StatusMessages) {
    struct Case {
        std::string response;
        std::int32_t status;
        std::string message;  // "" for none
    };
    // Most errors report the reason from the status line. 301, 302, 305, 401 and 407 depend on a
    // header instead and stay silent without it. Codes outside 100 to 599 give "Unknown error.",
    // and so does a line that is no status line, which returns 0.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n", 200, ""},
        {"HTTP/1.1 202 Accepted\r\n", 202, "HTTP Error: Accepted"},
        {"HTTP/1.1 204 No Content\r\n", 204, "HTTP Error: No Content"},
        {"HTTP/1.1 304 Not Modified\r\n", 304, "HTTP Error: Not Modified"},
        {"HTTP/1.1 305 Use Proxy\r\nLocation: http://p:3128/\r\n", 305,
         "HTTP Error: Retry with proxy at http://p:3128/"},
        {"HTTP/1.1 305 Use Proxy\r\n", 305, ""},
        {"HTTP/1.1 302 Found\r\nLocation: http://else.where/x\r\n", 302,
         "HTTP Error: Retry at http://else.where/x"},
        {"HTTP/1.1 301 Moved\r\n", 301, ""},
        {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n", 401,
         "HTTP Error: Challenge is Basic realm=\"x\""},
        {"HTTP/1.1 401 Unauthorized\r\n", 401, ""},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n", 407,
         "HTTP Error: Proxy challenge is Basic"},
        {"HTTP/1.1 407 Proxy Authentication Required\r\n", 407, ""},
        {"HTTP/1.1 404 Not Found\r\n", 404, "HTTP Error: Not Found"},
        {"HTTP/1.1 500 Internal Server Error\r\n", 500, "HTTP Error: Internal Server Error"},
        {"HTTP/1.1 099 Odd\r\n", 99, "HTTP Error: Unknown error."},
        {"HTTP/1.1 600 Odd\r\n", 600, "HTTP Error: Unknown error."},
        {"SOMETHING ELSE\r\n", 0, "HTTP Error: Unknown error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        // The added Content-Length of 0 ends each response, so there is no body to drain.
        ReplayServer server({ReadRequest(), Send(c.response + "Content-Length: 0\r\n\r\n")});
        ASSERT_TRUE(server.Start());
        HttpConn conn;
        ASSERT_EQ(HttpOpen(&conn, ReplayUrl(server).c_str(), nullptr), 1);
        status.Clear();
        EXPECT_EQ(HttpGet(&conn, kHttpKeepAlive, "/x"), c.status);
        if (c.message.empty()) {
            EXPECT_TRUE(status.Texts().empty()) << status.Last();
        } else {
            // The whole list is compared: exactly one message, not merely the right one last.
            EXPECT_EQ(status.Texts(), (std::vector<std::string>{c.message}));
        }
    }
}

TEST_F(HttpTest, BodyFraming) {
    struct Case {
        const char* name;
        std::string response;
        std::vector<std::string> lines;
        bool fails;
        std::string message;  // last status text, "" for none
    };
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string longLine(3000, 'L');
    // A buffer of 512 holds 511 characters and the NUL, so 3000 letters come as five pieces of 511
    // and one of 445, the last with the line end. Chunk sizes are hexadecimal: 10 announces 16
    // bytes, of which only 3 arrive before the close.
    const Case cases[] = {
        {"no framing headers: empty body", ok + "\r\nignored\n", {}, false, ""},
        {"content length stops at its count",
         ok + "Content-Length: 3\r\n\r\nab\nSURPLUS",
         {"ab\n"},
         false,
         ""},
        {"line longer than the buffer",
         ok + "Content-Length: 3002\r\n\r\n" + longLine + "\r\n",
         {longLine.substr(0, 511), longLine.substr(511, 511), longLine.substr(1022, 511),
          longLine.substr(1533, 511), longLine.substr(2044, 511),
          longLine.substr(2555, 445) + "\r\n"},
         false,
         ""},
        {"header line longer than the buffer",
         ok + "X-Long: " + longLine + "\r\nContent-Length: 3\r\n\r\nok\n",
         {"ok\n"},
         false,
         ""},
        {"body cut short",
         ok + "Content-Length: 100\r\n\r\nonly\n",
         {"only\n"},
         true,
         "HTTP Error: Connection closed before the end of the body"},
        {"chunk size not hexadecimal",
         ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
         {},
         true,
         "HTTP Error: Invalid chunk size: zz"},
        {"huge chunk size",
         ok + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFF\r\nab",
         {},
         true,
         "HTTP Error: Invalid chunk size: FFFFFFFFFFFF"},
        {"stop in the middle of a chunk",
         ok + "Transfer-Encoding: chunked\r\n\r\n10\r\nab\n",
         {"ab\n"},
         true,
         "HTTP Error: Connection closed before the end of the body"},
        {"stop before the next chunk size",
         ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nab\n\r\n",
         {},
         true,
         "HTTP Error: Connection closed before the end of the body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closing after the response lets a short body meet the end of the stream at once instead
        // of waiting for a timeout.
        ReplayServer server({ReadRequest(), Send(c.response), CloseConnection()});
        ASSERT_TRUE(server.Start());
        HttpConn conn;
        ASSERT_EQ(HttpOpen(&conn, ReplayUrl(server).c_str(), nullptr), 1);
        status.Clear();
        // Even the broken bodies give 200 here, since their faults lie behind the head and show
        // only while the body is read.
        ASSERT_EQ(HttpGet(&conn, kHttpKeepAlive, "/x"), 200);
        Body body = ReadBody(&conn);
        // A line cut at a chunk's end may lose its last byte; compare what must arrive.
        if (!c.fails || !c.lines.empty()) {
            EXPECT_EQ(body.lines, c.lines);
        }
        EXPECT_EQ(body.failed, c.fails);
        EXPECT_EQ(status.Last(), c.message);
    }
}

TEST_F(HttpTest, HostileResponseHeads) {
    // The cases that hang wait for a timeout to run out, so short ones keep the test quick.
    NetSetTimeouts(2000, 300);
    struct Case {
        const char* name;
        std::vector<ReplayStep> script;
        std::string message;
    };
    // The repeated fillers never end on their own, so the client has to stop at limits of its own.
    // The long Content-Length has 20 digits and exceeds a 64-bit integer.
    const Case cases[] = {
        {"never answers", {ReadRequest(), Hang()}, "Socket Error: Connection timed out"},
        {"header block never ends",
         {ReadRequest(), Send("HTTP/1.1 200 OK\r\n"), Repeat("X-Filler: 1\r\n", 0)},
         "HTTP Error: Header block too long"},
        {"endless interim responses",
         {ReadRequest(), Repeat("HTTP/1.1 100 Continue\r\n\r\n", 0)},
         "HTTP Error: Too many interim responses"},
        {"closes without a response",
         {ReadRequest(), CloseConnection()},
         "HTTP Error: Connection closed without a response"},
        {"stops in the header block",
         {ReadRequest(), Send("HTTP/1.1 200 OK\r\nContent-Le"), Hang()},
         "Socket Error: Connection timed out"},
        // A body whose end is unknown is not taken as empty.
        {"content length beyond what can be counted",
         {ReadRequest(),
          Send("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n"
               "200 rock 1801c003 T\r\n"),
          Hang()},
         "HTTP Error: Content-Length too large: 99999999999999999999"},
        {"content length not a number",
         {ReadRequest(), Send("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nx\n"), Hang()},
         "HTTP Error: Invalid Content-Length: -5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayServer server(c.script);
        ASSERT_TRUE(server.Start());
        HttpConn conn;
        ASSERT_EQ(HttpOpen(&conn, ReplayUrl(server).c_str(), nullptr), 1);
        status.Clear();
        // Unlike in BodyFraming the request itself fails: a bad Content-Length is refused with the
        // head, before any of the body is handed out.
        EXPECT_EQ(HttpGet(&conn, kHttpKeepAlive, "/x"), -1);
        EXPECT_EQ(status.Last(), c.message);
    }
}

TEST_F(HttpTest, RequestFieldsCannotAddHeaders) {
    ReplayServer server({ReadRequest(), Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")});
    ASSERT_TRUE(server.Start());
    HttpConn conn;
    ASSERT_EQ(HttpOpen(&conn, ReplayUrl(server).c_str(), nullptr), 1);
    // The line break would end the request line and turn the rest into a header of its own.
    EXPECT_EQ(HttpGet(&conn, kHttpKeepAlive, "/x?cmd=a\r\nX-Evil: 1"), -1);
    EXPECT_EQ(status.Last(), "HTTP Error: Invalid request");
    EXPECT_EQ(HttpGet(&conn, kHttpKeepAlive, "/x?cmd=a"), 200);
    // The refused request sent nothing, so the first line the server saw belongs to the second
    // one, and the connection stayed usable.
    EXPECT_EQ(server.ReceivedLines().front(), "GET /x?cmd=a HTTP/1.1");
}

}  // namespace

namespace {

TEST_F(HttpTest, DroppedKeepAliveConnectionIsOpenedAgain) {
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nok\r\n";
    // The script starts anew for each connection. In the second one, connection 1 reads both
    // requests but answers only the first, and connection 2 gets the repeated request and answers
    // it.
    const std::vector<ReplayStep> scripts[] = {
        // Closed right after the response: seen before the next request goes out.
        {ReadRequest(), Send(response), CloseConnection()},
        // Closed only once the next request has arrived: that request is sent again.
        {ReadRequest(), Send(response), ReadRequest(), CloseConnection()},
    };
    for (const auto& script : scripts) {
        ReplayServer server(script);
        ASSERT_TRUE(server.Start());
        HttpConn conn;
        ASSERT_EQ(HttpOpen(&conn, ReplayUrl(server).c_str(), nullptr), 1);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(HttpGet(&conn, kHttpKeepAlive, "/x"), 200) << status.Last();
            EXPECT_EQ(Joined(ReadBody(&conn)), "ok\r\n");
        }
        // One connection for each answer. The missing status text shows that the reopening goes
        // unreported.
        EXPECT_EQ(server.Connections(), 2);
        EXPECT_TRUE(status.Texts().empty()) << status.Last();
    }
}

}  // namespace

namespace {

// The test CDDB script answers as a CDDB web server does; the session tests build on it.
TEST_F(LighttpdTest, ScriptAnswersTheCddbCommands) {
    // The same identifier now exists under rock and jazz, so querying it lists two matches: with
    // the 210 line and the closing dot that makes 4 lines.
    web.AddRecord("jazz", "7b0b5a09", kRecord);
    web.AddRecord("folk", "0a0b0c0d", "DISCID=0a0b0c0d\nDTITLE=Other / Disc\n");
    struct Case {
        const char* behaviour;
        const char* cmd;
        const char* firstLine;
        std::size_t lines;
    };
    // The inexact behaviour names its matches in a comma-separated list, and two of them again
    // make 4 lines. A category with ../ in it must be answered like an absent record, although
    // rock does hold that identifier.
    const Case cases[] = {
        {"", "cddb+hello+u+h+Quillet+2.00", "200 Hello and welcome u h running Quillet 2.00.\r\n",
         1},
        {"", "cddb+query+0a0b0c0d+1+150+100", "200 folk 0a0b0c0d Other / Disc\r\n", 1},
        {"", "cddb+query+7b0b5a09+2+150+20000+600",
         "210 Found exact matches, list follows (until terminating `.')\r\n", 4},
        {"inexact=folk 0a0b0c0d,rock 7b0b5a09", "cddb+query+12345678+1+150+100",
         "211 Found inexact matches, list follows (until terminating `.')\r\n", 4},
        {"", "cddb+read+rock+12345678", "401 rock 12345678 No such CD entry in database.\r\n", 1},
        {"", "cddb+read+../rock+7b0b5a09", "401 ../rock 7b0b5a09 No such CD entry in database.\r\n",
         1},
    };
    HttpConn conn;
    ASSERT_EQ(HttpOpen(&conn, web.Url().c_str(), nullptr), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        web.SetBehaviour(c.behaviour);
        const std::string path =
            std::string("/~cddb/cddb.cgi?cmd=") + c.cmd + "&hello=u+h+Quillet+2.00&proto=6";
        ASSERT_EQ(HttpGet(&conn, kHttpKeepAlive, path.c_str()), 200);
        Body body = ReadBody(&conn);
        // Stops the test before lines[0] is read from an empty body.
        ASSERT_FALSE(body.lines.empty());
        EXPECT_EQ(body.lines[0], c.firstLine);
        EXPECT_EQ(body.lines.size(), c.lines);
    }
}

}  // namespace
