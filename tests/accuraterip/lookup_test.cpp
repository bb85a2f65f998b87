// The lookup against real servers on 127.0.0.1: Debian's lighttpd serving hand-made database
// files for discs made by mkdisc.py and read through the CD layer, tinyproxy as the CDDB page's
// proxy, and a replaying server for the answers a well-behaved web server never gives.
#include <functional>

#include "artest.h"
#include "grab/checksums.h"
#include "servers.h"
#include "settings/keys.h"
#include "tests/cdrom/cdtest.h"

namespace {

// Why a lookup was not checked, as the rip log has it.
std::string Reason(const ArLookup& lookup) {
    return Worded(TextReader::Log, lookup.reason);
}

using artest::Entry;
using artest::TrackSum;
using testpeers::CgiWebServer;
using testpeers::ReplayServer;
using testpeers::TestProxy;

// Goes on behind the inserted text, so a replacement that contains from is not replaced again.
// from must not be empty, since an empty string is found at every position. The tests use it to
// turn "port PORT" into the port a server really got.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// The fixture for a lookup of a disc made on the spot. UseImage has to run first: it fills
// layout_, disc_ and rips_, and the helpers below only read them to build the file's path, its
// entries and the expected texts.
class ArLookupTest : public cdtest::CdTest {
  protected:
    // Makes the image, reads its table through the CD layer and takes each audio track's
    // checksums from the BIN as the grab computes them.
    void UseImage(const std::string& options) {
        const std::string base = dir_ + "/disc";
        layout_ = artest::MakeImage(base, options);
        // MakeImage only records a failed run and carries on, so an empty layout has to stop the
        // setup here.
        ASSERT_FALSE(layout_.empty());
        ASSERT_EQ(UseDrives({base + ".cue"}), CDU_OK);
        ASSERT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
        DiscInfo info;
        ASSERT_EQ(_CduGetDiscInfo(0, &info), CDU_OK);
        ASSERT_EQ(ArDiscOf(info, &disc_), kArOk);
        // Needs both results from above: info for each track's frames and disc_ for which tracks
        // are audio.
        rips_ = artest::RipsOfImage(testfiles::ReadFile(base + ".bin"), info, disc_);
    }

    // The database file's place on a web server.
    std::string FilePath() const { return "accuraterip/" + ArAddress(disc_); }

    ArSettings SettingsFor(std::uint16_t port) const {
        // Handle 0 gives the defaults, with the proxy off, so that a test's request goes straight
        // to the local port.
        ArSettings s = ReadArSettings(0);
        s.server = "http://127.0.0.1:" + std::to_string(port);
        return s;
    }

    // Each audio track's v1 (or v2) checksum with this confidence.
    std::vector<TrackSum> Sums(std::uint8_t confidence, bool v2) const {
        std::vector<TrackSum> sums;
        for (const ArTrackRip& r : rips_) {
            // An entry has one checksum field and no mark for its version, so v1 and v2 sums go
            // into the same place. The sector-450 sum stays 0; the expected matches do not depend
            // on it.
            sums.push_back({confidence, v2 ? r.v2 : r.v1, 0});
        }
        return sums;
    }

    // One text for each audio track in disc order, then the summary, so a disc of three tracks
    // gives four texts.
    std::vector<std::string> Texts(const ArLookup& lookup) const {
        std::vector<std::string> texts;
        for (const ArTrackVerdict& v : ArVerdictsOf(disc_, lookup, rips_)) {
            texts.push_back(ArVerdictText(v));
        }
        texts.push_back(ArSummaryText(lookup, ArVerdictsOf(disc_, lookup, rips_)));
        return texts;
    }

