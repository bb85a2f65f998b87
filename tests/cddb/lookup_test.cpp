// Whole lookups: a CUE/BIN disc image as the drive, QUILLET.INI in the test's own directory, and
// the cache, the replaying cddbp server, lighttpd with the CDDB script, or tinyproxy in front.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cddb/cache.h"
#include "cddb/category.h"
#include "cddb/lookup.h"
#include "cddb/session.h"
#include "cddbp_fixture.h"
#include "cdrom/cdutils.h"
#include "servers.h"
#include "services/messages.h"
#include "services/prompt.h"
#include "settings/keys.h"
#include "settings/profile.h"
#include "tests/support/queue_window.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/status_capture.h"

namespace fs = std::filesystem;
using testpeers::Handshake;
using testpeers::Hex8;
using testpeers::JsonText;
using testpeers::ReadRule;
using testpeers::Record;
using testsupport::RunCommand;

namespace {

// The connection dialog as a test sees it: every message in order, payloads copied out.
struct Seen {
    std::uint32_t msg;
    std::uintptr_t number;
    std::string text;
};

std::string TextOf(const PostedMessage& m) {
    const std::string* text = PayloadOf<std::string>(m);
    return text != nullptr ? *text : std::string();
}

Seen SeenOf(const PostedMessage& m) {
    Seen seen{m.msg, 0, ""};
    switch (m.msg) {
        case UM_CDDB_STATUS:
            seen.text = TextOf(m);
            seen.number = m.mp2;
            break;
        case UM_SET_TRACK_NAME:
            seen.number = m.mp1;
            seen.text = TextOf(m);
            break;
        case UM_SET_ARTIST:
        case UM_SET_TITLE:
        case UM_SET_GENRE:
            seen.text = TextOf(m);
            break;
        case WM_CLOSE:
            seen.number = m.mp1;  // the outcome
            break;
        default:
            break;
    }
    return seen;
}

class Lookup : public ::testing::Test {
  protected:
    // A cddbp scenario with one exact match for the disc, "Some Artist / Some Title", whose
    // read gives record.
    std::string ExactMatch(const std::string& record) const {
        return "{\"rules\": [" + Handshake() + ", {\"match\": \"cddb query\", \"reply\": [" +
               JsonText("200 rock " + Hex8(disc_.discId) + " Some Artist / Some Title") + "]}, " +
               ReadRule("rock", disc_.discId, record) + "]}";
    }
    // A disc of the given layout (mkdisc.py options) in a directory of the test's own, which is
    // also the current directory, so QUILLET.INI lives there.
    void MakeDisc(const std::string& layout, bool audio = true) {
        old_ = fs::current_path();
        fs::current_path(dir_.path());
        fs::path base = dir_.path() / "disc";
        RunCommand(std::string(QUILLET_PYTHON) + " " + QUILLET_MKDISC + " " + layout + " " +
                   base.string() + " 2>&1");
        ASSERT_TRUE(fs::exists(base.string() + ".cue"));
        setenv("QUILLET_CDROM", (base.string() + ".cue").c_str(), 1);
        _CduInit();
        std::uint32_t count = 0;
        _CduGetCDROMName(&count, nullptr, 0);
        ASSERT_GE(count, 1u);
        drive_ = count - 1;  // the image comes after the machine's own drives
        cache_ = dir_.path() / "cache";
        fs::create_directory(cache_);
        Write([&](HINI h) {
            WriteIntSetting(h, SettingId::GeneralCdRom, static_cast<std::int32_t>(drive_));
            WriteTextSetting(h, SettingId::CddbDirectory, cache_.string());
            // quillet-cddb asks MusicBrainz first; these tests are about CDDB alone.
            WriteIntSetting(h, SettingId::MusicBrainzUse, 0);
        });
        if (audio) {
            ASSERT_EQ(CddbFetchDiscValues(drive_, &disc_), 0u);
            ASSERT_NE(disc_.discId, 0u);
        }
    }
    void SetUp() override {
        SetPromptService(&prompts_);
        // The dialog's own handle, which Cancel (or TearDown) drops.
        dialog_ = RegisterWindow(&queue_);
    }
    void TearDown() override {
        UnregisterWindow(dialog_);
        SetPromptService(nullptr);
        NetSetTimeouts(kDefaultNetTimeoutMs, kDefaultNetTimeoutMs);
        _CduTerm();
        if (!old_.empty()) {
            fs::current_path(old_);
        }
    }
    template <typename F>
    void Write(F write) {
        HINI h = OpenSettings(kProfileName);
        ASSERT_NE(h, 0u);
        write(h);
        CloseSettings(h);
    }
    void UseCddbp(std::uint16_t port) {
        Write([&](HINI h) {
            WriteTextSetting(h, SettingId::CddbServer, "127.0.0.1");
            WriteIntSetting(h, SettingId::CddbPort, port);
        });
    }
    void UseHttp(std::uint16_t port, std::uint16_t proxyPort = 0) {
        Write([&](HINI h) {
            WriteIntSetting(h, SettingId::CddbUseHTTP, 1);
            WriteTextSetting(h, SettingId::CddbHTTPServer, "127.0.0.1:" + std::to_string(port));
            WriteTextSetting(h, SettingId::CddbHTTPDir, "/~cddb/cddb.cgi");
            if (proxyPort != 0) {
                WriteIntSetting(h, SettingId::CddbUseProxy, 1);
                WriteTextSetting(h, SettingId::CddbProxyServer, "127.0.0.1");
                WriteIntSetting(h, SettingId::CddbProxyPort, proxyPort);
            }
        });
    }
    std::vector<Seen> Run() {
        queue_.Clear();
        std::shared_ptr<CddbSession> session = CddbCreateSession();
        std::thread thread = StartCddbLookup(dialog_, session);
        std::vector<PostedMessage> messages = queue_.WaitFor(WM_CLOSE);
        thread.join();
        std::vector<Seen> seen;
        for (const PostedMessage& m : messages) {
            seen.push_back(SeenOf(m));
        }
        return seen;
    }

