// quillet-cddb with its sources (MusicBrainz from lighttpd serving the web service's replies,
// CDDB from lighttpd serving the CDDB script) on a CUE/BIN image, and quillet-cdinfo's disc id
// and CD-TEXT lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cddbp_fixture.h"
#include "cdrom/cdutils.h"
#include "musicbrainz/discid.h"
#include "replies.h"
#include "servers.h"
#include "settings/keys.h"
#include "settings/profile.h"
#include "tests/support/run_command.h"
#include "ws_server.h"

namespace {

namespace fs = std::filesystem;
using mbtest::DiscReply;
using mbtest::ReleaseSpec;
using mbtest::Songs;
using testsupport::ShellQuote;

// The two output streams are kept apart, so tests can compare standard output exactly and search
// standard error for a part. The status stays -1 until a command has set it.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the real programs against local servers. A test calls MakeDisc first, which sets the disc
// ids and writes the profile, then puts replies in place under those ids, then calls Tool. The
// programs run as processes of their own, so they learn of the disc and servers only through the
// environment and the profile, and the request logs show which source was asked.
class LookupTool : public ::testing::Test {
  protected:
    void SetUp() override {
        testpeers::ClearProxyEnvironment();
        // Comes first because later steps use the folder, and Tool relies on it being the current
        // one.
        ASSERT_TRUE(dir_.Enter("quillet-mbtool"));
        ASSERT_TRUE(musicbrainz_.Start()) << musicbrainz_.Log();
        ASSERT_TRUE(cddb_.Start()) << cddb_.Log();
    }
    void TearDown() override {
        // MakeDisc closes the library itself at its end; this call covers a test that stopped
        // between its _CduInit and that point.
        _CduTerm();
        ::unsetenv("QUILLET_CDROM");
        dir_.Remove();
    }

    // The disc (mkdisc.py options), its ids, and a profile pointing at both servers.
    void MakeDisc(const std::string& options) {
        // Has no extension: mkdisc.py gets this base name, and the sheet is then found at the base
        // plus ".cue".
        const std::string base = (dir_.path() / "disc").string();
        int status = -1;
        // The paths are quoted but the options are not, so the shell splits them; a value with a
        // space needs quotes of its own, as the disc title in the cdinfo test has.
        testsupport::RunCommand(std::string(QUILLET_PYTHON) + " " + ShellQuote(QUILLET_MKDISC) +
                                    " " + options + " " + ShellQuote(base),
                                &status);
        ASSERT_EQ(status, 0);
        ::setenv("QUILLET_CDROM", (base + ".cue").c_str(), 1);
        // The variable naming the image is set before this, so that the drives are listed with the
        // image among them.
        ASSERT_EQ(_CduInit(), CDU_OK);
        std::uint32_t count = 0;
        // A null buffer of size 0 asks only for the number of drives. The image is taken to be the
        // last, so a count of 3 gives index 2.
        _CduGetCDROMName(&count, nullptr, 0);
        drive_ = count - 1;
        // Both ids are taken from the image itself, so the tests need no fixed ids and stay right
        // for any options.
        ASSERT_EQ(_CduReadTOC(drive_, &cddbId_), CDU_OK);
        DiscInfo disc;
        ASSERT_EQ(_CduGetDiscInfo(drive_, &disc), CDU_OK);
        discId_ = MbDiscIdOfDisc(disc);
        ASSERT_TRUE(MbValidDiscId(discId_));
        // Closed before any tool runs; the tool opens the image anew through the inherited
        // variable.
        _CduTerm();
        cache_ = dir_.path() / "cache";
        fs::create_directories(cache_);
        HINI h = OpenSettings(kProfileName);
        ASSERT_NE(h, 0u);
        WriteIntSetting(h, SettingId::GeneralCdRom, static_cast<std::int32_t>(drive_));
        WriteTextSetting(h, SettingId::CddbDirectory, cache_.string());
        WriteTextSetting(h, SettingId::MusicBrainzServer, musicbrainz_.Url());
        // Makes the CDDB lookups use HTTP, with the server and script path given in the next two
        // settings.
        WriteIntSetting(h, SettingId::CddbUseHTTP, 1);
        WriteTextSetting(h, SettingId::CddbHTTPServer, "127.0.0.1:" + std::to_string(cddb_.port()));
        WriteTextSetting(h, SettingId::CddbHTTPDir, "/~cddb/cddb.cgi");
        CloseSettings(h);
    }
    // Changes one value and leaves the rest of the profile alone. It takes effect with the next
    // Tool call, since each run is a new process.
    void SetUse(int use) {
        HINI h = OpenSettings(kProfileName);
        WriteIntSetting(h, SettingId::MusicBrainzUse, use);
        CloseSettings(h);
    }
    ToolRun Tool(const std::string& program, const std::string& args) {
        ToolRun r;
        // Input from /dev/null means there is no terminal to ask on. The relative err.txt lands in
        // the scratch folder and is overwritten by each run.
        r.out = testsupport::RunCommand(ShellQuote(program) + " " + args + " </dev/null 2>err.txt",
                                        &r.status);
        r.err = testpeers::ReadFile(dir_.path() / "err.txt");
        return r;
    }
    std::string MbName() const { return "MusicBrainz server " + musicbrainz_.Url(); }

