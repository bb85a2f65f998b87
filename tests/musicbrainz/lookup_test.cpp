// The lookup against lighttpd serving replies in the web service's shape on 127.0.0.1: the
// request it sends, the releases it returns, the kept replies that answer without the network,
// and every failure with a text that names the server and no release at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "musicbrainz/cache.h"
#include "musicbrainz/lookup.h"
#include "replies.h"
#include "servers.h"
#include "settings/profile.h"
#include "tests/support/scratch.h"
#include "ws_server.h"

namespace {

namespace fs = std::filesystem;
using mbtest::Credit;
using mbtest::DiscReply;
using mbtest::ReleaseSpec;
using mbtest::Songs;
using mbtest::TrackSpec;

// Both ids have a disc id's form, 28 characters ending in '-'. They are fixed texts and not worked
// out from a disc, so a reply has to be stored under the very id that is looked up.
const std::string kDisc = "49HHV7Eb8UKF3aQiNmu1GR8vKTY-";
const std::string kDisc2 = "Wn8eRBtOLn5Hq3mBzmmrVZBEx5Y-";

// gtest builds a new fixture for each test, so the directory, the server and the settings are
// fresh every time. The request gate is not: it belongs to the process, which is why it is reset
// on both sides of a test.
class MusicBrainzLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        testpeers::ClearProxyEnvironment();
        MbResetRequestGate();
        // A fatal failure here keeps the test body from running. The server has to be up before
        // its address is copied into the settings below.
        ASSERT_TRUE(server_.Start()) << server_.Log();
        cache_ = dir_.path() / "cache";
        fs::create_directory(cache_);
        settings_.server = server_.Url();
        settings_.cacheDirectory = cache_.string();
    }
    void TearDown() override { MbResetRequestGate(); }

    // Checks on each call that the returned code and the one in the result agree, so the tests
    // need to look at the result only. The gate is left as it is: a test that looks up twice
    // resets it itself where the spacing or a block would matter.
    MbLookupResult Look(const std::string& id = kDisc) {
        MbLookupResult result;
        EXPECT_EQ(MbLookupDisc(settings_, id, &result), result.code);
        return result;
    }
    // The start of the failure texts. It is put together at run time because it holds the address
    // the server was started on.
    std::string ServerName() const { return "MusicBrainz server " + server_.Url(); }

    testpeers::TempDir dir_;
    testpeers::WebServiceServer server_;
    fs::path cache_;
    MbSettings settings_;
};

TEST_F(MusicBrainzLookup, OneReleaseIsAskedForByItsIdAndKept) {
    // The spec reads: release id, title, credits as pairs of name and joining text, then media,
    // each with its disc ids and its tracks. Here that is one medium carrying kDisc and the tracks
    // "Song 1" to "Song 3".
    ReleaseSpec r{"rel-1", "Album", {{"Band", ""}}, {{{kDisc}, Songs(3)}}};
    const std::string body = DiscReply(kDisc, {r});
    server_.Reply(kDisc, body);

    MbLookupResult found = Look();
    ASSERT_EQ(found.code, kMbFound) << found.message;
    EXPECT_FALSE(found.fromCache);
    EXPECT_EQ(found.message, "");
    EXPECT_EQ(found.note, "");
    ASSERT_EQ(found.releases.size(), 1u);
    EXPECT_EQ(found.releases[0].title, "Album");
    EXPECT_EQ(found.releases[0].artist, "Band");
    ASSERT_EQ(found.releases[0].tracks.size(), 3u);
    EXPECT_EQ(found.releases[0].tracks[2].title, "Song 3");

    const std::vector<std::string> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The server logs a request as fields parted by tabs: the path with its query, the user agent,
    // the accepted type. The whole line is compared, so another order of the inc parts fails too.
    EXPECT_EQ(requests[0], "/ws/2/discid/" + kDisc +
                               "?inc=recordings+artist-credits+labels&fmt=json\t" + MbUserAgent() +
                               "\tapplication/json");
    // The user agent must be the name with a major.minor version, then one contact without blanks
    // in parentheses. The web service asks its clients to identify themselves this way.
    EXPECT_TRUE(std::regex_match(MbUserAgent(), std::regex(R"(Quillet/[0-9]+\.[0-9]+ \( \S+ \))")))
        << MbUserAgent();
    // What is kept is the reply's own bytes, not a text written anew from the parsed releases.
    EXPECT_EQ(testpeers::ReadFile(MbCacheFileName(cache_.string(), kDisc)), body);

    // Without the server the kept reply answers.
    server_.Stop();
    // With the server stopped a request could only fail, so a found result here must have come
    // from the file.
    MbLookupResult again = Look();
    ASSERT_EQ(again.code, kMbFound) << again.message;
    EXPECT_TRUE(again.fromCache);
    ASSERT_EQ(again.releases.size(), 1u);
    EXPECT_EQ(again.releases[0].releaseId, "rel-1");
}