    testpeers::TempDir dir_;
    fs::path old_;
    fs::path cache_;
    std::uint32_t drive_ = 0;
    CddbDiscValues disc_;
    testsupport::QueueWindow queue_;
    testsupport::ScriptedPrompt prompts_;
    testsupport::StatusCapture status_;
    Hwnd dialog_ = kNoWindow;
};

std::vector<std::string> Statuses(const std::vector<Seen>& seen) {
    std::vector<std::string> texts;
    for (const Seen& s : seen) {
        if (s.msg == UM_CDDB_STATUS) {
            texts.push_back(s.text);
        }
    }
    return texts;
}

// The results in the order they came, as "genre:rock", "track 0:Song 1", "artist:...".
std::vector<std::string> Results(const std::vector<Seen>& seen) {
    std::vector<std::string> out;
    for (const Seen& s : seen) {
        switch (s.msg) {
            case UM_SET_GENRE:
                out.push_back("genre:" + s.text);
                break;
            case UM_SET_TRACK_NAME:
                out.push_back("track " + std::to_string(s.number) + ":" + s.text);
                break;
            case UM_SET_ARTIST:
                out.push_back("artist:" + s.text);
                break;
            case UM_SET_TITLE:
                out.push_back("title:" + s.text);
                break;
            default:
                break;
        }
    }
    return out;
}

const std::vector<std::string> kAllStatuses = {"Connecting...", "Conected. Receiving login info...",
                                               "Logged In. Sending query...", "Quering CD"};

TEST_F(Lookup, CacheHitNeedsNoNetwork) {
    MakeDisc("--tracks 3 --sectors 80");
    std::string name = CacheFileName(cache_.string(), disc_.discId);
    // More titles than the disc has tracks: only those of its tracks arrive.
    testpeers::WriteFile(name, Record(5));
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(WriteCategoryAttribute(fd, name.c_str(), kCategoryAttribute, "folk"), 0u);
    close(fd);
    std::vector<Seen> seen = Run();
    EXPECT_EQ(Statuses(seen), std::vector<std::string>{"Connecting..."});
    EXPECT_EQ(seen.front().number, kLookupConnectingColour);
    EXPECT_EQ(Results(seen), (std::vector<std::string>{"genre:folk", "track 0:Song 1",
                                                       "track 1:Song 2", "track 2:Song 3",
                                                       "artist:Some Artist", "title:Some Title"}));
    EXPECT_EQ(seen.back().msg, WM_CLOSE);
    EXPECT_TRUE(status_.Texts().empty());
}

TEST_F(Lookup, OnlyDriveIsAskedWhateverTheDriveSettingSays) {
    MakeDisc("--tracks 2 --sectors 80");
    if (drive_ != 0) {
        GTEST_SKIP() << "the machine has drives of its own";
    }
    // A setting left from a second drive: the list on show was read from the only drive, and the
    // lookup must name that disc rather than fail on "Invalid disk".
    Write([&](HINI h) { WriteIntSetting(h, SettingId::GeneralCdRom, 1); });
    testpeers::WriteFile(CacheFileName(cache_.string(), disc_.discId), Record(2));
    std::vector<Seen> seen = Run();
    EXPECT_EQ(Results(seen), (std::vector<std::string>{"genre:", "track 0:Song 1", "track 1:Song 2",
                                                       "artist:Some Artist", "title:Some Title"}));
    EXPECT_TRUE(status_.Texts().empty());
}

TEST_F(Lookup, EmptyCacheFileIsAHitWithoutTexts) {
    MakeDisc("--tracks 2 --sectors 80");
    testpeers::WriteFile(CacheFileName(cache_.string(), disc_.discId), "");
    std::vector<Seen> seen = Run();
    EXPECT_EQ(Results(seen), std::vector<std::string>{"genre:"});
    EXPECT_EQ(seen.back().msg, WM_CLOSE);
}

TEST_F(Lookup, CddbpExactMatchIsReadAndCached) {
    MakeDisc("--tracks 4 --sectors 80");
    testpeers::CddbpServer server(ExactMatch(Record(4)));
    ASSERT_TRUE(server.Start()) << server.Log();
    UseCddbp(server.port());
    std::vector<Seen> seen = Run();

    EXPECT_EQ(Statuses(seen), kAllStatuses);
    std::vector<std::uintptr_t> colours;
    for (const Seen& s : seen) {
        if (s.msg == UM_CDDB_STATUS) {
            colours.push_back(s.number);
        }
    }
    EXPECT_EQ(colours, (std::vector<std::uintptr_t>{0xFF0000, 0x0000FF, 0x0000F0, 0xF0F0F0}));
    EXPECT_EQ(Results(seen), (std::vector<std::string>{
                                 "genre:rock", "track 0:Song 1", "track 1:Song 2", "track 2:Song 3",
                                 "track 3:Song 4", "artist:Some Artist", "title:Some Title"}));
    EXPECT_EQ(seen.back().msg, WM_CLOSE);
    server.Stop();
    std::vector<std::string> commands = server.Commands();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0], "proto 3");
    EXPECT_EQ(commands[1], "cddb hello anonymous localhost Quillet 2.00");
    EXPECT_EQ(commands[2] + "\n", disc_.queryLine);
    EXPECT_EQ(commands[3], "cddb read rock " + Hex8(disc_.discId));

    // The next lookup of the disc is answered from the cache.
    std::vector<Seen> again = Run();
    EXPECT_EQ(Statuses(again), std::vector<std::string>{"Connecting..."});
    EXPECT_EQ(Results(again), Results(seen));
}

