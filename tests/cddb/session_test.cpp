// The CDDB session against the replaying cddbp server and the CDDB script behind lighttpd.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cddb/cache.h"
#include "cddb/category.h"
#include "cddb/session.h"
#include "cddb/xmcd.h"
#include "cddbp_fixture.h"
#include "servers.h"
#include "tests/support/status_capture.h"

namespace fs = std::filesystem;
using testpeers::CddbpServer;
using testpeers::JsonText;

namespace {

// match is escaped by JsonText, but replyItems goes in as raw JSON, so callers quote their strings
// themselves and can mix in objects such as {"close": true}. Rule("proto", "\"201 OK\"") gives
// {"match": "proto", "reply": ["201 OK"]}.
std::string Rule(const std::string& match, const std::string& replyItems) {
    return "{\"match\": " + JsonText(match) + ", \"reply\": [" + replyItems + "]}";
}

// greeting is a whole JSON array, not one string, so a test can send several lines or close the
// connection in place of a greeting. No rules gives an empty list.
std::string Scenario(const std::vector<std::string>& rules,
                     const std::string& greeting = "[\"201 test server ready\"]") {
    std::string out = "{\"greeting\": " + greeting + ", \"rules\": [";
    for (std::size_t i = 0; i < rules.size(); ++i) {
        out += (i ? ", " : "") + rules[i];
    }
    return out + "]}";
}

// A session connected over cddbp to a server playing scenario.
struct Cddbp {
    // A gtest ASSERT cannot be used in a constructor, so the outcome is kept in two flags and each
    // test asserts Ready() before it goes on. The connection is tried only if the server started,
    // as its port is needed.
    explicit Cddbp(const std::string& scenario) : server(scenario) {
        started = server.Start();
        session.cacheDirectory = cache.path().string();
        if (started) {
            connected = NetConnect(&session.connection, "127.0.0.1", server.port()) == 1;
        }
    }
    bool Ready() const { return started && connected; }
    // Members are destroyed in reverse order, so the session goes before the cache directory and
    // the server it uses.
    CddbpServer server;
    testpeers::TempDir cache;
    CddbSession session;
    bool started = false;
    bool connected = false;
};

// Lists directories as well as files, at any depth, so a subdirectory adds to the counts that
// tests compare.
std::vector<fs::path> Files(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        files.push_back(entry.path());
    }
    return files;
}

// The buffer is not set beforehand and the call's result is not looked at, so this relies on
// ReadCategoryAttribute leaving a terminated string. For a file without a category the tests
// expect "".
std::string CategoryOf(const fs::path& file) {
    char text[64];
    ReadCategoryAttribute(file.c_str(), kCategoryAttribute, text, sizeof text);
    return text;
}

// The TCP connection succeeds in every case, refusals included; only reading the banner tells them
// apart. The last two cases cover a line too short to hold a full code and a server that closes
// without a greeting.
TEST(CddbpGreeting, ReadyOrRefused) {
    struct Case {
        const char* greeting;
        int result;
    } cases[] = {
        {"[\"200 ready, posting allowed\"]", 1},
        {"[\"201 ready, read only\"]", 1},
        {"[\"432 No connections allowed\"]", 0},
        {"[\"433 No connections\"]", 0},
        {"[\"434 Load too high\"]", 0},
        {"[\"5\"]", 0},
        {"[{\"close\": true}]", 0},
    };
    for (const Case& c : cases) {
        Cddbp t(Scenario({}, c.greeting));
        ASSERT_TRUE(t.Ready()) << t.server.Log();
        EXPECT_EQ(CddbReadBanner(&t.session), c.result) << c.greeting;
    }
}