// Several releases come back as a list to choose from; a various-artists release keeps each
// track's artist; of a two-disc release the disc's own medium is taken.
TEST_F(MusicBrainzLookup, ReleasesOfEveryShape) {
    ReleaseSpec first{"rel-a", "Album", {{"Band", ""}}, {{{kDisc}, Songs(2)}}};
    ReleaseSpec reissue{"rel-b", "Album (Remaster)", {{"Band", ""}}, {{{kDisc}, Songs(2)}}};
    // Only country and date are changed. What the spec leaves alone keeps the helper's values,
    // which is where the last number in the summary below comes from.
    reissue.country = "US";
    reissue.date = "2011";
    ReleaseSpec compilation{"rel-va", "Hits", {{"Various Artists", ""}}, {}};
    // The credits of a track are joined with the text beside each name: "Singer" + " & " + "Band"
    // gives "Singer & Band". The id kept for such a track is that of the first name.
    compilation.media.push_back({{kDisc2},
                                 {TrackSpec{"Opening", {{"Singer", " & "}, {"Band", ""}}, {}},
                                  TrackSpec{"Closing", {{"Other", ""}}, {}}}});
    ReleaseSpec box{"rel-box", "Box", {{"Band", ""}}, {}};
    // The first medium has another disc id and four tracks, the second has kDisc2 and three.
    // Taking a medium by its position instead of its id would show in the count and in the "One "
    // titles.
    box.media.push_back({{"aaaaaaaaaaaaaaaaaaaaaaaaaaa-"}, Songs(4, "One ")});
    box.media.push_back({{kDisc2}, Songs(3, "Two ")});

    server_.Reply(kDisc, DiscReply(kDisc, {first, reissue}));
    MbLookupResult several = Look(kDisc);
    ASSERT_EQ(several.code, kMbFound) << several.message;
    ASSERT_EQ(several.releases.size(), 2u);
    EXPECT_EQ(several.releases[0].releaseId, "rel-a");
    EXPECT_EQ(several.releases[1].releaseId, "rel-b");
    EXPECT_EQ(MbReleaseSummary(several.releases[1]),
              "Band - Album (Remaster) (2011, US, 5012345678900)");

    // One reply holds both shapes, so the medium has to be picked for each release by itself.
    server_.Reply(kDisc2, DiscReply(kDisc2, {compilation, box}));
    MbLookupResult mixed = Look(kDisc2);
    ASSERT_EQ(mixed.code, kMbFound) << mixed.message;
    ASSERT_EQ(mixed.releases.size(), 2u);
    const MbRelease& va = mixed.releases[0];
    EXPECT_EQ(va.artist, "Various Artists");
    ASSERT_EQ(va.tracks.size(), 2u);
    EXPECT_EQ(va.tracks[0].artist, "Singer & Band");
    EXPECT_EQ(va.tracks[0].artistId, "artist-Singer");
    EXPECT_EQ(va.tracks[1].artist, "Other");
    const MbRelease& two = mixed.releases[1];
    EXPECT_EQ(two.discNumber, 2u);
    EXPECT_EQ(two.discCount, 2u);
    EXPECT_EQ(two.discId, kDisc2);
    ASSERT_EQ(two.tracks.size(), 3u);
    EXPECT_EQ(two.tracks[0].title, "Two 1");
    // The helper builds track ids from release, medium and position, so "m2-t1" shows that the
    // ids, too, are those of the second medium.
    EXPECT_EQ(two.tracks[0].trackId, "rel-box-m2-t1");
}