    testfiles::ScratchDir dir_;
    testpeers::WebServiceServer musicbrainz_;
    testpeers::CgiWebServer cddb_;
    fs::path cache_;
    std::uint32_t drive_ = 0;
    std::uint32_t cddbId_ = 0;
    std::string discId_;
};

// The names come out in the lines of a CDDB lookup, tracks counted from 1, a track of another
// artist as "Artist / Title"; a second run, with the server gone, reads the kept reply.
TEST_F(LookupTool, MusicBrainzNamesInTheLinesOfCddb) {
    MakeDisc("--tracks 2 --sectors 80");
    ReleaseSpec box{"rel-box", "Album", {{"Band", ""}}, {}};
    // A first disc with five tracks, so taking the wrong medium would change both the number of
    // lines and the titles.
    box.media.push_back({{"aaaaaaaaaaaaaaaaaaaaaaaaaaa-"}, Songs(5, "One ")});
    box.media.push_back({{discId_}, Songs(2)});
    box.media[1].tracks[1].credit = {{"Guest", ""}};
    musicbrainz_.Reply(discId_, DiscReply(discId_, {box}));
    // The second track names its artist because it differs from the release's. The last line
    // appears because the release has two media; the releases with one medium in the tests below
    // print none.
    const std::string expected =
        "Track 1: Song 1\nTrack 2: Guest / Song 2\nArtist: Band\nTitle: Album\n"
        "Date: 2001-05-06\nDisc: 2 of 2\n";
    ToolRun found = Tool(QUILLET_CDDB_TOOL, "");
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, expected);
    EXPECT_EQ(found.err, "");
    EXPECT_EQ(musicbrainz_.Requests().size(), 1u);
    // Once MusicBrainz has named the disc, CDDB is not asked.
    EXPECT_TRUE(cddb_.Requests().empty());

    musicbrainz_.Stop();
    // The source is limited to MusicBrainz, so with its server stopped the same lines can only
    // come from the reply kept by the first run.
    ToolRun again = Tool(QUILLET_CDDB_TOOL, "--source musicbrainz");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, expected);
}

// Several releases without a terminal to choose on: the first.
TEST_F(LookupTool, FirstOfSeveralReleasesWithoutATerminal) {
    MakeDisc("--tracks 1 --sectors 80");
    // Both releases list the disc, so both match and the order in the reply decides.
    musicbrainz_.Reply(
        discId_,
        DiscReply(discId_, {ReleaseSpec{"a", "First", {{"X", ""}}, {{{discId_}, Songs(1)}}},
                            ReleaseSpec{"b", "Second", {{"Y", ""}}, {{{discId_}, Songs(1)}}}}));
    ToolRun r = Tool(QUILLET_CDDB_TOOL, "-s musicbrainz");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Track 1: Song 1\nArtist: X\nTitle: First\nDate: 2001-05-06\n");
}

