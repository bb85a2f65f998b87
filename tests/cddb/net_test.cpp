/*
 * Runs the CDDB client's TCP calls against scripted loopback servers and checks three things after
 * each step: the return value, the fields left in the connection record, and the status texts
 * raised. Most tests start a ReplayServer, whose steps play in the order listed, then connect,
 * exchange bytes and read the record. Failures are kept as numbers in the 10000 range instead of
 * the platform's errno, and the same numbers look up the message texts. Timeouts are set without
 * naming a connection, so the fixture puts them back after each test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "cddb/net.h"
#include "servers.h"
#include "tests/support/status_capture.h"

using namespace testpeers;

namespace {

class NetTest : public ::testing::Test {
  protected:
    void SetUp() override { NetSetTimeouts(5000, 5000); }
    void TearDown() override { NetSetTimeouts(kDefaultNetTimeoutMs, kDefaultNetTimeoutMs); }
    testsupport::StatusCapture status;
};

// The size counts the terminating zero, so at most size - 1 characters come back. A null result
// becomes "<null>", which keeps a failed read apart from the empty text of a closed connection.
std::string ReadLineText(NetConn* conn, int size) {
    std::vector<char> buffer(static_cast<std::size_t>(size));
    char* line = NetReadLine(conn, buffer.data(), size);
    return line == nullptr ? std::string("<null>") : std::string(line);
}

TEST(SocketErrorTextTest, TablesGiveTheirTextsAndNothingElse) {
    struct Row {
        std::int32_t code;
        const char* text;
    };
    const Row rows[] = {
        {10001, "Not owner"},
        {10004, "Interrupted system call"},
        {10035, "Operation would block"},
        {10047, "Address family not supported by protocol family"},
        {10049, "Can't assign requested address"},
        {10059, "Too many references: can't splice"},
        {10060, "Connection timed out"},
        {10061, "Connection refused"},
        {10066, "Directory not empty"},
        {10100, "OS/2 Error"},
    };
    for (const Row& row : rows) {
        ASSERT_NE(SocketErrorText(row.code), nullptr) << row.code;
        EXPECT_STREQ(SocketErrorText(row.code), row.text);
    }
    // These codes sit beside or between table entries. The 61 is 10061 without its offset, so a
    // bare errno-style number must find nothing.
    for (std::int32_t code : {0, 10000, 10002, 10005, 10067, 10099, 10101, -1, 61}) {
        EXPECT_EQ(SocketErrorText(code), nullptr) << code;
    }
    int withText = 0;
    // Counting over a range wider than the table catches an entry added or lost that the sampled
    // rows would miss.
    for (std::int32_t code = 9990; code <= 10200; ++code) {
        withText += SocketErrorText(code) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(withText, 43);

    EXPECT_STREQ(ResolverErrorText(1), "Host not found");
    EXPECT_STREQ(ResolverErrorText(2), "Server failure");
    EXPECT_STREQ(ResolverErrorText(3), "Non-recoverable error");
    EXPECT_STREQ(ResolverErrorText(4), "Valid name, no data record of requested type");
    EXPECT_EQ(ResolverErrorText(0), nullptr);
    EXPECT_EQ(ResolverErrorText(5), nullptr);
}

TEST_F(NetTest, ExchangesLinesWithADottedAddressAndByName) {
    ReplayServer server({Send("201 ready\n"), ReadLine(), Send("200 ok\n")});
    ASSERT_TRUE(server.Start());
    // Both passes use one server, which replays its whole script for each connection; that is why
    // "hello" is received twice below.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        NetConn conn;
        ASSERT_EQ(NetConnect(&conn, host, server.port()), 1) << host;
        EXPECT_EQ(conn.connected, 1);
        EXPECT_EQ(ReadLineText(&conn, 512), "201 ready\n");
        EXPECT_EQ(NetSend(&conn, "hello\n", 6), 6);
        EXPECT_EQ(ReadLineText(&conn, 512), "200 ok\n");
        EXPECT_EQ(NetClose(&conn), 1);
        EXPECT_EQ(conn.connected, 0);
    }
    EXPECT_EQ(server.ReceivedLines(), (std::vector<std::string>{"hello", "hello"}));
    EXPECT_TRUE(status.Texts().empty());
}

TEST_F(NetTest, ReadLineLeavesTheRestInTheSocket) {
    // One send carries a line and what follows it; a long line comes back cut at size - 1.
    ReplayServer server({Send("first\r\nBODY" + std::string(20, 'x') + "\nend")});
    ASSERT_TRUE(server.Start());
    NetConn conn;
    ASSERT_EQ(NetConnect(&conn, "127.0.0.1", server.port()), 1);
    EXPECT_EQ(ReadLineText(&conn, 512), "first\r\n");
    // Room for 11 leaves 10 characters: BODY and six of the twenty x's. The other 14 must still be
    // waiting for the next read.
    EXPECT_EQ(ReadLineText(&conn, 11), "BODYxxxxxx");
    EXPECT_EQ(ReadLineText(&conn, 512), std::string(14, 'x') + "\n");
    // The peer closes in the middle of a line: the partial text, then an empty one.
    EXPECT_EQ(ReadLineText(&conn, 512), "end");
    EXPECT_EQ(conn.connected, 0);
    EXPECT_EQ(ReadLineText(&conn, 512), "");
    // A size of 1 has room for the terminator alone.
    EXPECT_EQ(ReadLineText(&conn, 1), "");
    EXPECT_TRUE(status.Texts().empty());
}

TEST_F(NetTest, RefusedConnectionIsReported) {
    // The test depends on nothing listening at this port, so that loopback refuses the connection
    // at once.
    std::uint16_t port = FreeTcpPort();
    NetConn conn;
    EXPECT_EQ(NetConnect(&conn, "127.0.0.1", port), 0);
    EXPECT_EQ(conn.connected, 0);
    EXPECT_EQ(conn.lastSocketError, 10061);
    EXPECT_EQ(conn.lastResolverError, 0);
    // The connect's failure names the server it tried.
    EXPECT_EQ(status.Texts(),
              (std::vector<std::string>{"Socket Error: Connection refused (127.0.0.1 port " +
                                        std::to_string(port) + ")"}));
    // The record can be used again.
    ReplayServer server({Send("hi\n")});
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(NetConnect(&conn, "127.0.0.1", server.port()), 1);
    // A successful connect clears the error left by the failed one.
    EXPECT_EQ(conn.lastSocketError, 0);
    EXPECT_EQ(ReadLineText(&conn, 64), "hi\n");
}

TEST_F(NetTest, PortOutsideTheSixteenBitRangeIsRefused) {
    // Cut to 16 bits, the server's own port plus 65536 would connect to it.
    ReplayServer server({Send("hi\n")});
    ASSERT_TRUE(server.Start());
    const std::int32_t port = server.port();
    // With port 40000, the first value is 105536, which cut to 16 bits is 40000 again. Likewise -1
    // would become 65535 and 99999 would become 34463, so the check has to come before any
    // narrowing.
    for (std::int32_t bad : {port + 65536, 0, -1, 65536, 99999}) {
        status.Clear();
        NetConn conn;
        EXPECT_EQ(NetConnect(&conn, "127.0.0.1", bad), 0) << bad;
        EXPECT_EQ(conn.connected, 0);
        EXPECT_EQ(conn.lastSocketError, 10022);
        EXPECT_EQ(status.Texts(),
                  std::vector<std::string>{"Socket Error: Port " + std::to_string(bad) +
                                           " is not a port number (1 to 65535)"});
    }
    // Connecting with the proper port shows that the server was reachable all along and the
    // refusals came from the range check.
    NetConn conn;
    EXPECT_EQ(NetConnect(&conn, "127.0.0.1", port), 1);
    EXPECT_EQ(ReadLineText(&conn, 64), "hi\n");
}

TEST_F(NetTest, UnresolvedNameShowsTheResolverText) {
    NetConn conn;
    // The .invalid domain is reserved and never resolves, so the port plays no part.
    EXPECT_EQ(NetConnect(&conn, "no-such-host.invalid", 8880), 0);
    EXPECT_EQ(conn.connected, 0);
    // Code 0 has no resolver text, and the null pointer must not reach the string concatenation
    // below, hence the assertion that stops the test.
    ASSERT_GT(conn.lastResolverError, 0);
    // Without a name server the resolver may answer "try again" instead of "not found".
    EXPECT_TRUE(conn.lastResolverError == 1 || conn.lastResolverError == 2)
        << conn.lastResolverError;
    EXPECT_EQ(status.Texts(), (std::vector<std::string>{std::string("TCP/IP Error: ") +
                                                        ResolverErrorText(conn.lastResolverError) +
                                                        " (no-such-host.invalid)"}));
}

TEST_F(NetTest, SilentServerTimesOut) {
    NetSetTimeouts(2000, 200);
    ReplayServer server({Hang()});
    ASSERT_TRUE(server.Start());
    NetConn conn;
    ASSERT_EQ(NetConnect(&conn, "127.0.0.1", server.port()), 1);
    char buffer[64];
    // A timeout gives null, unlike a peer that closes, which gives the text so far. The connection
    // is marked down as well, and the message carries no address because only connect failures add
    // one.
    EXPECT_EQ(NetReadLine(&conn, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(conn.connected, 0);
    EXPECT_EQ(conn.lastSocketError, 10060);
    EXPECT_EQ(status.Texts(), (std::vector<std::string>{"Socket Error: Connection timed out"}));
}

TEST_F(NetTest, ConnectThatIsNotAnsweredTimesOut) {
    // A listener that never accepts: once its queue is full, further handshakes go unanswered.
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    // The address was bound with port 0, so the kernel chose the port and it has to be asked for.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::uint16_t port = ntohs(addr.sin_port);
    NetSetTimeouts(300, 300);
    // The records live until the test ends while their connections fill the queue, and each keeps
    // its address when the vector grows.
    std::vector<std::unique_ptr<NetConn>> fillers;
    std::int32_t connected = 1;
    // Even a backlog of 0 lets the kernel complete some handshakes without an accept. How many is
    // not assumed: the loop stops at the first failure, and eight successes would fail the test.
    for (int i = 0; i < 8 && connected == 1; ++i) {
        fillers.push_back(std::make_unique<NetConn>());
        connected = NetConnect(fillers.back().get(), "127.0.0.1", port);
        if (connected == 0) {
            EXPECT_EQ(fillers.back()->lastSocketError, 10060);
        }
    }
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(status.Last(),
              "Socket Error: Connection timed out (127.0.0.1 port " + std::to_string(port) + ")");
    close(listener);
}

TEST_F(NetTest, SendingToAClosedPeerFailsWithoutASignal) {
    ReplayServer server({CloseConnection()});
    ASSERT_TRUE(server.Start());
    NetConn conn;
    ASSERT_EQ(NetConnect(&conn, "127.0.0.1", server.port()), 1);
    char c;
    EXPECT_EQ(NetReceive(&conn, &c, 1), 0);
    EXPECT_EQ(conn.connected, 0);
    // A send of no bytes returns 0 even though the connection is already marked down.
    EXPECT_EQ(NetSend(&conn, "x", 0), 0);
    // The first sends may still be accepted by the kernel; one of them must fail.
    std::string block(1024, 'a');
    std::int32_t result = 0;
    // The peer's reset arrives some time after the first send, so the loop pauses between tries,
    // for about one second at most. A SIGPIPE would end the process by default, so getting past
    // the loop also shows that none was raised.
    for (int i = 0; i < 50 && result != -1; ++i) {
        result = NetSend(&conn, block.data(), static_cast<std::int32_t>(block.size()));
        if (result != -1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_EQ(result, -1);
    // Timing in the kernel decides which of the two errors the failing send meets.
    EXPECT_TRUE(conn.lastSocketError == 10032 || conn.lastSocketError == 10054)
        << conn.lastSocketError;
    EXPECT_EQ(status.Last(), std::string("Socket Error: ") + SocketErrorText(conn.lastSocketError));
}

// The handler must exist although it does nothing: the default action of SIGUSR1 ends the process,
// and an ignored signal would not interrupt the receive.
extern "C" void IgnoreSignal(int) {}

TEST_F(NetTest, InterruptedReceiveIsKeptButNotReported) {
    struct sigaction action {};
    action.sa_handler = IgnoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the receive returns EINTR
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    ReplayServer server({Hang()});
    ASSERT_TRUE(server.Start());
    NetConn conn;
    ASSERT_EQ(NetConnect(&conn, "127.0.0.1", server.port()), 1);
    // The signal is aimed at this thread, since one sent to the whole process could be taken by
    // another thread and leave the receive waiting.
    pthread_t self = pthread_self();
    std::thread interrupter([self] {
        // The delay lets the main thread enter the receive before the signal comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pthread_kill(self, SIGUSR1);
    });
    char c;
    EXPECT_EQ(NetReceive(&conn, &c, 1), -1);
    // Joining first guarantees the signal has been sent before the old handler returns; otherwise
    // it could meet the default action.
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(conn.lastSocketError, 10004);
    EXPECT_EQ(conn.connected, 0);
    EXPECT_TRUE(status.Texts().empty());
}

TEST_F(NetTest, TraceCopiesEveryByteToStandardOutput) {
    // The explicit length of 7 keeps the zero byte and what follows it, which a plain C string
    // would lose.
    ReplayServer server({ReadLine(), Send(std::string("got\0it\n", 7))});
    ASSERT_TRUE(server.Start());
    NetConn conn;
    ASSERT_EQ(NetConnect(&conn, "127.0.0.1", server.port()), 1);
    ::testing::internal::CaptureStdout();
    // Sent data is traced up to its first zero byte; received bytes all of them.
    EXPECT_EQ(NetSend(&conn, "ping\n\0tail", 10), 10);
    ReadLineText(&conn, 64);
    std::string out = ::testing::internal::GetCapturedStdout();
    // The 12 bytes are the 5 of "ping\n", out of 10 sent, followed by all 7 received.
    EXPECT_EQ(out, std::string("ping\ngot\0it\n", 12));
}

// An unused record must hold -1, because 0 is a valid descriptor and closing it would shut
// standard input. The fcntl call checks that descriptor 0 is still open.
TEST_F(NetTest, CloseOfAFreshRecordLeavesOtherDescriptorsAlone) {
    NetConn conn;
    EXPECT_EQ(conn.socket, -1);
    EXPECT_EQ(NetClose(&conn), 0);
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    char buffer[8];
    EXPECT_EQ(NetReceive(&conn, buffer, sizeof buffer), -1);
    EXPECT_EQ(NetSend(&conn, "x", 1), -1);
}

}  // namespace