    // What mkdisc.py printed about the image; the reference address is computed from it
    // independently of the CD layer.
    std::string layout_;
    ArDisc disc_;
    // In the order of disc_.audioTracks, which is also the order of the tracks within a database
    // entry.
    std::vector<ArTrackRip> rips_;
};

// One database file and what the lookup must make of it. The function gets the disc and its
// correct sums in both versions and returns the bytes to serve.
struct FileCase {
    const char* name;
    // The file at the disc's address (none for a missing one); the texts expected, "PORT" for
    // the server's port.
    std::function<std::string(const ArDisc&, const std::vector<TrackSum>& v1,
                              const std::vector<TrackSum>& v2)>
        file;
    ArStatus status;
    std::vector<std::string> texts;
};

// The cases are written for an image of three audio tracks, with v1 sums of confidence 7 and v2
// sums of confidence 9, as FilesOnAWebServer passes them. Changing either there changes the
// numbers in these texts.
std::vector<FileCase> FileCases() {
    using S = std::vector<TrackSum>;
    return {
        {"AllAccurate",
         [](const ArDisc& d, const S& v1, const S&) { return Entry(d, v1); },
         ArStatus::Found,
         {"Track 1: Accurately ripped (confidence 7, v1)",
          "Track 2: Accurately ripped (confidence 7, v1)",
          "Track 3: Accurately ripped (confidence 7, v1)", "AccurateRip: every track accurate"}},
        {"OneEntryV1AnotherV2",
         [](const ArDisc& d, const S& v1, const S& v2) {
             // Both entries match the whole disc, so each track reports the match with the higher
             // confidence: track 1 has 12 for v1 against 9 for v2, tracks 2 and 3 have 7 against
             // 9.
             S low = v1;
             low[0].confidence = 12;  // track 1's v1 has more submissions than its v2
             return Entry(d, low) + Entry(d, v2);
         },
         ArStatus::Found,
         {"Track 1: Accurately ripped (confidence 12, v1)",
          "Track 2: Accurately ripped (confidence 9, v2)",
          "Track 3: Accurately ripped (confidence 9, v2)", "AccurateRip: every track accurate"}},
        {"WrongChecksumForTrack2",
         [](const ArDisc& d, const S& v1, const S& v2) {
             S wrong = v1;
             // Track 2 is spoiled in both entries, since one good sum would be enough for a match.
             // Its submissions still count: 7 + 9 = 16. Tracks 1 and 3 keep their better match, v2
             // with 9.
             wrong[1].checksum ^= 0x40;
             S wrongToo = v2;
             wrongToo[1].checksum += 1;
             return Entry(d, wrong) + Entry(d, wrongToo);
         },
         ArStatus::Found,
         {"Track 1: Accurately ripped (confidence 9, v2)",
          "Track 2: Not accurate (16 submissions, none match)",
          "Track 3: Accurately ripped (confidence 9, v2)",
          "AccurateRip: 2 of 3 tracks accurate; not accurate: track 2"}},
        {"NoFile",
         nullptr,
         ArStatus::NotInDatabase,
         {"Track 1: Not in the database", "Track 2: Not in the database",
          "Track 3: Not in the database", "AccurateRip: not in the database"}},
        {"HtmlBody",
         [](const ArDisc&, const S&, const S&) {
             // The server delivers this page as a normal file, so only the body shows that it is
             // no database file. The disc then counts as not in the database, not as unchecked.
             return std::string(
                 "<!DOCTYPE html>\n<html><head><title>Welcome</title></head>"
                 "<body><p>This domain is parked.</p></body></html>\n");
         },
         ArStatus::NotInDatabase,
         {"Track 1: Not in the database", "Track 2: Not in the database",
          "Track 3: Not in the database",
          "AccurateRip: not in the database (the reply from 127.0.0.1 port PORT is not a list of "
          "entries)"}},
        {"CutBody",
         [](const ArDisc& d, const S& v1, const S&) {
             const std::string whole = Entry(d, v1) + Entry(d, v1);
             // An entry for three tracks is 13 + 3 * 9 = 40 bytes, so 75 of 80 are served. The
             // first entry is whole and would match, yet a reply that does not divide into whole
             // entries is refused altogether.
             return whole.substr(0, whole.size() - 5);
         },
         ArStatus::NotInDatabase,
         {"Track 1: Not in the database", "Track 2: Not in the database",
          "Track 3: Not in the database",
          "AccurateRip: not in the database (the reply from 127.0.0.1 port PORT is not a list of "
          "entries)"}},
        {"OtherDiscsEntry",
         [](const ArDisc& d, const S& v1, const S&) {
             // Well formed and served at the right address, with only the freedb id in its header
             // off by one. The matching sums must not count, and the reason differs from that for
             // an unreadable reply.
             return Entry(3, d.id1, d.id2, d.freedbId + 1, v1);
         },
         ArStatus::NotInDatabase,
         {"Track 1: Not in the database", "Track 2: Not in the database",
          "Track 3: Not in the database",
          "AccurateRip: not in the database (the reply holds no entry for this disc)"}},
    };
}

TEST_F(ArLookupTest, FilesOnAWebServer) {
    UseImage("--lengths 60,80,70");
    for (const FileCase& c : FileCases()) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so that no file of an earlier case is left at the same
        // address.
        CgiWebServer server;
        // An empty function adds no file, and the server then answers that it has none.
        if (c.file) {
            // Different confidences for the two versions, so that the texts show which entry a
            // match came from.
            server.AddFile(FilePath(), c.file(disc_, Sums(7, false), Sums(9, true)));
        }
        ASSERT_TRUE(server.Start()) << server.Log();
        const ArLookup lookup = LookUpAccurateRip(SettingsFor(server.port()), disc_);
        EXPECT_EQ(lookup.url,
                  "http://127.0.0.1:" + std::to_string(server.port()) + "/" + FilePath());
        EXPECT_EQ(lookup.status, c.status) << Reason(lookup);
        std::vector<std::string> expected;
        for (const std::string& text : c.texts) {
            // The port is known only once the server runs, so the texts carry PORT until now.
            expected.push_back(Replace(text, "PORT", std::to_string(server.port())));
        }
        EXPECT_EQ(Texts(lookup), expected);
    }
}