TEST_F(Lookup, NinetyNineTracks) {
    MakeDisc("--tracks 99 --sectors 10");
    std::string record = Record(99);
    testpeers::CddbpServer server("{\"rules\": [" + Handshake() +
                                  ", {\"match\": \"cddb query\", \"reply\": [" +
                                  JsonText("200 misc " + Hex8(disc_.discId) + " Long Disc") +
                                  "]}, " + ReadRule("misc", disc_.discId, record) + "]}");
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    std::vector<Seen> seen = Run();
    std::vector<std::string> results = Results(seen);
    ASSERT_EQ(results.size(), 1u + 99u + 2u);
    for (int i = 0; i < 99; ++i) {
        EXPECT_EQ(results[1 + i], "track " + std::to_string(i) + ":Song " + std::to_string(i + 1));
    }
    server.Stop();
    // The query line of 99 tracks travels whole.
    EXPECT_EQ(server.Commands().at(2) + "\n", disc_.queryLine);
}

TEST_F(Lookup, NotFoundShowsTheBox) {
    MakeDisc("--tracks 2 --sectors 80");
    testpeers::CddbpServer server("{\"rules\": [" + Handshake() +
                                  ", {\"match\": \"cddb query\", \"reply\": "
                                  "[\"202 No match found.\"]}]}");
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    std::vector<Seen> seen = Run();
    EXPECT_EQ(Statuses(seen), kAllStatuses);
    EXPECT_TRUE(Results(seen).empty());
    ASSERT_EQ(prompts_.Boxes().size(), 1u);
    EXPECT_EQ(prompts_.Boxes()[0].text, "Can not find information about this CD");
    EXPECT_EQ(prompts_.Boxes()[0].caption, "CDDB Error");
    EXPECT_EQ(prompts_.Boxes()[0].style, MB_OK | MB_INFORMATION | MB_MOVEABLE);
    EXPECT_EQ(seen.back().msg, WM_CLOSE);
    EXPECT_TRUE(fs::is_empty(cache_));
}

TEST_F(Lookup, InexactMatchesLetTheUserChoose) {
    for (const char* code : {"211", "210"}) {
        MakeDisc("--tracks 2 --sectors 80");
        std::uint32_t other = disc_.discId + 1;
        testpeers::CddbpServer server(
            "{\"rules\": [" + Handshake() + ", {\"match\": \"cddb query\", \"reply\": [" +
            JsonText(std::string(code) + " Found inexact matches, list follows") + ", " +
            JsonText("rock " + Hex8(disc_.discId) + " First Artist / First Title") + ", " +
            JsonText("jazz " + Hex8(other) + " Second Artist / Second Title") + ", \".\"]}, " +
            ReadRule("jazz", other, Record(2, "Second Artist / Second Title")) + "]}");
        ASSERT_TRUE(server.Start());
        UseCddbp(server.port());
        prompts_.AnswerChoice(1);
        std::vector<Seen> seen = Run();
        ASSERT_EQ(prompts_.Choices().size(), 1u) << code;
        EXPECT_EQ(prompts_.Choices()[0].caption, "Found inexact matches, list follows:");
        EXPECT_EQ(prompts_.Choices()[0].lines,
                  (std::vector<std::string>{
                      "rock " + Hex8(disc_.discId) + " First Artist / First Title\r",
                      "jazz " + Hex8(other) + " Second Artist / Second Title\r"}));
        EXPECT_EQ(Results(seen),
                  (std::vector<std::string>{"genre:jazz", "track 0:Song 1", "track 1:Song 2",
                                            "artist:Second Artist", "title:Second Title"}));
        // Found under another identifier: stored under both.
        EXPECT_TRUE(fs::exists(CacheFileName(cache_.string(), other)));
        EXPECT_TRUE(fs::exists(CacheFileName(cache_.string(), disc_.discId)));
        TearDown();
        fs::remove_all(cache_);
        prompts_.Clear();
        SetUp();
    }
}

// The user may decline the list of matches: no record is read or cached, nothing reaches the
// window, no "not found" box stands in the way, and the status line says the lookup was
// cancelled.
TEST_F(Lookup, DeclinedInexactMatchesApplyNothing) {
    MakeDisc("--tracks 2 --sectors 80");
    testpeers::CddbpServer server(
        "{\"rules\": [" + Handshake() + ", {\"match\": \"cddb query\", \"reply\": [" +
        JsonText("211 Found inexact matches, list follows") + ", " +
        JsonText("rock " + Hex8(disc_.discId) + " First Artist / First Title") + ", \".\"]}, " +
        ReadRule("rock", disc_.discId, Record(2, "First Artist / First Title")) + "]}");
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    prompts_.AnswerChoice(-1);
    std::vector<Seen> seen = Run();
    EXPECT_EQ(prompts_.Choices().size(), 1u);
    EXPECT_TRUE(prompts_.Boxes().empty());
    EXPECT_TRUE(Results(seen).empty());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().msg, WM_CLOSE);
    EXPECT_EQ(seen.back().number, static_cast<std::uintptr_t>(CddbLookupOutcome::NotFound));
    EXPECT_EQ(status_.Last(), "CDDB lookup cancelled: no match was chosen");
    EXPECT_TRUE(fs::is_empty(cache_));
    server.Stop();
    for (const std::string& command : server.Commands())
        EXPECT_EQ(command.find("cddb read"), std::string::npos) << command;
}

