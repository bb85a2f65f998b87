// Whole lookups: a CUE/BIN disc image as the drive, QUILLET.INI in the test's own directory, and
// the cache, the replaying cddbp server, lighttpd with the CDDB script, or tinyproxy in front.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "cddb/cache.h"
#include "cddb/category.h"
#include "cddb/lookup.h"
#include "cddb/session.h"
#include "cddbp_fixture.h"
#include "cdrom/cdutils.h"
#include "servers.h"
#include "settings/keys.h"
#include "settings/profile.h"
#include "status_capture.h"
#include "ui/messages.h"
#include "ui/prompt.h"

namespace fs = std::filesystem;
using testpeers::JsonText;

namespace {

// The connection dialog as a test sees it: every message in order, payloads copied out.
struct Seen {
    std::uint32_t msg;
    std::uintptr_t number;
    std::string text;
};

class DialogQueue : public MessageReceiver {
  public:
    void Deliver(const PostedMessage& m) override {
        Seen seen{m.msg, 0, ""};
        switch (m.msg) {
            case UM_CDDB_STATUS:
                seen.text = reinterpret_cast<const char*>(m.mp1);
                seen.number = m.mp2;
                break;
            case UM_SET_TRACK_NAME:
                seen.number = m.mp1;
                seen.text = reinterpret_cast<const char*>(m.mp2);
                break;
            case UM_SET_ARTIST:
            case UM_SET_TITLE:
            case UM_SET_GENRE:
                seen.text = reinterpret_cast<const char*>(m.mp1);
                break;
            default:
                break;
        }
        ReleasePayload(m);
        std::lock_guard guard(lock_);
        seen_.push_back(seen);
        changed_.notify_all();
    }
    void Clear() {
        std::lock_guard guard(lock_);
        seen_.clear();
    }
    std::vector<Seen> WaitForClose() {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, std::chrono::seconds(60),
                          [this] { return !seen_.empty() && seen_.back().msg == WM_CLOSE; });
        return seen_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
};

class ScriptedPrompts : public PromptService {
  public:
    int MessageBox(const MessageBoxRequest& request) override {
        std::lock_guard guard(lock_);
        boxes.push_back(request);
        return MBID_OK;
    }
    int Choose(const ChoiceRequest& request) override {
        std::lock_guard guard(lock_);
        choices.push_back(request);
        return answer;
    }
    std::mutex lock_;
    std::vector<MessageBoxRequest> boxes;
    std::vector<ChoiceRequest> choices;
    int answer = 0;
};

std::string Shell(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
            out.append(buffer, n);
        }
        pclose(p);
    }
    return out;
}

std::string Hex8(std::uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(id));
    return text;
}

std::string Record(int titles, const std::string& dtitle = "Some Artist / Some Title") {
    std::string record = "# xmcd\nDTITLE=" + dtitle + "\n";
    for (int i = 0; i < titles; ++i) {
        record += "TTITLE" + std::to_string(i) + "=Song " + std::to_string(i + 1) + "\n";
    }
    return record;
}

class Lookup : public ::testing::Test {
  protected:
    // A disc of the given layout (mkdisc.py options) in a directory of the test's own, which is
    // also the current directory, so QUILLET.INI lives there.
    void MakeDisc(const std::string& layout, bool audio = true) {
        old_ = fs::current_path();
        fs::current_path(dir_.path());
        fs::path base = dir_.path() / "disc";
        Shell(std::string(QUILLET_PYTHON) + " " + QUILLET_MKDISC + " " + layout + " " +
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
        });
        if (audio) {
            ASSERT_EQ(CddbFetchDiscValues(drive_, &disc_), 0u);
            ASSERT_NE(disc_.discId, 0u);
        }
    }
    void SetUp() override {
        SetPromptService(&prompts_);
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
        std::vector<Seen> seen = queue_.WaitForClose();
        thread.join();
        return seen;
    }
    // The cddbp server's answer to everything up to the query.
    std::string Handshake() const {
        return "{\"match\": \"proto\", \"reply\": [\"201 OK, CDDB protocol level now: 3\"]}, "
               "{\"match\": \"cddb hello\", \"reply\": [\"200 Hello and welcome\"]}";
    }
    std::string ReadRule(const std::string& category, std::uint32_t id, const std::string& record) {
        std::string reply = JsonText("210 " + category + " " + Hex8(id) + " entry follows");
        std::size_t start = 0;
        while (start < record.size()) {
            std::size_t end = record.find('\n', start);
            reply += ", " + JsonText(record.substr(start, end - start));
            start = end + 1;
        }
        return "{\"match\": " + JsonText("cddb read " + category + " " + Hex8(id)) +
               ", \"reply\": [" + reply + ", \".\"]}";
    }

    testpeers::TempDir dir_;
    fs::path old_;
    fs::path cache_;
    std::uint32_t drive_ = 0;
    CddbDiscValues disc_;
    DialogQueue queue_;
    ScriptedPrompts prompts_;
    testpeers::StatusCapture status_;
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

const std::vector<std::string> kAllStatuses = {kLookupConnecting, kLookupReceivingLogin,
                                               kLookupSendingQuery, kLookupQuerying};