// Which sources are asked, what is printed, and the exit status of the last source asked.
TEST_F(LookupTool, SourcesAndTheirExitStatus) {
    MakeDisc("--tracks 2 --sectors 80");
    // The genre line occurs only here and the date line only in mbLines, so the output tells which
    // source supplied the names.
    const std::string cddbLines =
        "Genre: rock\nTrack 1: Song 1\nTrack 2: Song 2\nArtist: Some Artist\nTitle: Some Title\n";
    const std::string mbLines =
        "Track 1: Song 1\nTrack 2: Song 2\nArtist: Band\nTitle: Album\n"
        "Date: 2001-05-06\n";
    const std::string notFound =
        "quillet-cddb: MusicBrainz: " + MbName() + " knows no disc with the id " + discId_ + "\n";
    // The first three are answers of the server; Off is the setting that keeps it from being
    // asked.
    enum class Mb { Found, Missing, Busy, Off };
    // Status 0 is a find, 1 nothing found or switched off, 3 a busy server. With "any", a busy
    // MusicBrainz followed by a CDDB record gives 0, yet the message about the first source still
    // stands in standard error.
    const struct {
        const char* what;
        const char* args;
        Mb musicbrainz;
        bool cddbRecord;
        int status;
        std::string out;
        std::string err;  // found in standard error
        bool mbAsked;
        bool cddbAsked;
    } cases[] = {
        {"musicbrainz, not found", "--source musicbrainz", Mb::Missing, true, 1, "", notFound, true,
         false},
        {"musicbrainz, switched off", "--source=musicbrainz", Mb::Off, true, 1, "",
         "quillet-cddb: MusicBrainz: MusicBrainz lookups are switched off (MusicBrainz Use is 0)\n",
         false, false},
        {"musicbrainz, busy", "--source musicbrainz", Mb::Busy, true, 3, "",
         "is busy (503 Service Unavailable) and asks to wait 30 seconds", true, false},
        {"any, MusicBrainz has nothing", "", Mb::Missing, true, 0, cddbLines, notFound, true, true},
        {"any, MusicBrainz busy", "--source any", Mb::Busy, true, 0, cddbLines, "is busy", true,
         true},
        {"any, nothing anywhere", "--source any", Mb::Off, false, 1, "",
         "quillet-cddb: CDDB: nothing found for disc " + testpeers::Hex8(cddbId_) + "\n", false,
         true},
        {"any, MusicBrainz finds it", "", Mb::Found, true, 0, mbLines, "", true, false},
        {"cddb", "--source cddb", Mb::Found, true, 0, cddbLines, "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A reply kept from an earlier case would otherwise answer without a request, and mbAsked
        // and cddbAsked would fail.
        fs::remove_all(cache_);
        fs::create_directories(cache_);
        fs::remove_all(cddb_.RecordsDir());
        fs::create_directories(cddb_.RecordsDir());
        if (c.cddbRecord) {
            cddb_.AddRecord("rock", testpeers::Hex8(cddbId_), testpeers::Record(2));
        }
        SetUse(c.musicbrainz == Mb::Off ? 0 : 1);
        if (c.musicbrainz == Mb::Found) {
            musicbrainz_.Reply(
                discId_,
                DiscReply(discId_,
                          {ReleaseSpec{"r", "Album", {{"Band", ""}}, {{{discId_}, Songs(2)}}}}));
        } else if (c.musicbrainz == Mb::Busy) {
            musicbrainz_.RawReply(discId_, "Status: 503 Service Unavailable\r\nRetry-After: 30",
                                  "");
        } else {
            // Serves Missing and also Off, where the reply goes unread because no request is made.
            musicbrainz_.RawReply(discId_, "Status: 404 Not Found", "{\"error\": \"Not Found\"}");
        }
        // The logs grow over the whole loop, so each case compares with the count before its own
        // run.
        const std::size_t mbBefore = musicbrainz_.Requests().size();
        const std::size_t cddbBefore = cddb_.Requests().size();
        ToolRun r = Tool(QUILLET_CDDB_TOOL, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(musicbrainz_.Requests().size() > mbBefore, c.mbAsked);
        EXPECT_EQ(cddb_.Requests().size() > cddbBefore, c.cddbAsked);
    }

    // An unknown source is an error in the arguments, with a status of its own, 2.
    ToolRun wrong = Tool(QUILLET_CDDB_TOOL, "--source freedb");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("--source takes musicbrainz, cddb or any, not 'freedb'"),
              std::string::npos)
        << wrong.err;
}

// quillet-cdinfo: the MusicBrainz disc id beside the CDDB one, and the CD-TEXT of the image.
TEST_F(LookupTool, CdinfoPrintsTheDiscIdAndCdText) {
    MakeDisc(
        "--tracks 3 --sectors 80 --disc-title \"Große Stücke\" --disc-performer Band "
        "--track-title One --track-title Two --track-title Three "
        "--track-performer Band --track-performer Guest");
    ToolRun r = Tool(QUILLET_CDINFO, "");
    EXPECT_EQ(r.status, 0) << r.err;
    char cddb[32];
    // Padded to eight digits, as the tool prints it: 0x1234 would be "00001234".
    std::snprintf(cddb, sizeof cddb, "%08x", cddbId_);
    // Searched as one piece, so the order of the lines and their being adjacent are checked too.
    EXPECT_NE(r.out.find(std::string("Disc id: ") + cddb + "\nMusicBrainz disc id: " + discId_ +
                         "\nQuery line: "),
              std::string::npos)
        << r.out;
    // Track 1 has the disc's own performer and track 3 none, so both show only the title; track 2
    // differs and prints "Guest / Two".
    EXPECT_NE(r.out.find("\nCD-TEXT:\n  Artist: Band\n  Title: Große Stücke\n  Track 1: One\n"
                         "  Track 2: Guest / Two\n  Track 3: Three\n"),
              std::string::npos)
        << r.out;

    // Writes a new image under the same base name, this time without texts, so the heading must be
    // absent as well.
    MakeDisc("--tracks 2 --sectors 80");
    ToolRun plain = Tool(QUILLET_CDINFO, "");
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("CD-TEXT"), std::string::npos) << plain.out;
}

}  // namespace