TEST_F(Lookup, EmptyInexactListIsNotFound) {
    // A list that is only its "." line offers nothing to choose: the lookup says "not found"
    // instead of asking the server for a record of an empty category.
    MakeDisc("--tracks 2 --sectors 80");
    testpeers::CddbpServer server("{\"rules\": [" + Handshake() +
                                  ", {\"match\": \"cddb query\", \"reply\": [\"211 list\", "
                                  "\".\"]}, {\"match\": \"cddb read\", \"reply\": "
                                  "[\"500 Command syntax error.\"]}]}");
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    std::vector<Seen> seen = Run();
    EXPECT_TRUE(prompts_.Choices().empty());
    EXPECT_TRUE(Results(seen).empty());
    ASSERT_EQ(prompts_.Boxes().size(), 1u);
    EXPECT_EQ(prompts_.Boxes()[0].text, "Can not find information about this CD");
    EXPECT_EQ(seen.back().msg, WM_CLOSE);
    server.Stop();
    std::vector<std::string> commands = server.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().rfind("cddb query", 0), 0u);
    EXPECT_TRUE(fs::is_empty(cache_));
}

TEST_F(Lookup, RefusedConnectionEndsTheLookup) {
    MakeDisc("--tracks 2 --sectors 80");
    const std::uint16_t port = testpeers::FreeTcpPort();
    UseCddbp(port);
    std::vector<Seen> seen = Run();
    EXPECT_EQ(Statuses(seen), std::vector<std::string>{"Connecting..."});
    EXPECT_TRUE(Results(seen).empty());
    EXPECT_EQ(status_.Last(),
              "Socket Error: Connection refused (127.0.0.1 port " + std::to_string(port) + ")");
    EXPECT_EQ(seen.back().msg, WM_CLOSE);
}

TEST_F(Lookup, SilentServerTimesOut) {
    MakeDisc("--tracks 2 --sectors 80");
    testpeers::CddbpServer server("{\"greeting\": [{\"hang\": true}]}");
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    NetSetTimeouts(2000, 200);
    std::vector<Seen> seen = Run();
    EXPECT_EQ(seen.back().msg, WM_CLOSE);
    EXPECT_EQ(Statuses(seen), kAllStatuses);
    EXPECT_TRUE(Results(seen).empty());
    EXPECT_EQ(status_.Texts(), std::vector<std::string>{"Socket Error: Connection timed out"});
    // Once the greeting timed out nothing more is sent on the dead connection.
    server.Stop();
    EXPECT_TRUE(server.Commands().empty());
}

TEST_F(Lookup, SilentHttpServerTimesOutOnce) {
    MakeDisc("--tracks 2 --sectors 80");
    testpeers::ReplayServer server({testpeers::ReadRequest(), testpeers::Hang()});
    ASSERT_TRUE(server.Start());
    UseHttp(server.port());
    NetSetTimeouts(2000, 200);
    std::vector<Seen> seen = Run();
    EXPECT_EQ(seen.back().msg, WM_CLOSE);
    EXPECT_EQ(Statuses(seen), kAllStatuses);
    EXPECT_TRUE(Results(seen).empty());
    EXPECT_EQ(status_.Texts(), std::vector<std::string>{"Socket Error: Connection timed out"});
    // The first request timed out; the query and the read were not sent after it.
    server.Stop();
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(Lookup, DataDiscFindsNothing) {
    MakeDisc("--data-only", false);
    testpeers::CddbpServer server("{\"rules\": [" + Handshake() + "]}");
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    std::vector<Seen> seen = Run();
    EXPECT_EQ(prompts_.Boxes().size(), 1u);
    EXPECT_TRUE(Results(seen).empty());
    server.Stop();
    EXPECT_EQ(server.Commands().size(), 2u);  // no query without a query line
}

TEST_F(Lookup, HttpDirectAndThroughTheProxy) {
    for (bool proxied : {false, true}) {
        MakeDisc("--tracks 3 --sectors 80");
        testpeers::CgiWebServer web;
        ASSERT_TRUE(web.Start()) << web.Log();
        web.AddRecord("blues", Hex8(disc_.discId), Record(3));
        testpeers::TestProxy proxy;
        if (proxied) {
            ASSERT_TRUE(proxy.Start()) << proxy.Log();
        }
        UseHttp(web.port(), proxied ? proxy.port() : 0);
        std::vector<Seen> seen = Run();
        EXPECT_EQ(Statuses(seen), kAllStatuses);
        EXPECT_EQ(Results(seen), (std::vector<std::string>{
                                     "genre:blues", "track 0:Song 1", "track 1:Song 2",
                                     "track 2:Song 3", "artist:Some Artist", "title:Some Title"}))
            << (proxied ? "proxied" : "direct");
        std::vector<std::string> requests = web.Requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[1].rfind("GET /~cddb/cddb.cgi?cmd=cddb+query+" + Hex8(disc_.discId), 0),
                  0u);
        EXPECT_TRUE(fs::exists(CacheFileName(cache_.string(), disc_.discId)));
        if (proxied) {
            // The proxy carried the requests (it logs the absolute URI it was asked for).
            EXPECT_NE(proxy.Log().find("/~cddb/cddb.cgi?cmd=cddb+read+blues+" + Hex8(disc_.discId)),
                      std::string::npos)
                << proxy.Log();
        }
        TearDown();
        fs::remove_all(cache_);
        SetUp();
    }
}

TEST_F(Lookup, HttpWithoutServerGoesThroughEveryStep) {
    MakeDisc("--tracks 2 --sectors 80");
    UseHttp(testpeers::FreeTcpPort());
    std::vector<Seen> seen = Run();
    EXPECT_EQ(Statuses(seen), kAllStatuses);
    EXPECT_TRUE(Results(seen).empty());
    EXPECT_TRUE(prompts_.Boxes().empty());
    EXPECT_EQ(seen.back().msg, WM_CLOSE);
}