TEST_F(Lookup, CacheHitNeedsNoNetwork) {
    MakeDisc("--tracks 3 --sectors 80");
    std::string name = CacheFileName(cache_.string(), disc_.discId);
    // More titles than the disc has tracks: only those of its tracks arrive.
    testpeers::WriteFile(name, Record(5));
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(WriteCategoryAttribute(fd, name.c_str(), kCategoryAttribute, "folk"), 0u);
    close(fd);
    std::vector<Seen> seen = Run();
    EXPECT_EQ(Statuses(seen), std::vector<std::string>{kLookupConnecting});
    EXPECT_EQ(seen.front().number, kLookupConnectingColour);
    EXPECT_EQ(Results(seen), (std::vector<std::string>{"genre:folk", "track 0:Song 1",
                                                       "track 1:Song 2", "track 2:Song 3",
                                                       "artist:Some Artist", "title:Some Title"}));
    EXPECT_EQ(seen.back().msg, WM_CLOSE);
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
    testpeers::CddbpServer server(
        "{\"rules\": [" + Handshake() + ", {\"match\": \"cddb query\", \"reply\": [" +
        JsonText("200 rock " + Hex8(disc_.discId) + " Some Artist / Some Title") + "]}, " +
        ReadRule("rock", disc_.discId, Record(4)) + "]}");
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
    EXPECT_EQ(Statuses(again), std::vector<std::string>{kLookupConnecting});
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
    ASSERT_EQ(prompts_.boxes.size(), 1u);
    EXPECT_EQ(prompts_.boxes[0].text, "Can not find information about this CD");
    EXPECT_EQ(prompts_.boxes[0].caption, "CDDB Error");
    EXPECT_EQ(prompts_.boxes[0].style, MB_OK | MB_INFORMATION | MB_MOVEABLE);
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
        prompts_.answer = 1;
        std::vector<Seen> seen = Run();
        ASSERT_EQ(prompts_.choices.size(), 1u) << code;
        EXPECT_EQ(prompts_.choices[0].caption, "Found inexact matches, list follows:");
        EXPECT_EQ(prompts_.choices[0].lines,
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
        prompts_.choices.clear();
        SetUp();
    }
}

TEST_F(Lookup, EmptyInexactListLeavesTheMatchCleared) {
    MakeDisc("--tracks 2 --sectors 80");
    testpeers::CddbpServer server("{\"rules\": [" + Handshake() +
                                  ", {\"match\": \"cddb query\", \"reply\": [\"211 list\", "
                                  "\".\"]}, {\"match\": \"cddb read\", \"reply\": "
                                  "[\"500 Command syntax error.\"]}]}");
    ASSERT_TRUE(server.Start());
    UseCddbp(server.port());
    std::vector<Seen> seen = Run();
    EXPECT_TRUE(prompts_.choices.empty());
    EXPECT_EQ(Results(seen), std::vector<std::string>{"genre:"});
    server.Stop();
    EXPECT_EQ(server.Commands().back(), "cddb read  00000000");
}

TEST_F(Lookup, RefusedConnectionEndsTheLookup) {
    MakeDisc("--tracks 2 --sectors 80");
    UseCddbp(testpeers::FreeTcpPort());
    std::vector<Seen> seen = Run();
    EXPECT_EQ(Statuses(seen), std::vector<std::string>{kLookupConnecting});
    EXPECT_TRUE(Results(seen).empty());
    EXPECT_EQ(status_.Last(), "Socket Error: Connection refused");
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
    EXPECT_EQ(Results(seen), std::vector<std::string>{"genre:"});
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
    EXPECT_EQ(Results(seen), std::vector<std::string>{"genre:"});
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
    EXPECT_EQ(prompts_.boxes.size(), 1u);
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
    EXPECT_EQ(Results(seen), std::vector<std::string>{"genre:"});
    EXPECT_TRUE(prompts_.boxes.empty());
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

// The command-line tool prints what the dialog receives; the byte trace stays on standard error.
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
    std::string out = Shell(std::string(QUILLET_CDDB_TOOL) + " < /dev/null 2> trace.txt");
    EXPECT_EQ(out,
              "Connecting...\n"
              "Conected. Receiving login info...\n"
              "Logged In. Sending query...\n"
              "Quering CD\n"
              "Genre: jazz\n"
              "Track 0: Song 1\n"
              "Track 1: Song 2\n"
              "Artist: Second Artist\n"
              "Title: Second Title\n");
    EXPECT_NE(testpeers::ReadFile(dir_.path() / "trace.txt").find("cddb hello anonymous"),
              std::string::npos);

    server.Stop();
    UseCddbp(testpeers::FreeTcpPort());
    EXPECT_EQ(Shell(std::string(QUILLET_CDDB_TOOL) + " < /dev/null 2>/dev/null"),
              "Connecting...\nGenre: jazz\nTrack 0: Song 1\nTrack 1: Song 2\n"
              "Artist: Second Artist\nTitle: Second Title\n");
    fs::remove_all(cache_);
    fs::create_directory(cache_);
    EXPECT_EQ(Shell(std::string(QUILLET_CDDB_TOOL) + " < /dev/null 2>/dev/null"),
              "Connecting...\nSocket Error: Connection refused\n");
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

}  // namespace