// In the second case "proto 3" is answered with 501, the level drops to 2, and the 201 to "proto
// 2" ends the negotiation with result 1 and level 2. The 500 case also gives result 1 and leaves
// the level at 3.
TEST(CddbpProto, LowersTheLevelOnEvery501) {
    struct Case {
        std::vector<std::string> rules;
        int result;
        int level;
        std::vector<std::string> commands;
    } cases[] = {
        {{Rule("proto", "\"201 OK, CDDB protocol level now: 3\"")}, 1, 3, {"proto 3"}},
        {{Rule("proto 3", "\"501 Illegal protocol level.\""),
          Rule("proto 2", "\"201 OK, CDDB protocol level now: 2\"")},
         1,
         2,
         {"proto 3", "proto 2"}},
        // Any other answer to the first proto ends the negotiation at once.
        {{Rule("proto", "\"500 Unrecognized command.\"")}, 1, 3, {"proto 3"}},
        // Refused down to the lowest level: it fails there.
        {{Rule("proto", "\"501 Illegal protocol level.\"")},
         0,
         1,
         {"proto 3", "proto 2", "proto 1"}},
    };
    for (const Case& c : cases) {
        Cddbp t(Scenario(c.rules));
        ASSERT_TRUE(t.Ready());
        ASSERT_EQ(CddbReadBanner(&t.session), 1);
        EXPECT_EQ(CddbNegotiateProto(&t.session), c.result);
        EXPECT_EQ(t.session.protocolLevel, c.level);
        t.server.Stop();
        EXPECT_EQ(t.server.Commands(), c.commands);
    }
}

// The expected commands are the same for every reply: one proto exchange, then one hello, with no
// retry after a refusal. Reply 402 counts as success because the handshake is already in place.
// The program name and version come from CddbHello, as the test passes only user and host.
TEST(CddbpHello, HandshakeAfterProto) {
    struct Case {
        const char* reply;
        int result;
    } cases[] = {
        {"\"200 Hello and welcome anonymous@localhost running Quillet 2.00.\"", 1},
        {"\"431 Handshake not successful, closing connection.\"", 0},
        {"\"402 Already shook hands.\"", 1},
        {"\"500 Command syntax error.\"", 0},
        {"{\"close\": true}", 0},
    };
    for (const Case& c : cases) {
        Cddbp t(Scenario({Rule("proto", "\"201 OK, CDDB protocol level now: 3\""),
                          Rule("cddb hello", c.reply)}));
        ASSERT_TRUE(t.Ready());
        CddbReadBanner(&t.session);
        EXPECT_EQ(CddbHello(&t.session, "anonymous", "localhost"), c.result) << c.reply;
        t.server.Stop();
        EXPECT_EQ(
            t.server.Commands(),
            (std::vector<std::string>{"proto 3", "cddb hello anonymous localhost Quillet 2.00"}));
    }
}

TEST(CddbpHello, FailedProtoSendsNoHello) {
    Cddbp t(Scenario({Rule("proto", "\"501 Illegal protocol level.\"")}));
    ASSERT_TRUE(t.Ready());
    CddbReadBanner(&t.session);
    EXPECT_EQ(CddbHello(&t.session, "anonymous", "localhost"), 0);
    t.server.Stop();
    // Levels 3, 2 and 1 are each refused once; a fourth command would be the hello that must not
    // follow.
    EXPECT_EQ(t.server.Commands().size(), 3u);
}

// First digits 1 and 2 give 1, a 3 gives 2, and 4 and 5 give 0. An empty or null reply is a
// failure as well and must not be read past its end.
TEST(CddbReplyClass, ByFirstDigit) {
    CddbSession s;
    EXPECT_EQ(CddbReplyClass(&s, "100 x"), 1);
    EXPECT_EQ(CddbReplyClass(&s, "210 x"), 1);
    EXPECT_EQ(CddbReplyClass(&s, "320 more"), 2);
    EXPECT_EQ(CddbReplyClass(&s, "401 x"), 0);
    EXPECT_EQ(CddbReplyClass(&s, "500 x"), 0);
    EXPECT_EQ(CddbReplyClass(&s, ""), 0);
    EXPECT_EQ(CddbReplyClass(&s, nullptr), 0);
}