TEST_F(ArLookupTest, ServerDownIsNotChecked) {
    UseImage("--lengths 60,80");
    // A port picked as free and left without a listener, so the connection is refused at once
    // rather than timing out.
    const std::uint16_t port = testpeers::FreeTcpPort();
    const ArLookup lookup = LookUpAccurateRip(SettingsFor(port), disc_);
    EXPECT_EQ(lookup.status, ArStatus::NotChecked);
    const std::string summary = "AccurateRip: not checked (Connection refused: 127.0.0.1 port " +
                                std::to_string(port) + ")";
    EXPECT_EQ(Texts(lookup),
              (std::vector<std::string>{"Track 1: Not checked", "Track 2: Not checked", summary}));
}

// Three lookups with the same settings: everything up, then the web server stopped, then the proxy
// stopped as well. The order matters, because each step takes away one more peer and the reason
// must name the one that failed.
TEST_F(ArLookupTest, ThroughTheCddbPagesProxy) {
    UseImage("--lengths 60,80");
    CgiWebServer server;
    server.AddFile(FilePath(), Entry(disc_, Sums(4, false)));
    ASSERT_TRUE(server.Start()) << server.Log();
    TestProxy proxy;
    ASSERT_TRUE(proxy.Start()) << proxy.Log();
    // The keys as the CDDB page stores them, read once from the profile.
    HINI hini = OpenSettings(kProfileName);
    ASSERT_TRUE(WriteTextSetting(hini, SettingId::AccurateRipServer,
                                 "http://127.0.0.1:" + std::to_string(server.port())));
    ASSERT_TRUE(WriteIntSetting(hini, SettingId::CddbUseProxy, 1));
    ASSERT_TRUE(WriteTextSetting(hini, SettingId::CddbProxyServer, "127.0.0.1"));
    ASSERT_TRUE(WriteIntSetting(hini, SettingId::CddbProxyPort, proxy.port()));
    // Read after all four writes and through the same handle. The values are held in settings, so
    // the handle can be closed before the lookups.
    ArSettings settings = ReadArSettings(hini);
    CloseSettings(hini);

    const ArLookup lookup = LookUpAccurateRip(settings, disc_);
    EXPECT_EQ(lookup.status, ArStatus::Found) << Reason(lookup);
    EXPECT_EQ(ArSummaryText(lookup, ArVerdictsOf(disc_, lookup, rips_)),
              "AccurateRip: every track accurate");
    // The request went through the proxy.
    EXPECT_NE(proxy.Log().find(ArAddress(disc_)), std::string::npos) << proxy.Log();

    // The web server gone, the proxy answers for it; the proxy gone, it is named.
    server.Stop();
    const ArLookup noServer = LookUpAccurateRip(settings, disc_);
    EXPECT_EQ(noServer.status, ArStatus::NotChecked);
    // Finding the text at position 0 makes this a test of the beginning. Only the first digit is
    // fixed, since the exact 5xx code is the proxy's choice.
    EXPECT_EQ(Reason(noServer).rfind("HTTP status 5", 0), 0u) << Reason(noServer);
    EXPECT_NE(
        Reason(noServer).find(" through the proxy 127.0.0.1 port " + std::to_string(proxy.port())),
        std::string::npos)
        << Reason(noServer);
    proxy.Stop();
    // With the proxy itself refusing the connection, the reason names the proxy's address and not
    // the web server's.
    const ArLookup noProxy = LookUpAccurateRip(settings, disc_);
    EXPECT_EQ(ArLookupText(noProxy),
              "AccurateRip: not checked (Connection refused: proxy "
              "127.0.0.1 port " +
                  std::to_string(proxy.port()) + ")");
}