// The query's replies, straight from the session against the replaying server.
TEST_F(Lookup, QueryReplies) {
    MakeDisc("--tracks 2 --sectors 80");
    std::string id = Hex8(disc_.discId);
    struct Case {
        std::string reply;
        int result;
        const char* category;
        std::uint32_t discId;
        std::string title;
    } cases[] = {
        {JsonText("200 rock " + id + " Some Artist / Some Title"), 1, "rock", disc_.discId,
         "Some Artist / Some Title"},
        // A category of 40 characters is cut at 19; the identifier after it still counts.
        {JsonText("200 " + std::string(40, 'c') + " 0000abcd T"), 1, "ccccccccccccccccccc", 0xabcd,
         "T"},
        {JsonText("200 rock " + id + " " + std::string(100, 't') + "é"), 1, "rock", disc_.discId,
         std::string(79, 't')},
        {JsonText("200 rock nothex title"), 1, "rock", 0, ""},
        {JsonText("200"), 1, "", 0, ""},
        {JsonText("202 No match found."), -1, "", 0, ""},
        {JsonText("403 Database entry is corrupt."), 0, "", 0, ""},
        {JsonText("409 No handshake."), 0, "", 0, ""},
        {JsonText("500 Command syntax error."), 0, "", 0, ""},
        {"{\"close\": true}", 0, "", 0, ""},
    };
    for (const Case& c : cases) {
        testpeers::CddbpServer server("{\"rules\": [{\"match\": \"cddb query\", \"reply\": [" +
                                      c.reply + "]}]}");
        ASSERT_TRUE(server.Start());
        CddbSession session;
        ASSERT_EQ(NetConnect(&session.connection, "127.0.0.1", server.port()), 1);
        CddbReadBanner(&session);
        CddbMatch match;
        EXPECT_EQ(CddbQuery(&session, drive_, &match), c.result) << c.reply;
        EXPECT_STREQ(match.category, c.category) << c.reply;
        EXPECT_EQ(match.discId, c.discId) << c.reply;
        EXPECT_EQ(match.title, c.title) << c.reply;
        EXPECT_EQ(session.discId, disc_.discId);
        EXPECT_EQ(session.trackCount, 2u);
    }
}

// The command-line tool prints what the window receives on standard output; the stages are
// progress (shown on a terminal only), errors go to standard error, and the byte trace appears
// only with -v.
TEST_F(Lookup, ToolPrintsWhatTheWindowReceives) {
    MakeDisc("--tracks 2 --sectors 80");
    std::uint32_t other = disc_.discId + 1;
    testpeers::CddbpServer server(
        "{\"rules\": [" + Handshake() + ", {\"match\": \"cddb query\", \"reply\": [" +
        JsonText("211 Found inexact matches, list follows") + ", " +
        JsonText("jazz " + Hex8(other) + " Second Artist / Second Title") + ", " +
        JsonText("rock " + Hex8(disc_.discId) + " First Artist / First Title") + ", \".\"]}, " +
        ReadRule("jazz", other, Record(2, "Second Artist / Second Title")) + "]}");
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    const std::string tool = testsupport::ShellQuote(QUILLET_CDDB_TOOL);
    const std::string found =
        "Genre: jazz\nTrack 1: Song 1\nTrack 2: Song 2\nArtist: Second Artist\n"
        "Title: Second Title\n";
    int status = -1;
    EXPECT_EQ(RunCommand(tool + " -v < /dev/null 2> trace.txt", &status), found);
    EXPECT_EQ(status, 0);
    EXPECT_NE(testpeers::ReadFile(dir_.path() / "trace.txt").find("cddb hello anonymous"),
              std::string::npos);

    // From the cache now; without -v standard error stays empty.
    server.Stop();
    UseCddbp(testpeers::FreeTcpPort());
    EXPECT_EQ(RunCommand(tool + " < /dev/null 2> quiet.txt", &status), found);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testpeers::ReadFile(dir_.path() / "quiet.txt"), "");

    fs::remove_all(cache_);
    fs::create_directory(cache_);
    const std::uint16_t refused = testpeers::FreeTcpPort();
    UseCddbp(refused);
    EXPECT_EQ(
        RunCommand(tool + " < /dev/null 2>&1 >out.txt", &status),
        "Socket Error: Connection refused (127.0.0.1 port " + std::to_string(refused) + ")\n");
    EXPECT_EQ(status, 3);
    EXPECT_EQ(testpeers::ReadFile(dir_.path() / "out.txt"), "");
}