// These are JSON items for a rule's reply, not plain record text. Tests put a 210 status line in
// front, and the last item is the "." line that ends the record.
const char* kRecord =
    "\"# xmcd\", \"DISCID=1801c003\", \"DTITLE=Some Artist / Some Title\", "
    "\"TTITLE0=First\", \"TTITLE1=Second\", \"TTITLE2=Third\", \"EXTD=\", \".\"";

TEST(CddbReadRecord, EntryIsParsedAndCachedWithItsCategory) {
    Cddbp t(Scenario(
        {Rule("cddb read rock 1801c003",
              "\"210 rock 1801c003 CD database entry follows\", " + std::string(kRecord))}));
    ASSERT_TRUE(t.Ready());
    CddbReadBanner(&t.session);
    // The session's disc and the identifier asked for are the same here, so the record is stored
    // under one name only.
    t.session.discId = 0x1801c003;
    EXPECT_EQ(CddbReadRecord(&t.session, "rock", 0x1801c003), 1);
    EXPECT_EQ(t.session.artist.value_or(""), "Some Artist");
    EXPECT_EQ(t.session.discTitle.value_or(""), "Some Title");
    EXPECT_EQ(t.session.tracks[2].title.value_or(""), "Third");
    EXPECT_EQ(t.session.listActive, 0);

    fs::path file = t.cache.path() / "1801c003";
    // The cache holds the record lines with CR LF endings, without the 210 status line in front or
    // the "." line at the end.
    EXPECT_EQ(testpeers::ReadFile(file),
              "# xmcd\r\nDISCID=1801c003\r\nDTITLE=Some Artist / Some Title\r\nTTITLE0=First\r\n"
              "TTITLE1=Second\r\nTTITLE2=Third\r\nEXTD=\r\n");
    EXPECT_EQ(CategoryOf(file), "rock");
    // A single entry shows that the category was not put in a companion file beside the record.
    EXPECT_EQ(Files(t.cache.path()).size(), 1u);
    t.server.Stop();
    EXPECT_EQ(t.server.Commands(), std::vector<std::string>{"cddb read rock 1801c003"});
}

TEST(CddbReadRecord, OtherIdentifierIsStoredUnderBothNames) {
    // With user attributes, and on a file system that refuses them (companion files).
    for (bool companions : {false, true}) {
        // The switch is not part of a session and outlives it, which is why the loop turns it off
        // again at its end.
        SetCategoryCompanionOnly(companions);
        Cddbp t(Scenario(
            {Rule("cddb read jazz 0a1b2c3d",
                  "\"210 jazz 0a1b2c3d CD database entry follows\", " + std::string(kRecord))}));
        ASSERT_TRUE(t.Ready());
        CddbReadBanner(&t.session);
        // This differs from the identifier in the command, as when the server offers a near match.
        // The record is then stored under both, so that a later lookup by the disc's own
        // identifier finds it.
        t.session.discId = 0x1801c004;
        EXPECT_EQ(CddbReadRecord(&t.session, "jazz", 0x0a1b2c3d), 1);
        fs::path matched = t.cache.path() / " a1b2c3d";  // "%8x" pads with blanks
        fs::path own = t.cache.path() / "1801c004";
        ASSERT_TRUE(fs::exists(matched));
        ASSERT_TRUE(fs::exists(own));
        EXPECT_EQ(testpeers::ReadFile(matched), testpeers::ReadFile(own));
        EXPECT_EQ(CategoryOf(matched), "jazz");
        EXPECT_EQ(CategoryOf(own), "jazz");
        // Two records, and in companion mode one extra file for each: 2 + 2 = 4.
        EXPECT_EQ(Files(t.cache.path()).size(), companions ? 4u : 2u);
        EXPECT_EQ(fs::exists(t.cache.path() / " a1b2c3d.CDDBCATEGORY"), companions);
        SetCategoryCompanionOnly(false);
    }
}