// Each failure: its code, its text, no release, and nothing kept.
TEST_F(MusicBrainzLookup, FailuresNameTheServerAndFillNothing) {
    ReleaseSpec r{"rel", "Album", {{"Band", ""}}, {{{kDisc}, Songs(2)}}};
    const std::string good = DiscReply(kDisc, {r});
    // The last 40 bytes are dropped, and the case below declares the shortened length. The
    // transfer is therefore complete as HTTP, and only the JSON parser can notice the cut.
    const std::string cut = good.substr(0, good.size() - 40);
    std::string wrongType = good;
    // The 15 characters are "title" in its quotes (7), the colon (1) and "Album" in its quotes
    // (7). The result is still valid JSON with an array where a text belongs. The search needs the
    // helper to write no blank after the colon.
    wrongType.replace(wrongType.find("\"title\":\"Album\""), 15, "\"title\":[1,2]");
    // 20u << 20 is 20,971,520 bytes, five times the limit of 4 MiB. It is sent once with a
    // Content-Length, which gives the size away beforehand, and once without, where only counting
    // the bytes as they arrive can tell.
    const std::string big(20u << 20, ' ');
    // The last field is what follows ServerName() in the message, so the text is compared whole.
    // The empty list differs from the rest in its code: the server did answer, and the disc is
    // simply not found.
    const struct {
        const char* what;
        std::string headers;
        std::string body;
        int code;
        std::string said;
    } cases[] = {
        {"cut JSON", "Content-Length: " + std::to_string(cut.size()), cut, kMbFailed,
         ": the reply is no disc reply: the reply is not JSON, or it was cut off"},
        {"wrong type", "Content-Length: " + std::to_string(wrongType.size()), wrongType, kMbFailed,
         ": the reply is no disc reply: releases[0].title is not a text"},
        {"20 MiB with its length", "Content-Length: " + std::to_string(big.size()), big, kMbFailed,
         ": the reply is larger than 4 MiB, which no disc reply is; it was refused"},
        {"20 MiB streamed", "Content-Type: application/json", big, kMbFailed,
         ": the reply is larger than 4 MiB, which no disc reply is; it was refused"},
        {"server error", "Status: 500 Internal Server Error", "oops", kMbFailed,
         " answered with HTTP status 500"},
        {"empty release list", "Content-Type: application/json",
         "{\"id\": \"" + kDisc + "\", \"releases\": []}", kMbNotFound,
         " knows the disc " + kDisc + " but no release with it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset the gate would space the cases a second apart.
        MbResetRequestGate();
        server_.RawReply(kDisc, c.headers, c.body);
        MbLookupResult result = Look();
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, ServerName() + c.said);
        EXPECT_TRUE(result.releases.empty());
        // This also guards the cases after it: a file left here could answer them in place of the
        // server.
        EXPECT_FALSE(fs::exists(MbCacheFileName(cache_.string(), kDisc)));
    }

    // No reply of the server's for this id: its 404.
    MbResetRequestGate();
    // No reply was stored for kDisc2 in this test, so the server's own 404 is what comes back.
    MbLookupResult missing = Look(kDisc2);
    EXPECT_EQ(missing.code, kMbNotFound);
    EXPECT_EQ(missing.message, ServerName() + " knows no disc with the id " + kDisc2);
    EXPECT_TRUE(missing.releases.empty());
}