// The exit code tells found, not found and failed apart, as scripts need.
TEST_F(Lookup, ToolExitCodes) {
    MakeDisc("--tracks 2 --sectors 80");
    const std::string id = Hex8(disc_.discId);
    struct Case {
        const char* what;
        std::string rules;
        int status;
        const char* error;  // on standard error
    };
    const Case cases[] = {
        {"found",
         ", {\"match\": \"cddb query\", \"reply\": [" + JsonText("200 rock " + id + " A / B") +
             "]}, " + ReadRule("rock", disc_.discId, Record(2)),
         0, ""},
        {"no match", ", {\"match\": \"cddb query\", \"reply\": [\"202 No match found\"]}", 1,
         "Can not find information about this CD"},
        {"no such entry",
         ", {\"match\": \"cddb query\", \"reply\": [" + JsonText("200 rock " + id + " A / B") +
             "]}, {\"match\": " + JsonText("cddb read rock " + id) + ", \"reply\": [\"401 rock " +
             id + " No such CD entry\"]}",
         1, ""},
        {"read refused",
         ", {\"match\": \"cddb query\", \"reply\": [" + JsonText("200 rock " + id + " A / B") +
             "]}, {\"match\": " + JsonText("cddb read rock " + id) +
             ", \"reply\": [\"402 Server error\"]}",
         3, ""},
        {"query refused",
         ", {\"match\": \"cddb query\", \"reply\": [\"403 Database entry is corrupt\"]}", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cache_);
        fs::create_directory(cache_);
        testpeers::CddbpServer server("{\"rules\": [" + Handshake() + c.rules + "]}");
        ASSERT_TRUE(server.Start());
        UseCddbp(server.port());
        int status = -1;
        std::string err = RunCommand(
            testsupport::ShellQuote(QUILLET_CDDB_TOOL) + " < /dev/null 2>&1 >/dev/null", &status);
        EXPECT_EQ(status, c.status) << err;
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }

    // No disc in the drive: nothing to look up, and no server is asked.
    fs::remove(dir_.path() / "disc.bin");
    int status = -1;
    std::string err = RunCommand(
        testsupport::ShellQuote(QUILLET_CDDB_TOOL) + " < /dev/null 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("quillet-cddb: drive "), std::string::npos) << err;
}

// A cancelled lookup runs on with its dialog gone: its messages are dropped with their copies,
// and the session goes when the thread ends.
TEST_F(Lookup, CancelledLookupReleasesEverything) {
    MakeDisc("--tracks 3 --sectors 80");
    testpeers::CddbpServer server(
        "{\"rules\": [" + Handshake() +
        ", {\"match\": \"cddb query\", \"reply\": [{\"pause\": "
        "0.3}, " +
        JsonText("200 rock " + Hex8(disc_.discId) + " Some Artist / Some Title") + "]}, " +
        ReadRule("rock", disc_.discId, Record(3)) + "]}");
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    std::weak_ptr<CddbSession> watch;
    std::thread thread;
    {
        std::shared_ptr<CddbSession> session = CddbCreateSession();
        watch = session;
        thread = StartCddbLookup(dialog_, session);
    }
    UnregisterWindow(dialog_);  // the user pressed Cancel
    thread.join();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(fs::exists(CacheFileName(cache_.string(), disc_.discId)));
}

// A lookup nobody waits for asks nobody: the choice among matches is not shown (a guess would
// be cached under the disc's own identifier) and neither is the "not found" box. Until its
// thread has ended, CddbLookupRunning holds back the commands that would touch the disc.
TEST_F(Lookup, CancelledLookupAsksNobodyAndCountsAsRunningUntilItEnds) {
    MakeDisc("--tracks 2 --sectors 80");
    testpeers::CddbpServer server(
        "{\"rules\": [" + Handshake() +
        ", {\"match\": \"cddb query\", \"reply\": [{\"pause\": "
        "0.5}, " +
        JsonText("211 Found inexact matches, list follows") + ", " +
        JsonText("rock " + Hex8(disc_.discId) + " First Artist / First Title") + ", \".\"]}, " +
        ReadRule("rock", disc_.discId, Record(2)) + "]}");
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    EXPECT_FALSE(CddbLookupRunning());
    std::weak_ptr<CddbSession> watch;
    {
        std::shared_ptr<CddbSession> session = CddbCreateSession();
        watch = session;
        std::thread thread = StartCddbLookup(dialog_, session);
        EXPECT_TRUE(CddbLookupRunning());
        session->cancelled = true;  // the user pressed Cancel
        UnregisterWindow(dialog_);
        AbandonCddbLookup(std::move(thread));
    }
    EXPECT_TRUE(CddbLookupRunning());  // the query's answer is still on its way
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (CddbLookupRunning() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(CddbLookupRunning());
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(prompts_.Choices().empty());
    EXPECT_TRUE(prompts_.Boxes().empty());
    EXPECT_TRUE(fs::is_empty(cache_));
    server.Stop();
    for (const std::string& command : server.Commands()) {
        EXPECT_EQ(command.rfind("cddb read", 0), std::string::npos) << command;
    }
}

// A cddbp exchange played by the replay server up to the "cddb read", whose reply is readReply:
// greeting, proto, hello and an exact match for id.
std::vector<testpeers::ReplayStep> CddbpUpToRead(std::uint32_t id,
                                                 std::vector<testpeers::ReplayStep> readReply) {
    using namespace testpeers;
    std::vector<ReplayStep> script = {
        Send("201 test server ready\r\n"),
        ReadLine(),
        Send("201 OK, CDDB protocol level now: 3\r\n"),
        ReadLine(),
        Send("200 Hello and welcome\r\n"),
        ReadLine(),
        Send("200 rock " + Hex8(id) + " Some Artist / Some Title\r\n"),
        ReadLine(),
        Send("210 rock " + Hex8(id) + " entry follows\r\n"),
    };
    script.insert(script.end(), readReply.begin(), readReply.end());
    return script;
}

// Stdout of this process goes to /dev/null while the object lives: the transport copies every
// byte it receives there, and a flood of megabytes has no place in a test log.
class QuietStdout {
  public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

  private:
    int saved_ = -1;
};

// A line longer than the reader's buffer is read in pieces; a piece that starts with "." is the
// rest of that line, not the end of the record, from the server and from the cache alike.
TEST_F(Lookup, RestOfALongLineDoesNotEndTheRecord) {
    MakeDisc("--tracks 2 --sectors 80");
    std::string record =
        "DTITLE=Some Artist / Some Title\nTTITLE0=" + std::string(503, 'y') + ".\nTTITLE1=Two\n";
    testpeers::CddbpServer server(ExactMatch(record));
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    const std::vector<std::string> expected = {"genre:rock", "track 0:" + std::string(503, 'y'),
                                               "track 1:Two", "artist:Some Artist",
                                               "title:Some Title"};
    std::vector<Seen> seen;
    {
        QuietStdout quiet;
        seen = Run();
    }
    EXPECT_EQ(Results(seen), expected);
    EXPECT_TRUE(status_.Texts().empty());
    std::vector<Seen> again = Run();  // from the cache file the first lookup stored
    EXPECT_EQ(Statuses(again), std::vector<std::string>{"Connecting..."});
    EXPECT_EQ(Results(again), expected);
}

// A record that does not arrive whole reaches neither the window nor the cache: no genre, no
// titles, and the status line says why.
TEST_F(Lookup, IncompleteRecordReachesNothing) {
    using namespace testpeers;
    MakeDisc("--tracks 3 --sectors 80");
    const std::string whole = "DTITLE=Some Artist / Some Title\r\nTTITLE0=One\r\n";
    const std::string endedEarly =
        "CDDB Error: Incomplete record: the reply ended before its last line";
    struct Case {
        const char* what;
        std::vector<ReplayStep> reply;
        std::string text;
    } cases[] = {
        {"closed inside a line", {Send(whole + "TTITLE1=Tw"), CloseConnection()}, endedEarly},
        {"closed without its dot line",
         {Send(whole + "TTITLE1=Two\r\nTTITLE2=Three\r\n"), CloseConnection()},
         endedEarly},
        {"lines without end",
         {Send(whole), Repeat("TTITLE1=" + std::string(500, 'x') + "\r\n", 0)},
         "CDDB Error: Incomplete record: the reply is longer than 16 MiB"},
    };
    for (const Case& c : cases) {
        ReplayServer server(CddbpUpToRead(disc_.discId, c.reply));
        ASSERT_TRUE(server.Start());
        UseCddbp(server.port());
        status_.Clear();
        std::vector<Seen> seen;
        {
            QuietStdout quiet;
            seen = Run();
        }
        EXPECT_EQ(Statuses(seen), kAllStatuses) << c.what;
        EXPECT_TRUE(Results(seen).empty()) << c.what;
        EXPECT_EQ(seen.back().msg, WM_CLOSE) << c.what;
        EXPECT_EQ(status_.Texts(), std::vector<std::string>{c.text}) << c.what;
        EXPECT_TRUE(fs::is_empty(cache_)) << c.what;
    }
}

// The time-out bounds each whole reply: a server that sends a byte now and then, each well within
// the time-out, still ends the lookup with the time-out text and nothing from the record.
TEST_F(Lookup, TricklingServerTimesOut) {
    using namespace testpeers;
    MakeDisc("--tracks 2 --sectors 80");
    std::vector<ReplayStep> trickle;
    for (char c : std::string("DTITLE=Some Artist / Some Title\r\nTTITLE0=One\r\n.\r\n")) {
        trickle.push_back(Pause(100));
        trickle.push_back(Send(std::string(1, c)));
    }
    ReplayServer server(CddbpUpToRead(disc_.discId, trickle));
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    NetSetTimeouts(2000, 1000);
    std::vector<Seen> seen = Run();
    EXPECT_EQ(seen.back().msg, WM_CLOSE);
    EXPECT_TRUE(Results(seen).empty());
    EXPECT_EQ(status_.Texts(), std::vector<std::string>{"Socket Error: Connection timed out"});
    EXPECT_TRUE(fs::is_empty(cache_));
}

// A named pipe where the cache file would be is no cache entry: the lookup goes to the server
// instead of waiting for a writer.
TEST_F(Lookup, CacheEntryThatIsAPipeIsPassedOver) {
    MakeDisc("--tracks 2 --sectors 80");
    std::string name = CacheFileName(cache_.string(), disc_.discId);
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    testpeers::CddbpServer server(ExactMatch(Record(2)));
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    queue_.Clear();
    std::shared_ptr<CddbSession> session = CddbCreateSession();
    std::thread thread = StartCddbLookup(dialog_, session);
    std::vector<Seen> seen;
    for (const PostedMessage& m : queue_.WaitFor(WM_CLOSE, std::chrono::seconds(20))) {
        seen.push_back(SeenOf(m));
    }
    if (seen.empty() || seen.back().msg != WM_CLOSE) {
        // Stuck on the pipe: a writer lets the open return, so the test can end.
        int fd = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        close(fd);
    }
    thread.join();
    EXPECT_EQ(Results(seen),
              (std::vector<std::string>{"genre:rock", "track 0:Song 1", "track 1:Song 2",
                                        "artist:Some Artist", "title:Some Title"}));
    struct stat st {};
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // left as it was
}

// Part of a list of matches is not offered as the whole list.
TEST_F(Lookup, IncompleteListOfMatchesIsNotOffered) {
    MakeDisc("--tracks 2 --sectors 80");
    testpeers::CddbpServer server(
        "{\"rules\": [" + Handshake() + ", {\"match\": \"cddb query\", \"reply\": [" +
        JsonText("211 Found inexact matches, list follows") + ", " +
        JsonText("rock " + Hex8(disc_.discId) + " First Artist / First Title") +
        ", {\"close\": true}]}]}");
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    std::vector<Seen> seen = Run();
    EXPECT_TRUE(prompts_.Choices().empty());
    EXPECT_TRUE(Results(seen).empty());
    EXPECT_EQ(status_.Texts(),
              std::vector<std::string>{
                  "CDDB Error: Incomplete list of matches: the reply ended before its last line"});
    EXPECT_TRUE(fs::is_empty(cache_));
}

// A Content-Length this client cannot count is an error with its reason, not an empty body.
TEST_F(Lookup, OverlongContentLengthIsNamed) {
    using namespace testpeers;
    MakeDisc("--tracks 2 --sectors 80");
    auto ok = [](const std::string& body) {
        return Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body);
    };
    ReplayServer server({ReadRequest(), ok("201 OK, CDDB protocol level now: 3\r\n"), ReadRequest(),
                         ok("200 rock " + Hex8(disc_.discId) + " Some Artist / Some Title\r\n"),
                         ReadRequest(),
                         Send("HTTP/1.1 200 OK\r\nContent-Length: 184467440737095516160\r\n\r\n"
                              "210 rock " +
                              Hex8(disc_.discId) + " entry follows\r\nTTITLE0=One\r\n.\r\n"),
                         Hang()});
    ASSERT_TRUE(server.Start());
    UseHttp(server.port());
    std::vector<Seen> seen = Run();
    EXPECT_EQ(Statuses(seen), kAllStatuses);
    EXPECT_TRUE(Results(seen).empty());
    EXPECT_EQ(status_.Texts(), std::vector<std::string>{
                                   "HTTP Error: Content-Length too large: 184467440737095516160"});
    EXPECT_TRUE(fs::is_empty(cache_));
}

// A record as the cddbp server sends it and the cache keeps it: each line ends in CR LF.
std::string AsSent(const std::string& record) {
    std::string sent;
    for (char c : record)
        sent += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return sent;
}

// Without CDDB/Directory the record goes to the user's cache directory, which only a record to
// keep makes (with its parents), and the next lookup is answered from there.
TEST_F(Lookup, WithoutADirectoryTheRecordIsKeptInTheUserCacheDirectory) {
    MakeDisc("--tracks 2 --sectors 80");
    Write([](HINI h) { WriteSetting(h, "CDDB", "Directory", nullptr, 0); });
    const fs::path home = std::getenv("XDG_CACHE_HOME");
    const std::string kept = (home / "quillet" / "cddb").string();
    ASSERT_EQ(UserCddbCacheDirectory(), kept);

    testpeers::CddbpServer nothing("{\"rules\": [" + Handshake() +
                                   ", {\"match\": \"cddb query\", \"reply\": "
                                   "[\"202 No match found.\"]}]}");
    ASSERT_TRUE(nothing.Start());
    UseCddbp(nothing.port());
    EXPECT_TRUE(Results(Run()).empty());
    EXPECT_FALSE(fs::exists(home / "quillet")) << "a lookup with nothing to keep makes nothing";

    testpeers::CddbpServer server(ExactMatch(Record(2)));
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    const std::vector<std::string> found = Results(Run());
    EXPECT_EQ(found, (std::vector<std::string>{"genre:rock", "track 0:Song 1", "track 1:Song 2",
                                               "artist:Some Artist", "title:Some Title"}));
    const std::string name = CacheFileName(kept, disc_.discId);
    EXPECT_EQ(testpeers::ReadFile(name), AsSent(Record(2)));
    char category[32];
    ASSERT_EQ(ReadCategoryAttribute(name.c_str(), kCategoryAttribute, category, sizeof category),
              0u);
    EXPECT_STREQ(category, "rock");
    EXPECT_TRUE(fs::is_empty(cache_)) << "the directory of the other tests is not this one";

    UseCddbp(testpeers::FreeTcpPort());
    std::vector<Seen> again = Run();
    EXPECT_EQ(Statuses(again), std::vector<std::string>{"Connecting..."});
    EXPECT_EQ(Results(again), found);
    EXPECT_TRUE(status_.Texts().empty());
}

// quillet-cddb keeps records where the desktop program does: the user's cache directory without
// a directory, "." as it stands; a cache directory that cannot be made is said on standard
// error, and the names are printed all the same.
TEST_F(Lookup, ToolKeepsRecordsWhereTheWindowDoes) {
    MakeDisc("--tracks 2 --sectors 80");
    testpeers::CddbpServer server(ExactMatch(Record(2)));
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    const std::string found =
        "Genre: rock\nTrack 1: Song 1\nTrack 2: Song 2\nArtist: Some Artist\nTitle: Some Title\n";
    const std::string tool = testsupport::ShellQuote(QUILLET_CDDB_TOOL) + " < /dev/null 2> " +
                             dir_.path().string() + "/errors.txt";
    const fs::path home = std::getenv("XDG_CACHE_HOME");
    const fs::path blocked = dir_.path() / "blocked";
    testpeers::WriteFile(blocked, "");
    const struct {
        const char* what;
        const char* stored;  // nullptr: absent
        std::optional<fs::path> cacheHome;
        fs::path kept;  // empty: nothing kept
        std::string error;
    } cases[] = {
        {"absent", nullptr, std::nullopt, home / "quillet" / "cddb", ""},
        {"the current directory", ".", std::nullopt, dir_.path(), ""},
        {"a directory that cannot be made", nullptr, blocked, fs::path(),
         "quillet-cddb: CDDB: the cache directory " + blocked.string() +
             "/quillet/cddb could not be made: Not a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write([&](HINI h) { WriteSetting(h, "CDDB", "Directory", c.stored, 0); });
        testfiles::EnvValue cacheHome("XDG_CACHE_HOME", c.cacheHome
                                                            ? std::optional(c.cacheHome->string())
                                                            : std::optional(home.string()));
        int status = -1;
        EXPECT_EQ(RunCommand(tool, &status), found);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(testpeers::ReadFile(dir_.path() / "errors.txt"), c.error);
        const std::string name =
            c.kept.empty() ? std::string() : CacheFileName(c.kept.string(), disc_.discId);
        if (!name.empty()) {
            EXPECT_EQ(testpeers::ReadFile(name), AsSent(Record(2)));
            fs::remove(name);
        }
    }
}

}  // namespace