TEST(CddbReadRecord, ExistingCacheFileStays) {
    Cddbp t(
        Scenario({Rule("cddb read", "\"210 rock 1801c003 follows\", " + std::string(kRecord))}));
    ASSERT_TRUE(t.Ready());
    CddbReadBanner(&t.session);
    t.session.discId = 0x1801c003;
    fs::path file = t.cache.path() / "1801c003";
    // Put in place before the read, with a text that differs from the server's, so that
    // overwriting would show.
    testpeers::WriteFile(file, "DTITLE=Old / Record\n");
    EXPECT_EQ(CddbReadRecord(&t.session, "rock", 0x1801c003), 1);
    EXPECT_EQ(testpeers::ReadFile(file), "DTITLE=Old / Record\n");
    // The category is not attached either, since the file that stays is not the record just
    // received.
    EXPECT_EQ(CategoryOf(file), "");
    EXPECT_EQ(t.session.artist.value_or(""), "Some Artist");  // the record is still parsed
}

// The result tells whether the exchange worked, not whether a record came: 401 is a proper answer
// and gives 1, while server errors and a closed connection give 0. None of these replies may leave
// a file in the cache.
TEST(CddbReadRecord, RepliesWithoutARecord) {
    struct Case {
        const char* reply;
        int result;
    } cases[] = {
        {"\"401 rock 1801c003 No such CD entry in database.\"", 1},
        {"\"402 Server error.\"", 0},
        {"\"403 Database entry is corrupt.\"", 0},
        {"\"409 No handshake.\"", 0},
        // Not a record, whatever its third character says.
        {"\"500 Command syntax error.\"", 0},
        {"\"230 Goodbye.\"", 1},
        {"{\"close\": true}", 0},
    };
    for (const Case& c : cases) {
        Cddbp t(Scenario({Rule("cddb read", c.reply)}));
        ASSERT_TRUE(t.Ready());
        CddbReadBanner(&t.session);
        std::string old = "DTITLE=Old / Texts\n";
        // Gives the session an artist from an earlier record, so that the check after a 401 has
        // something to find cleared.
        ParseRecordLine(&t.session, old.data());
        EXPECT_EQ(CddbReadRecord(&t.session, "rock", 0x1801c003), c.result) << c.reply;
        EXPECT_TRUE(Files(t.cache.path()).empty()) << c.reply;
        // Each reply is JSON, so index 0 is the opening quote and the code's digits are at 1 to 3.
        // For "401" the first is '4' and the third '1'; no other case in the table fits both.
        if (c.reply[1] == '4' && c.reply[3] == '1') {
            EXPECT_FALSE(t.session.artist.has_value());  // 401 leaves no texts
        }
    }
}

// A record that does not arrive whole is not used: no texts, no cache file (the next lookup asks
// the server again), and the status line says why.
TEST(CddbReadRecord, IncompleteRecordIsNotUsed) {
    const std::string incomplete =
        "CDDB Error: Incomplete record: the reply ended before its last line";
    struct Case {
        const char* what;
        std::string reply;
    } cases[] = {
        {"closed before the terminating line",
         "\"210 rock 1801c003 follows\", \"DTITLE=Some Artist / Some Title\", "
         "\"TTITLE0=First\", {\"close\": true}"},
        {"closed mid-line",
         "\"210 rock 1801c003 follows\", \"DTITLE=Some Artist / Some Title\", "
         "{\"raw\": \"TTITLE0=Fir\"}, {\"close\": true}"},
    };
    for (const Case& c : cases) {
        // Created before the exchange, because the test compares the complete list of status texts
        // and expects exactly one.
        testsupport::StatusCapture status;
        Cddbp t(Scenario({Rule("cddb read", c.reply)}));
        ASSERT_TRUE(t.Ready());
        CddbReadBanner(&t.session);
        // Set apart from the identifier that is read, so that two names would be due for storing
        // and the empty cache shows that neither was written.
        t.session.discId = 0x1801c004;
        EXPECT_EQ(CddbReadRecord(&t.session, "rock", 0x1801c003), 0) << c.what;
        EXPECT_TRUE(t.session.recordIncomplete) << c.what;
        EXPECT_FALSE(t.session.artist.has_value()) << c.what;
        EXPECT_FALSE(t.session.tracks[0].title.has_value()) << c.what;
        // Broken marks a list cut off by the end of the stream, as against Terminated after the
        // "." line.
        EXPECT_EQ(t.session.listEnd, CddbListEnd::Broken) << c.what;
        EXPECT_EQ(t.session.listActive, 0);
        EXPECT_TRUE(Files(t.cache.path()).empty()) << c.what;
        EXPECT_EQ(status.Texts(), std::vector<std::string>{incomplete}) << c.what;
    }
}