// A 503 names the server's wait, and the process sends nothing more before it has passed.
TEST_F(MusicBrainzLookup, BusyServerIsLeftAloneForItsRetryAfter) {
    // The header text is written as for a CGI reply: its Status line sets the HTTP status, and
    // \r\n parts the headers.
    server_.RawReply(kDisc, "Status: 503 Service Unavailable\r\nRetry-After: 7",
                     "{\"error\": \"rate limited\"}");
    MbLookupResult busy = Look();
    EXPECT_EQ(busy.code, kMbBusy);
    EXPECT_EQ(busy.retryAfterSeconds, 7u);
    EXPECT_EQ(busy.message, ServerName() +
                                " is busy (503 Service Unavailable) and asks to wait 7 seconds "
                                "before the next request");
    EXPECT_TRUE(busy.releases.empty());

    // A good reply is now in place, so a second kMbBusy can only come from the process's own gate
    // and not from the server.
    server_.Reply(kDisc, DiscReply(kDisc, {ReleaseSpec{"r", "T", {}, {{{kDisc}, Songs(1)}}}}));
    MbLookupResult held = Look();
    EXPECT_EQ(held.code, kMbBusy);
    // Part of the 7 seconds has passed since the first reply, so the rest is only required to be 6
    // or more.
    EXPECT_GE(held.retryAfterSeconds, 6u);
    EXPECT_NE(held.message.find("asked for no request before"), std::string::npos) << held.message;
    EXPECT_EQ(server_.Requests().size(), 1u);

    // Lifts the block at once, so the test need not sit out the wait to see that lookups work
    // again.
    MbResetRequestGate();
    EXPECT_EQ(Look().code, kMbFound);
}

// What is never sent: a lookup switched off, an id that is no disc id, an address that is no
// web address.
TEST_F(MusicBrainzLookup, NothingIsSentWithoutAUsableRequest) {
    // With a good reply stored, a request that did slip out would be answered and would stand in
    // the server's log, which is checked at the end.
    server_.Reply(kDisc, DiscReply(kDisc, {ReleaseSpec{"r", "T", {}, {{{kDisc}, Songs(1)}}}}));
    settings_.use = false;
    MbLookupResult off = Look();
    EXPECT_EQ(off.code, kMbSwitchedOff);
    EXPECT_EQ(off.message, "MusicBrainz lookups are switched off (MusicBrainz Use is 0)");
    settings_.use = true;

    // The id goes into the request's path and names the kept file, so a text with dots and slashes
    // is refused as an id first.
    MbLookupResult badId = Look("../../etc/passwd");
    EXPECT_EQ(badId.code, kMbFailed);
    EXPECT_EQ(badId.message, "'../../etc/passwd' is no MusicBrainz disc id");

    // In order: another scheme, no scheme, a port without a host, a path without a host, a query,
    // and a blank in the host.
    for (const char* address : {"ftp://127.0.0.1", "musicbrainz.org", "http://:8080", "https:///ws",
                                "http://host?x=1", "http://a b"}) {
        settings_.server = address;
        MbLookupResult result = Look();
        EXPECT_EQ(result.code, kMbFailed) << address;
        // rfind with position 0 matches only at the start, so this tests the beginning of the
        // message and leaves the reason after it open.
        EXPECT_EQ(
            result.message.rfind(std::string("MusicBrainz server ") + address + ": the address", 0),
            0u)
            << result.message;
    }
    EXPECT_TRUE(server_.Requests().empty());
}