// Each case scripts the raw bytes of one bad answer. All of them must end as not checked with a
// reason of their own, and never as not in the database, because such an answer says nothing about
// the disc.
TEST_F(ArLookupTest, AnswersAWebServerShouldNotGive) {
    UseImage("--lengths 60,80");
    // Has no closing blank line, so that each case can add its own length header before the body.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    // Sent 17 times this makes 1114112 bytes, one chunk more than the 1048576 of 1 MiB; 16 would
    // be exactly the limit. Chunked transfer announces no total, so the excess shows only while
    // the body arrives.
    const std::string chunk(65536, '\x01');
    char size[16];
    // The length line of a chunk is in hexadecimal: 65536 gives 10000 and CR LF, 7 characters that
    // fit the buffer with room to spare.
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    struct Case {
        const char* name;
        std::vector<testpeers::ReplayStep> script;
        const char* reason;  // PORT for the server's port
    };
    const Case cases[] = {
        {"Status503",
         {testpeers::ReadRequest(),
          testpeers::Send("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n")},
         "HTTP status 503: 127.0.0.1 port PORT"},
        {"Status403",
         {testpeers::ReadRequest(),
          testpeers::Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 5\r\n\r\nno no")},
         "HTTP status 403: 127.0.0.1 port PORT"},
        {"CutTransfer",
         {testpeers::ReadRequest(),
          testpeers::Send(head + "Content-Length: 500\r\n\r\n" + std::string(40, '\x02'))},
         "The reply was cut short: 127.0.0.1 port PORT"},
        {"ClosedWithoutReply",
         {testpeers::ReadRequest()},
         "The connection closed without a reply: 127.0.0.1 port PORT"},
        {"Silent",
         {testpeers::ReadRequest(), testpeers::Hang()},
         "No whole reply within 300 ms: 127.0.0.1 port PORT"},
        {"TricklingBytes",
         {testpeers::ReadRequest(), testpeers::Send(head + "Content-Length: 100\r\n\r\n"),
          testpeers::Pause(100), testpeers::Send("\x01"), testpeers::Pause(100),
          testpeers::Send("\x01"), testpeers::Pause(100), testpeers::Send("\x01"),
          testpeers::Pause(100), testpeers::Send("\x01"), testpeers::Hang()},
         "No whole reply within 300 ms: 127.0.0.1 port PORT"},
        {"LongerThanTheLimit",
         {testpeers::ReadRequest(), testpeers::Send(head + "Transfer-Encoding: chunked\r\n\r\n"),
          testpeers::Repeat(size + chunk + "\r\n", 17), testpeers::Send("0\r\n\r\n")},
         "The reply is longer than 1 MiB: 127.0.0.1 port PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayServer server(c.script);
        ASSERT_TRUE(server.Start());
        ArSettings settings = SettingsFor(server.port());
        // Short, so that the silent cases end quickly. The limit covers the whole reply: the
        // trickling case sends a byte about every 100 ms, so no single gap reaches 300 ms, and it
        // must be given up all the same.
        settings.timeoutMs = 300;
        const ArLookup lookup = LookUpAccurateRip(settings, disc_);
        EXPECT_EQ(lookup.status, ArStatus::NotChecked);
        EXPECT_EQ(Reason(lookup), Replace(c.reason, "PORT", std::to_string(server.port())));
        // Bytes received before the failure must not turn up as entries.
        EXPECT_TRUE(lookup.entries.empty());
        const std::vector<std::string> lines = server.ReceivedLines();
        // Stops here when nothing arrived, since the first line is read next.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "GET /" + FilePath() + " HTTP/1.1");
        // The header is looked for among all lines, because the order of headers is not part of
        // the check.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "User-Agent: Quillet/2.0"), lines.end());
    }
}

TEST_F(ArLookupTest, FileLongerThanTheLimitIsRefused) {
    UseImage("--lengths 60,80");
    CgiWebServer server;
    // Whole entries, but more than a reply may hold.
    std::string file;
    // 13 + 2 * 9 = 31 bytes for two tracks. With 1 MiB as the limit the loop stops at 33826
    // entries, or 1048606 bytes, so the file is well formed and fails by its length alone.
    const std::string entry = Entry(disc_, Sums(1, false));
    while (file.size() <= kArReplyLimit) {
        file += entry;
    }
    server.AddFile(FilePath(), file);
    ASSERT_TRUE(server.Start()) << server.Log();
    const ArLookup lookup = LookUpAccurateRip(SettingsFor(server.port()), disc_);
    EXPECT_EQ(ArLookupText(lookup),
              "AccurateRip: not checked (The reply is longer than 1 MiB: "
              "127.0.0.1 port " +
                  std::to_string(server.port()) + ")");
}

TEST_F(ArLookupTest, TurnedOffOrUnusableSettingsAskNobody) {
    UseImage("--lengths 60,80");
    // Listens only to count connections. The settings point at it, so a lookup that went ahead in
    // spite of its settings would show up in the count.
    ReplayServer server({testpeers::ReadRequest()});
    ASSERT_TRUE(server.Start());
    struct Case {
        std::function<void(ArSettings*)> change;
        const char* reason;
    };
    // Each change spoils one thing in settings that would otherwise work, so the reason can come
    // only from that.
    const Case cases[] = {
        {[](ArSettings* s) { s->lookup = 0; }, "turned off: AccurateRip Lookup is 0"},
        {[](ArSettings* s) { s->server.clear(); }, "no server: AccurateRip Server is empty"},
        {[](ArSettings* s) {
             s->useProxy = 1;
             s->proxyServer.clear();
         },
         "the proxy is on, but CDDB ProxyServer is empty"},
        {[](ArSettings* s) {
             s->useProxy = 1;
             s->proxyServer = "127.0.0.1";
             // Above 65535, the highest TCP port, so it has to be refused before a connection is
             // tried.
             s->proxyPort = 70000;
         },
         "the proxy port 70000 is not a port number (1 to 65535)"},
    };
    for (const Case& c : cases) {
        ArSettings settings = SettingsFor(server.port());
        c.change(&settings);
        const ArLookup lookup = LookUpAccurateRip(settings, disc_);
        EXPECT_EQ(lookup.status, ArStatus::NotChecked);
        EXPECT_EQ(Reason(lookup), c.reason);
    }
    // Here the settings are good and the disc is the empty one, so the disc alone has to stop the
    // lookup.
    EXPECT_EQ(Reason(LookUpAccurateRip(SettingsFor(server.port()), ArDisc())),
              "the disc has no audio track");
    // Checked once at the end, so it covers the cases above and the empty disc together.
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(ArLookupTest, SettingsComeFromTheKeyTable) {
    // No profile is open here, so these are the values that apply when the keys are absent.
    const ArSettings defaults = ReadArSettings(0);
    EXPECT_EQ(defaults.server, "http://www.accuraterip.com");
    EXPECT_EQ(defaults.lookup, 1);
    EXPECT_EQ(defaults.useProxy, 0);
    EXPECT_EQ(defaults.proxyServer, "");
    EXPECT_EQ(defaults.proxyPort, 80);
    EXPECT_EQ(defaults.timeoutMs, kArTimeoutMs);
    HINI hini = OpenSettings(kProfileName);
    // Each stored value differs from its default, so a key that was not read, or was read from the
    // wrong place, cannot pass unnoticed.
    ASSERT_TRUE(WriteTextSetting(hini, SettingId::AccurateRipServer, "http://ar.example:8080/"));
    ASSERT_TRUE(WriteIntSetting(hini, SettingId::AccurateRipLookup, 0));
    ASSERT_TRUE(WriteIntSetting(hini, SettingId::CddbUseProxy, 1));
    ASSERT_TRUE(WriteTextSetting(hini, SettingId::CddbProxyServer, "proxy.example"));
    ASSERT_TRUE(WriteIntSetting(hini, SettingId::CddbProxyPort, 3128));
    const ArSettings stored = ReadArSettings(hini);
    CloseSettings(hini);
    // Kept as stored, trailing slash included; ArUrl drops such slashes when it builds the
    // address.
    EXPECT_EQ(stored.server, "http://ar.example:8080/");
    EXPECT_EQ(stored.lookup, 0);
    EXPECT_EQ(stored.useProxy, 1);
    EXPECT_EQ(stored.proxyServer, "proxy.example");
    EXPECT_EQ(stored.proxyPort, 3128);
}

class ArLookupOfImage : public ArLookupTest, public ::testing::WithParamInterface<const char*> {};

// Puts the file where the reference script says it belongs, not where ArAddress does. The lookup
// can find it only when both agree on the address.
TEST_P(ArLookupOfImage, FileAtTheReferenceAddressIsFound) {
    UseImage(GetParam());
    const std::vector<std::string> reference =
        artest::ReferenceAddresses({artest::TocOfLayout(layout_)});
    ASSERT_EQ(reference.size(), 1u);
    CgiWebServer server;
    // Only v2 sums are served, so each track must match by v2, and the confidence of 21 must come
    // through unchanged.
    server.AddFile("accuraterip/" + reference[0], Entry(disc_, Sums(21, true)));
    ASSERT_TRUE(server.Start()) << server.Log();
    const ArLookup lookup = LookUpAccurateRip(SettingsFor(server.port()), disc_);
    ASSERT_EQ(lookup.status, ArStatus::Found) << lookup.url;
    const std::vector<ArTrackVerdict> verdicts = ArVerdictsOf(disc_, lookup, rips_);
    // Without this a missing verdict would go unseen, as the loop checks only those that are
    // there.
    ASSERT_EQ(verdicts.size(), disc_.audioTracks.size());
    for (const ArTrackVerdict& v : verdicts) {
        // v.track counts from 0 and the text from 1.
        EXPECT_EQ(ArVerdictText(v), "Track " + std::to_string(v.track + 1) +
                                        ": Accurately ripped (confidence 21, v2)");
    }
    EXPECT_EQ(ArSummaryText(lookup, verdicts), "AccurateRip: every track accurate");
}

std::string LayoutName(const ::testing::TestParamInfo<const char*>& info) {
    // Chosen by position, so the names must stay in the order of the values below, one for each.
    // The option strings cannot serve as names themselves, since GoogleTest allows no blanks or
    // dashes there.
    const char* names[] = {"EnhancedCd", "MixedModeCd", "OneTrackLate"};
    return names[info.index];
}

// The data track comes last, then first, which moves the audio tracks' indexes. The single track
// starting at frame 200 is both first and last on its disc, and its audio begins 50 sectors into
// the BIN.
INSTANTIATE_TEST_SUITE_P(Layouts, ArLookupOfImage,
                         ::testing::Values("--lengths 60,80,70 --data-track",
                                           "--lengths 60,80,70 --data-first",
                                           "--lengths 100 --first-frame 200"),
                         LayoutName);

}  // namespace