// The same over HTTP: a body that ends (by its length, its last chunk or the server's close)
// before the "." line, or inside a line.
TEST(CddbReadRecord, IncompleteHttpBodyIsNotUsed) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    // Ends inside the title line on purpose, with neither CR LF nor ".". Adding "o\r\n" completes
    // the line as "TTITLE0=Two" and leaves only the "." line missing.
    const std::string record = "210 rock 1801c003 follows\r\nDTITLE=A / T\r\nTTITLE0=Tw";
    // The length always matches the body given, so HTTP sees a complete reply and only the record
    // inside it is short.
    auto sized = [&](const std::string& body) {
        return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // In the chunked case the sizes are hexadecimal: 8 bytes of "210 rock", then 1e, or 30, bytes
    // with the rest, so the status line is split across two chunks. In the last case 500 bytes are
    // promised and 51 sent; there the HTTP layer notices the loss first, hence the different text.
    struct Case {
        const char* what;
        std::string response;
        std::string text;
    } cases[] = {
        {"length ends inside a line", sized(record),
         "CDDB Error: Incomplete record: the reply ended before its last line"},
        {"length ends before the dot line", sized(record + "o\r\n"),
         "CDDB Error: Incomplete record: the reply ended before its last line"},
        {"last chunk before the dot line",
         head + "Transfer-Encoding: chunked\r\n\r\n" + "8\r\n210 rock\r\n" +
             "1e\r\n 1801c003 follows\r\nTTITLE0=T\r\n\r\n0\r\n\r\n",
         "CDDB Error: Incomplete record: the reply ended before its last line"},
        {"close before the dot line", head + "Connection: close\r\n\r\n" + record,
         "CDDB Error: Incomplete record: the reply ended before its last line"},
        {"close inside a promised length", head + "Content-Length: 500\r\n\r\n" + record,
         "HTTP Error: Connection closed before the end of the body"},
    };
    for (const Case& c : cases) {
        testsupport::StatusCapture status;
        // The request is read before the reply goes out. After the last step the server shuts down
        // its sending side, and that is what ends the body in the two close cases.
        testpeers::ReplayServer server({testpeers::ReadRequest(), testpeers::Send(c.response)});
        ASSERT_TRUE(server.Start());
        testpeers::TempDir cache;
        CddbSession session;
        session.cacheDirectory = cache.path().string();
        std::string url = "http://127.0.0.1:" + std::to_string(server.port());
        ASSERT_EQ(CddbOpenHttp(&session, url.c_str(), nullptr, "/cddb"), 1);
        session.discId = 0x1801c003;
        EXPECT_EQ(CddbReadRecord(&session, "rock", 0x1801c003), 0) << c.what;
        EXPECT_TRUE(session.recordIncomplete) << c.what;
        EXPECT_FALSE(session.artist.has_value()) << c.what;
        EXPECT_FALSE(session.tracks[0].title.has_value()) << c.what;
        EXPECT_TRUE(Files(cache.path()).empty()) << c.what;
        EXPECT_EQ(status.Last(), c.text) << c.what;
    }
}