// Network failures: nobody listening, a server that says nothing, a body cut by the peer.
TEST_F(MusicBrainzLookup, NetworkFailuresAreSaid) {
    const std::uint16_t refused = testpeers::FreeTcpPort();
    settings_.server = "http://127.0.0.1:" + std::to_string(refused);
    MbLookupResult none = Look();
    EXPECT_EQ(none.code, kMbFailed);
    EXPECT_EQ(none.message.rfind(
                  "MusicBrainz server http://127.0.0.1:" + std::to_string(refused) + ": ", 0),
              0u);
    // Without its first letter the word matches both "Connect" and "connect".
    EXPECT_NE(none.message.find("onnect"), std::string::npos) << none.message;

    testpeers::ReplayServer silent({testpeers::ReadRequest(), testpeers::Hang()});
    ASSERT_TRUE(silent.Start());
    settings_.server = "http://127.0.0.1:" + std::to_string(silent.port());
    // The silent server reads the request and never answers, so this limit alone ends the lookup.
    // 300 ms keeps the test short.
    settings_.timeoutMs = 300;
    MbResetRequestGate();
    MbLookupResult quiet = Look();
    EXPECT_EQ(quiet.code, kMbFailed);
    EXPECT_NE(quiet.message.find("timed out"), std::string::npos) << quiet.message;
    silent.Stop();

    // The header promises 1000 bytes, but only 24 are sent before the connection closes. The
    // lookup has to take that as a failure, not as a short reply.
    testpeers::ReplayServer cutter(
        {testpeers::ReadRequest(),
         testpeers::Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                         "Content-Length: 1000\r\n\r\n{\"releases\": [{\"id\": \"r\""),
         testpeers::CloseConnection()});
    ASSERT_TRUE(cutter.Start());
    settings_.server = "http://127.0.0.1:" + std::to_string(cutter.port());
    // The usual limit is put back so that the closed connection ends this lookup, not the 300 ms
    // from before.
    settings_.timeoutMs = kMbTimeoutMs;
    MbResetRequestGate();
    MbLookupResult cut = Look();
    EXPECT_EQ(cut.code, kMbFailed);
    EXPECT_NE(cut.message.find("MusicBrainz server http://127.0.0.1:"), std::string::npos);
    EXPECT_TRUE(cut.releases.empty());
    EXPECT_FALSE(fs::exists(MbCacheFileName(cache_.string(), kDisc)));
}

// The cache reads regular files only and takes a broken one for no reply: the server is asked
// and its reply replaces whatever stood there. A cache that cannot be written is said.
TEST_F(MusicBrainzLookup, KeptRepliesThatAreNoneAreReplaced) {
    const std::string body = DiscReply(kDisc, {ReleaseSpec{"r", "T", {}, {{{kDisc}, Songs(1)}}}});
    server_.Reply(kDisc, body);
    const std::string name = MbCacheFileName(cache_.string(), kDisc);
    // Opening a pipe for reading waits for a writer, and there is none. A cache that did not look
    // at the kind of file first could hang here.
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    MbLookupResult pipe = Look();
    ASSERT_EQ(pipe.code, kMbFound) << pipe.message;
    EXPECT_FALSE(pipe.fromCache);
    EXPECT_TRUE(fs::is_regular_file(name));

    // The first 30 bytes of the reply are no complete JSON. The file can be opened and read, so
    // only parsing shows that it is broken.
    testpeers::WriteFile(name, body.substr(0, 30));
    MbResetRequestGate();
    MbLookupResult broken = Look();
    ASSERT_EQ(broken.code, kMbFound) << broken.message;
    EXPECT_FALSE(broken.fromCache);
    EXPECT_EQ(testpeers::ReadFile(name), body);

    // A kept reply that is broken is named when the server fails too.
    testpeers::WriteFile(name, "{");
    server_.Stop();
    MbResetRequestGate();
    // Both sources fail now: the file does not parse and the server is gone. The message must give
    // the file's name and reason as well, not only the network's failure.
    MbLookupResult both = Look();
    EXPECT_EQ(both.code, kMbFailed);
    EXPECT_NE(both.message.find("(the kept reply " + name + ": "), std::string::npos)
        << both.message;

    ASSERT_TRUE(server_.Start());
    // The address is read again after the restart instead of being taken as unchanged.
    settings_.server = server_.Url();
    // A directory that was set is not made when it is missing. The lookup still succeeds, and the
    // failure to keep the reply goes into the note, not into the code or the message.
    settings_.cacheDirectory = (dir_.path() / "no-such-directory").string();
    MbResetRequestGate();
    MbLookupResult unkept = Look();
    ASSERT_EQ(unkept.code, kMbFound) << unkept.message;
    EXPECT_EQ(unkept.note.rfind("the reply could not be kept in " +
                                    MbCacheFileName(settings_.cacheDirectory, kDisc) + ": ",
                                0),
              0u)
        << unkept.note;
}