TEST(CddbReadRecord, HostileRecordContents) {
    // Combines 10000 lines for one field, a track number past the table, a title without a
    // separator, a NUL byte, bytes that are not valid UTF-8 and an overlong line. The NUL string
    // is given its length, 18, because a plain C string would end at the NUL.
    std::string reply =
        "\"210 rock 1801c003 follows\", "
        "{\"lines\": \"EXTD=line {i}\", \"count\": 10000}, "
        "\"TTITLE300=beyond the table\", "
        "\"DTITLE=No Slash At All\", " +
        JsonText(std::string("TTITLE0=nul\0inside", 18)) + ", " +
        JsonText("TTITLE1=caf\xe9 \xff\x80") + ", " + JsonText("TTITLE2=" + std::string(700, 'z')) +
        ", \".\"";
    Cddbp t(Scenario({Rule("cddb read", reply)}));
    ASSERT_TRUE(t.Ready());
    CddbReadBanner(&t.session);
    t.session.discId = 0x1801c003;
    ASSERT_EQ(CddbReadRecord(&t.session, "rock", 0x1801c003), 1);
    // Without " / " the whole text is taken for both the artist and the disc title.
    EXPECT_EQ(t.session.artist.value_or(""), "No Slash At All");
    EXPECT_EQ(t.session.discTitle.value_or(""), "No Slash At All");
    EXPECT_EQ(t.session.tracks[0].title.value_or(""), "nulinside");
    EXPECT_EQ(t.session.tracks[1].title.value_or(""), "caf\xe9 \xff\x80");
    // 503 of the 700 characters remain; with the 8 of "TTITLE2=" that makes 511 characters of the
    // line. The cut applies to the parsed text only, as the stored file is checked below for all
    // 700.
    EXPECT_EQ(t.session.tracks[2].title.value_or(""), std::string(503, 'z'));
    ASSERT_TRUE(t.session.extendedDisc.has_value());
    // All the EXTD lines add to one field, which has to stop growing at this limit however many
    // arrive.
    EXPECT_LE(t.session.extendedDisc->size(), kCddbMaxFieldText);
    // The stored record keeps every line (the long one whole) and loses only the NUL byte.
    std::string file = testpeers::ReadFile(t.cache.path() / "1801c003");
    // The search text runs on into the next line, so it also shows that nothing is left between
    // "inside" and the line end.
    EXPECT_NE(file.find("TTITLE0=nulinside\r\nTTITLE1="), std::string::npos);
    EXPECT_NE(file.find("TTITLE2=" + std::string(700, 'z') + "\r\n"), std::string::npos);
    EXPECT_NE(file.find("EXTD=line 9999\r\n"), std::string::npos);
}

// Categories come from the server; they go into the command and into the category value, and
// never into a path.
TEST(CddbReadRecord, CategoryNeverLeadsOutOfTheCache) {
    // A line break in the category would start a second command, and a blank would shift the
    // arguments, so these must be refused before anything is sent. Path-like names may be sent,
    // because the cache file is named after the disc identifier alone.
    struct Case {
        const char* category;
        bool sent;
    } cases[] = {
        {"../../escape", true},
        {"/etc", true},
        {"rock\r\ncddb write", false},
        {"two words", false},
    };
    for (const Case& c : cases) {
        // The cache is placed one level down in a directory of its own, so that a record stored
        // beside it instead of inside it would show in the listing.
        testpeers::TempDir outer;
        Cddbp t(
            Scenario({Rule("cddb read", "\"210 x 1801c003 follows\", " + std::string(kRecord))}));
        ASSERT_TRUE(t.Ready());
        t.session.cacheDirectory = (outer.path() / "cache").string();
        fs::create_directory(t.session.cacheDirectory);
        CddbReadBanner(&t.session);
        t.session.discId = 0x1801c003;
        EXPECT_EQ(CddbReadRecord(&t.session, c.category, 0x1801c003), c.sent ? 1 : 0);
        t.server.Stop();
        std::vector<fs::path> files = Files(outer.path());
        if (c.sent) {
            ASSERT_EQ(files.size(), 2u) << c.category;  // the cache directory and the record
            EXPECT_EQ(CategoryOf(outer.path() / "cache" / "1801c003"), c.category);
            EXPECT_EQ(t.server.Commands(), std::vector<std::string>{std::string("cddb read ") +
                                                                    c.category + " 1801c003"});
        } else {
            // Only the cache directory itself is there.
            EXPECT_EQ(files.size(), 1u) << c.category;
            EXPECT_TRUE(t.server.Commands().empty());
        }
    }
}