// Without CDDB/Directory replies are kept in the user's cache directory, made (with its parents)
// only when there is a reply to keep; one that cannot be made is named with the reason beside
// the releases, which are the answer all the same.
TEST_F(MusicBrainzLookup, WithoutADirectoryRepliesAreKeptInTheUserCacheDirectory) {
    // The test run has to provide XDG_CACHE_HOME, and no quillet directory may stand in it yet, or
    // the check that nothing was made would fail.
    const fs::path home = std::getenv("XDG_CACHE_HOME");
    // This replaces all the fixture's settings, the server's address included, so the address is
    // set again.
    settings_ = MbReadSettings(0);
    settings_.server = server_.Url();
    ASSERT_EQ(settings_.cacheDirectory, (home / "quillet" / "cddb").string());

    EXPECT_EQ(Look().code, kMbNotFound);
    EXPECT_FALSE(fs::exists(home / "quillet")) << "nothing to keep makes nothing";

    const std::string body = DiscReply(kDisc, {ReleaseSpec{"r", "T", {}, {{{kDisc}, Songs(1)}}}});
    server_.Reply(kDisc, body);
    MbResetRequestGate();
    MbLookupResult found = Look();
    ASSERT_EQ(found.code, kMbFound) << found.message;
    EXPECT_EQ(found.note, "");
    EXPECT_EQ(testpeers::ReadFile(MbCacheFileName(settings_.cacheDirectory, kDisc)), body);

    testpeers::WriteFile(dir_.path() / "blocked", "");
    testfiles::EnvValue blocked("XDG_CACHE_HOME", (dir_.path() / "blocked").string());
    // Asked for only after the variable has changed, so the path runs through "blocked". That is a
    // regular file, and making a directory below it fails with "Not a directory".
    settings_.cacheDirectory = UserCddbCacheDirectory();
    MbResetRequestGate();
    MbLookupResult unkept = Look();
    ASSERT_EQ(unkept.code, kMbFound) << unkept.message;
    ASSERT_EQ(unkept.releases.size(), 1u);
    EXPECT_EQ(unkept.note, "the cache directory " + settings_.cacheDirectory +
                               " could not be made: Not a directory");
}

// One request a second: the gate's slots, apart from the clock.
TEST(MusicBrainzRequestGate, SpacesRequestsAndHonoursRetryAfter) {
    // The gate is a local one and the times are plain numbers in milliseconds, so nothing here
    // waits or touches the gate the lookups share.
    MbRequestGate gate;
    EXPECT_EQ(MbGateReserve(&gate, 10000), 0);
    // Each call takes a slot and returns the wait until it. The first took 10000, so this one gets
    // 11000, 800 after 10200; the next gets 12000, 1700 after 10300.
    EXPECT_EQ(MbGateReserve(&gate, 10200), 800);   // a second after the first
    EXPECT_EQ(MbGateReserve(&gate, 10300), 1700);  // and a second after that one
    // The last slot was 12000 and its second is long over, so there is no wait.
    EXPECT_EQ(MbGateReserve(&gate, 20000), 0);
    gate.blockedUntilMs = 30000;
    // Inside the block the answer is -1 and not a wait of 5000, so a caller can tell a refusal
    // from a slot. The end itself is free again: 30000 gives 0.
    EXPECT_EQ(MbGateReserve(&gate, 25000), -1);
    EXPECT_EQ(MbGateReserve(&gate, 30000), 0);
}

}  // namespace