TEST(CddbReadRecord, NoCacheDirectoryStoresNothing) {
    Cddbp t(
        Scenario({Rule("cddb read", "\"210 rock 1801c003 follows\", " + std::string(kRecord))}));
    ASSERT_TRUE(t.Ready());
    // An empty directory name means no cache; the record is still read and parsed.
    t.session.cacheDirectory.clear();
    CddbReadBanner(&t.session);
    EXPECT_EQ(CddbReadRecord(&t.session, "rock", 0x1801c003), 1);
    EXPECT_EQ(t.session.artist.value_or(""), "Some Artist");
}

TEST(CddbReadListLine, EndsAtTheDotLineOrTheEndOfTheStream) {
    // The greeting supplies the list lines, so they can be read straight from the connection
    // without a command or a rule.
    Cddbp t(Scenario({}, "[\"first\", \"second\", \".\", \"after\", {\"close\": true}]"));
    ASSERT_TRUE(t.Ready());
    char line[kCddbLineSize];
    CddbSession& s = t.session;
    // This call must not consume anything either: the first read after CddbOpenList still gets
    // "first".
    EXPECT_EQ(CddbReadListLine(&s, line, sizeof line), nullptr);  // no list open
    CddbOpenList(&s);
    ASSERT_NE(CddbReadListLine(&s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "first\r\n");
    ASSERT_NE(CddbReadListLine(&s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "second\r\n");
    EXPECT_EQ(CddbReadListLine(&s, line, sizeof line), nullptr);
    EXPECT_EQ(s.listEnd, CddbListEnd::Terminated);
    EXPECT_EQ(s.listActive, 0);

    // The second list goes on where the first one ended, after the "." line, which was consumed
    // but not handed out.
    CddbOpenList(&s);
    ASSERT_NE(CddbReadListLine(&s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "after\r\n");
    EXPECT_EQ(CddbReadListLine(&s, line, sizeof line), nullptr);
    EXPECT_EQ(s.listEnd, CddbListEnd::Broken);
    EXPECT_EQ(s.listActive, 0);
}

// A blank becomes "+", so a real plus sign has to become "%2B" to stay distinct. The third row
// lists characters that pass unchanged, and the fourth a byte above 7f, which is not escaped
// either. The return value is the encoded length without the terminator.
TEST(UrlEncode, EscapesTheReservedSet) {
    struct Case {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"cddb query 1801c003 3 150", "cddb+query+1801c003+3+150"},
        {"!\"#$%&'(),:;<=>?{\\}~+",
         "%21%22%23%24%25%26%27%28%29%2C%3A%3B%3C%3D%3E%3F%7B%5C%7D%7E%2B"},
        {"a/b@c.d-e_f*[]|^`", "a/b@c.d-e_f*[]|^`"},
        {"caf\xe9", "caf\xe9"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[256];
        EXPECT_EQ(UrlEncode(c.text, out, sizeof out), std::strlen(c.encoded)) << c.text;
        EXPECT_STREQ(out, c.encoded);
    }
}

// Eight bytes hold seven characters and the terminator. When the text does not fit, the result is
// 0, but the buffer still holds the terminated part that did.
TEST(UrlEncode, CutsAtTheLastPieceThatFits) {
    char out[8];
    EXPECT_EQ(UrlEncode("abcdefg", out, sizeof out), 7u);
    EXPECT_EQ(UrlEncode("abcdefgh", out, sizeof out), 0u);
    EXPECT_STREQ(out, "abcdefg");
    EXPECT_EQ(UrlEncode("abc#", out, sizeof out), 6u);   // 3 + "%23"
    // The bound for an escape is one byte stricter than for a plain character: after "abcd", "%23"
    // and the terminator would fill the buffer exactly, and the escape is still refused.
    EXPECT_EQ(UrlEncode("abcd#", out, sizeof out), 0u);  // an escape needs four of the room
    EXPECT_STREQ(out, "abcd");
}

// HTTP mode against the CDDB script behind lighttpd.
class HttpSession : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(web_.Start()) << web_.Log();
        session_.cacheDirectory = cache_.path().string();
        // Url() already includes the script's path, which CddbOpenHttp takes as a separate
        // argument, so the address is built from the port.
        std::string server = "http://127.0.0.1:" + std::to_string(web_.port());
        ASSERT_EQ(CddbOpenHttp(&session_, server.c_str(), nullptr, "/~cddb/cddb.cgi"), 1);
    }
    // Declared first, so the capture is in place before the server and the session exist and is
    // destroyed after them.
    testsupport::StatusCapture status_;
    testpeers::CgiWebServer web_;
    testpeers::TempDir cache_;
    CddbSession session_;
};

// Only two requests are expected although three exchanges are made: reading the banner sends
// nothing, and the hello has no request of its own. It travels as a parameter on each command, the
// proto command included.
TEST_F(HttpSession, EveryCommandCarriesTheHandshake) {
    web_.AddRecord("rock", "1801c003", "# xmcd\nDTITLE=Some Artist / Some Title\nTTITLE0=First\n");
    EXPECT_EQ(CddbReadBanner(&session_), 1);
    EXPECT_EQ(CddbHello(&session_, "anonymous", "localhost"), 1);
    session_.discId = 0x1801c003;
    EXPECT_EQ(CddbReadRecord(&session_, "rock", 0x1801c003), 1);
    EXPECT_EQ(session_.artist.value_or(""), "Some Artist");
    EXPECT_EQ(session_.tracks[0].title.value_or(""), "First");
    EXPECT_EQ(CategoryOf(cache_.path() / "1801c003"), "rock");
    const std::string hello = "&hello=anonymous+localhost+Quillet+2.00&proto=3";
    EXPECT_EQ(web_.Requests(), (std::vector<std::string>{
                                   "GET /~cddb/cddb.cgi?cmd=proto+3" + hello,
                                   "GET /~cddb/cddb.cgi?cmd=cddb+read+rock+1801c003" + hello}));
}

// Each call reports the bytes it was given as sent, though nothing leaves before the line feed in
// the third piece. The two requests are the proto from CddbHello and the joined command.
TEST_F(HttpSession, PiecesWithoutALineFeedWaitForTheRest) {
    ASSERT_EQ(CddbHello(&session_, "anonymous", "localhost"), 1);
    EXPECT_EQ(CddbSendCommand(&session_, "cddb ", 5), 5);
    EXPECT_EQ(CddbSendCommand(&session_, "read rock ", 10), 10);
    EXPECT_EQ(CddbSendCommand(&session_, "1801c003\n", 9), 9);
    std::vector<std::string> requests = web_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(requests[1].rfind("GET /~cddb/cddb.cgi?cmd=cddb+read+rock+1801c003&hello=", 0), 0u);
}

TEST_F(HttpSession, LongCommandIsCutToFitTheRequest) {
    ASSERT_EQ(CddbHello(&session_, "anonymous", "localhost"), 1);
    std::string command = "cddb query " + std::string(3000, '1') + "\n";
    CddbSendCommand(&session_, command.c_str(), static_cast<std::int32_t>(command.size()));
    std::vector<std::string> requests = web_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Drops the four characters of "GET " and keeps the address.
    const std::string& uri = requests[1].substr(4);
    // The address fills its room up to the terminator. The cut is taken from the command, so the
    // handshake parameters that follow it must still be whole.
    EXPECT_EQ(uri.size(), kCddbCommandUrlRoom - 1);
    EXPECT_NE(uri.find("&hello=anonymous+localhost+Quillet+2.00&proto=3"), std::string::npos);
}

TEST_F(HttpSession, StatusOtherThan200FailsTheCommand) {
    web_.SetBehaviour("status=404 Not Found");
    // The command ends in a line feed, so the request goes out within this call and its failure
    // comes back as -1 instead of the 8 bytes given.
    EXPECT_EQ(CddbSendCommand(&session_, "proto 3\n", 8), -1);
    // The status line shows the server's reason text without the number.
    EXPECT_EQ(status_.Last(), "HTTP Error: Not Found");
}

}  // namespace
