// Names in the desktop window from where they are today, against lighttpd serving the
// MusicBrainz web service's replies and the Cover Art Archive's images on 127.0.0.1 and the
// cddbp test server: Search (one release, several with the choice and its Cancel, various
// artists, the second disc of two, failures that fall back to CDDB), the cover image beside the
// written files, CD-TEXT after a scan (and in quillet-grab's file names), the kept names at the
// next start with no server, and the lookup after a scan that runs by itself.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cddb/lookup.h"
#include "cddbp_fixture.h"
#include "cdrom/cdutils.h"
#include "cdrom/discnames.h"
#include "guitest.h"
#include "musicbrainz/discid.h"
#include "musicbrainz/lookup.h"
#include "replies.h"
#include "servers.h"
#include "services/prompt.h"
#include "tests/support/status_capture.h"
#include "ui/backgroundlookup.h"
#include "ui/commands.h"
#include "ui/discfields.h"
#include "ui/matchdialog.h"
#include "ui/qtprompt.h"
#include "ui/scanwait.h"
#include "ui/template.h"
#include "ui/textspin.h"
#include "ws_server.h"

namespace fs = std::filesystem;
using mbtest::DiscReply;
using mbtest::ReleaseSpec;
using mbtest::Songs;
using mbtest::TrackSpec;

namespace {

const std::string kRelease = "5d1f0c3e-1111-4000-8000-00000000aaaa";
const std::string kReissue = "5d1f0c3e-2222-4000-8000-00000000bbbb";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF front";

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    for (const std::string& t : texts) {
        if (t.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// A cddbp scenario with one exact match for the disc: "Cddb Artist / Cddb Title", 3 tracks.
std::string CddbKnowsTheDisc(std::uint32_t discId) {
    return "{\"rules\": [" + testpeers::Handshake() + ", {\"match\": \"cddb query\", \"reply\": [" +
           testpeers::JsonText("200 rock " + testpeers::Hex8(discId) +
                               " Cddb Artist / Cddb Title") +
           "]}, " +
           testpeers::ReadRule("rock", discId, testpeers::Record(3, "Cddb Artist / Cddb Title")) +
           "]}";
}

class NamesTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        testpeers::ClearProxyEnvironment();
        MbResetRequestGate();
        SetPromptService(&prompts_);
        ASSERT_TRUE(server_.Start()) << server_.Log();
        cache_ = Path("cache");
        out_ = Path("out");
        fs::create_directory(cache_);
        fs::create_directory(out_);
        WriteText("CDDB", "Directory", cache_.c_str());
        WriteText("Files", "Directory", out_.c_str());
        WriteText("Files", "FilePattern", "%a - %s");
        WriteText("General", "Format", "WAV");
        // Every server is this test's own; nothing runs by itself unless a test says so.
        WriteInt("CDDB", "AutoLookup", 0);
        WriteText("CDDB", "Server", "127.0.0.1");
        WriteInt("CDDB", "Port", 1);  // nobody listens there
        WriteText("MusicBrainz", "Server", server_.Url().c_str());
        WriteInt("MusicBrainz", "Use", 1);
        WriteText("CoverArt", "Server", server_.Url().c_str());
        WriteInt("CoverArt", "Use", 1);
    }
    void TearDown() override {
        ASSERT_TRUE(QTest::qWaitFor([] { return !CddbLookupRunning(); }, 60000));
        status_.reset();
        SetPromptService(nullptr);
        _CduTerm();
        ::unsetenv("QUILLET_CDROM");
        MbResetRequestGate();
        GuiTest::TearDown();
        FreeYearList(years_);
    }
    // A disc of three tracks (more mkdisc.py options may add CD-TEXT) scanned into a new window.
    void OpenDisc(const std::string& options = "") {
        const std::string base = Path("disc");
        const std::string command = "python3 " QUILLET_MKDISC " --tracks 3 --sectors 80 " +
                                    options + " " + base + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ::setenv("QUILLET_CDROM", (base + ".cue").c_str(), 1);
        ASSERT_EQ(_CduInit(), 0u);
        discId_ = DiscIdOfImage();
        Reopen();
    }
    // The disc id of the image in the drive, read before any scan.
    static std::string DiscIdOfImage() {
        DiscInfo disc;
        EXPECT_EQ(_CduReadTOC(ScanDrive(), nullptr), CDU_OK);
        EXPECT_EQ(_CduGetDiscInfo(ScanDrive(), &disc), CDU_OK);
        return MbDiscIdOfDisc(disc);
    }
    // A new window as at a start, and a scan of the disc.
    void Reopen() {
        status_.reset();
        frame_.reset();
        client_ = MakeMainWindow();
        ASSERT_NE(client_, nullptr);
        status_ = std::make_unique<testsupport::StatusCapture>();
        FillGenreList(client_->GenreList());
        FreeYearList(years_);
        years_ = FillYearList(client_->YearField());
        RunScan(client_->Handle());
        ASSERT_EQ(client_->Tracks()->Count(), 3);
        // What is kept answers through the event loop.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // The disc opened, and a cddbp server on 127.0.0.1 in CDDB/Port that knows it
    // (CddbKnowsTheDisc); null when it could not start. `cddbId` gets the disc's CDDB id.
    std::unique_ptr<testpeers::CddbpServer> OpenDiscThatCddbKnows(std::uint32_t* cddbId = nullptr) {
        OpenDisc();
        CddbDiscValues disc;
        EXPECT_EQ(CddbFetchDiscValues(ScanDrive(), &disc), 0u);
        if (cddbId != nullptr)
            *cddbId = disc.discId;
        auto cddbp = std::make_unique<testpeers::CddbpServer>(CddbKnowsTheDisc(disc.discId));
        if (!cddbp->Start()) {
            ADD_FAILURE() << cddbp->Log();
            return nullptr;
        }
        WriteInt("CDDB", "Port", cddbp->port());
        return cddbp;
    }
    void Search() {
        EXPECT_TRUE(client_->Command(kCmdCddbSearch));
        ASSERT_TRUE(QTest::qWaitFor([] { return !CddbLookupRunning(); }, 60000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    std::vector<QString> TrackNames() const {
        std::vector<QString> names;
        for (int i = 0; i < client_->Tracks()->Count(); ++i)
            names.push_back(TrackAt(client_->Tracks(), i)->name);
        return names;
    }
    std::vector<std::string> WrittenFiles() {
        SelectAllTracks(client_->Tracks());
        client_->Command(kCmdWriteSelected);
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(out_)) {
            const std::string name = entry.path().filename().string();
            if (name != "quillet-rip.log")
                files.push_back(name);
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    QtPromptService prompts_;
    testpeers::WebServiceServer server_;
    std::unique_ptr<testsupport::StatusCapture> status_;
    MainClient* client_ = nullptr;
    std::string cache_, out_, discId_;
    YearList years_;
};

const std::vector<QString> kDefaultNames = {"Audio - Track  1", "Audio - Track  2",
                                            "Audio - Track  3"};

TEST_F(NamesTest, SearchFillsTheWindowFromOneReleaseAndTheRunLeavesItsCover) {
    OpenDisc();
    ReleaseSpec r{kRelease, "Album", {{"Band", " & "}, {"Friends", ""}}, {{{discId_}, Songs(3)}}};
    server_.Reply(discId_, DiscReply(discId_, {r}));
    server_.CoverReply(kRelease, "Content-Type: image/jpeg", kJpeg);
    Search();
    EXPECT_EQ(client_->TitleField()->text(), "Album");
    EXPECT_EQ(client_->ArtistField()->text(), "Band & Friends");
    EXPECT_EQ(client_->YearField()->text(), "2001");
    EXPECT_EQ(TrackNames(), (std::vector<QString>{"Song 1", "Song 2", "Song 3"}));
    EXPECT_EQ(status_->Last(), "Names from MusicBrainz");
    const DiscNames& names = *client_->Names();
    EXPECT_EQ(names.source, NamesSource::MusicBrainz);
    EXPECT_EQ(names.releaseId, kRelease);
    EXPECT_EQ(names.discId, discId_);
    EXPECT_EQ(names.tracks[1].recordingId, kRelease + "-rec-m1-t2");
    EXPECT_EQ(std::string(names.cover.begin(), names.cover.end()), kJpeg);

    EXPECT_EQ(WrittenFiles(), (std::vector<std::string>{
                                  "Band & Friends - Album.cue", "Band & Friends - Album.m3u8",
                                  "Band & Friends - Song 1.WAV", "Band & Friends - Song 2.WAV",
                                  "Band & Friends - Song 3.WAV", "cover.jpg"}));
    EXPECT_EQ(testpeers::ReadFile(out_ + "/cover.jpg"), kJpeg);
    // A second run keeps the picture that is there.
    testpeers::WriteFile(out_ + "/cover.jpg", "mine");
    for (const auto& entry : fs::directory_iterator(out_))
        if (entry.path().extension() == ".WAV")
            fs::remove(entry.path());
    WrittenFiles();
    EXPECT_EQ(testpeers::ReadFile(out_ + "/cover.jpg"), "mine");
}

TEST_F(NamesTest, SeveralReleasesAreOfferedAndCancelAppliesNothing) {
    OpenDisc();
    ReleaseSpec first{kRelease, "Album", {{"Band", ""}}, {{{discId_}, Songs(3)}}};
    ReleaseSpec reissue{
        kReissue, "Album (Remaster)", {{"Band", ""}}, {{{discId_}, Songs(3, "Re ")}}};
    reissue.date = "2011";
    server_.Reply(discId_, DiscReply(discId_, {first, reissue}));
    WriteInt("CoverArt", "Use", 0);

    std::vector<QString> offered;
    bool cancellable = false;
    WhenModal([&](QWidget* modal) {
        if (ControlId(modal) != kReleaseChoiceDialogId)
            return false;
        auto* list = qobject_cast<QListWidget*>(FindControl(modal, kMatchListId));
        auto* cancel = qobject_cast<QPushButton*>(FindControl(modal, kMatchCancelId));
        for (int i = 0; list != nullptr && i < list->count(); ++i)
            offered.push_back(list->item(i)->text());
        cancellable = cancel != nullptr;
        if (cancel != nullptr)
            cancel->click();
        return true;
    });
    Search();
    EXPECT_TRUE(cancellable);
    EXPECT_EQ(offered, (std::vector<QString>{"Band - Album (2001-05-06, GB, 5012345678900)",
                                             "Band - Album (Remaster) (2011, GB, 5012345678900)"}));
    EXPECT_EQ(client_->TitleField()->text(), "");
    EXPECT_EQ(client_->ArtistField()->text(), "");
    EXPECT_EQ(TrackNames(), kDefaultNames);
    EXPECT_EQ(client_->Names()->source, NamesSource::None);
    // CDDB is not asked instead: its server would have refused the connection.
    EXPECT_EQ(status_->Last(), "No release chosen: the names were left as they were");

    WhenModal([&](QWidget* modal) {
        if (ControlId(modal) != kReleaseChoiceDialogId)
            return false;
        qobject_cast<QListWidget*>(FindControl(modal, kMatchListId))->setCurrentRow(1);
        qobject_cast<QPushButton*>(FindControl(modal, kMatchOkId))->click();
        return true;
    });
    Search();
    EXPECT_EQ(client_->TitleField()->text(), "Album (Remaster)");
    EXPECT_EQ(client_->YearField()->text(), "2011");
    EXPECT_EQ(TrackNames(), (std::vector<QString>{"Re 1", "Re 2", "Re 3"}));
    EXPECT_EQ(client_->Names()->releaseId, kReissue);
}

// A various-artists disc names each file by its track's artist (%a), the album's where a track
// has none of its own; the second disc of two takes its own medium.
TEST_F(NamesTest, VariousArtistsAndTheSecondDiscOfTwo) {
    OpenDisc();
    WriteInt("CoverArt", "Use", 0);
    ReleaseSpec hits{kRelease, "Hits", {{"Various Artists", ""}}, {}};
    hits.media.push_back({{"aaaaaaaaaaaaaaaaaaaaaaaaaaa-"}, Songs(5, "First ")});
    hits.media.push_back(
        {{discId_},
         {TrackSpec{"Opening", {{"Singer", " feat. "}, {"Band", ""}}, {}},
          TrackSpec{"Middle", {}, {}}, TrackSpec{"Closing", {}, {{"Other", ""}}}}});
    server_.Reply(discId_, DiscReply(discId_, {hits}));
    Search();
    EXPECT_EQ(client_->ArtistField()->text(), "Various Artists");
    EXPECT_EQ(TrackNames(), (std::vector<QString>{"Opening", "Middle", "Closing"}));
    EXPECT_EQ(client_->Names()->discNumber, 2u);
    EXPECT_EQ(client_->Names()->discCount, 2u);
    EXPECT_EQ(WrittenFiles(),
              (std::vector<std::string>{"Other - Closing.WAV", "Singer feat. Band - Opening.WAV",
                                        "Various Artists - Hits.cue", "Various Artists - Hits.m3u8",
                                        "Various Artists - Middle.WAV"}));
}

// Nothing from MusicBrainz (not known, busy, a reply cut off): its reason is said, nothing of it
// is filled in, and CDDB names the disc.
TEST_F(NamesTest, MusicBrainzFailuresFallBackToCddb) {
    const auto cddbp = OpenDiscThatCddbKnows();
    ASSERT_NE(cddbp, nullptr);
    const std::string cut = DiscReply(
        discId_, {ReleaseSpec{kRelease, "Half", {{"Band", ""}}, {{{discId_}, Songs(3)}}}});
    const struct {
        const char* what;
        std::string headers, body, said;
    } cases[] = {
        {"not known", "Status: 404 Not Found", "", "knows no disc with the id " + discId_},
        {"busy", "Status: 503 Service Unavailable\r\nRetry-After: 30", "",
         "is busy (503 Service Unavailable) and asks to wait 30 seconds"},
        {"cut", "Content-Type: application/json", cut.substr(0, cut.size() / 2),
         "the reply is no disc reply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MbResetRequestGate();
        fs::remove_all(cache_);
        fs::create_directory(cache_);
        client_->TitleField()->clear();
        client_->ArtistField()->clear();
        server_.RawReply(discId_, c.headers, c.body);
        status_->Clear();
        Search();
        EXPECT_TRUE(Contains(status_->Texts(), "MusicBrainz server " + server_.Url()));
        EXPECT_TRUE(Contains(status_->Texts(), c.said)) << testing::PrintToString(status_->Texts());
        EXPECT_TRUE(Contains(status_->Texts(), "; asking CDDB"));
        EXPECT_EQ(status_->Last(), "Names from CDDB (127.0.0.1)");
        EXPECT_EQ(client_->TitleField()->text(), "Cddb Title");
        EXPECT_EQ(client_->ArtistField()->text(), "Cddb Artist");
        EXPECT_EQ(TrackNames(), (std::vector<QString>{"Song 1", "Song 2", "Song 3"}));
        EXPECT_EQ(client_->Names()->source, NamesSource::Cddb);
        EXPECT_EQ(client_->Names()->releaseId, "");
    }
}

// Without CDDB/Directory what a Search finds is kept in the user's cache directory, made only
// then. When that directory cannot be made the names still fill the window, and the status line
// says so beside them, naming the directory and the reason.
TEST_F(NamesTest, CacheDirectoryThatCannotBeMadeIsSaidBesideTheNames) {
    WriteText("CDDB", "Directory", nullptr);
    WriteInt("CoverArt", "Use", 0);
    std::uint32_t cddbId = 0;
    const auto cddbp = OpenDiscThatCddbKnows(&cddbId);
    ASSERT_NE(cddbp, nullptr);
    const std::string kept = UserCddbCacheDirectory();
    EXPECT_FALSE(fs::exists(kept)) << "neither the start nor the scan makes it";

    // MusicBrainz knows nothing: CDDB names the disc, and its record is kept.
    Search();
    EXPECT_EQ(status_->Last(), "Names from CDDB (127.0.0.1)");
    EXPECT_EQ(TrackNames(), (std::vector<QString>{"Song 1", "Song 2", "Song 3"}));
    char name[16];
    std::snprintf(name, sizeof name, "%8x", cddbId);
    EXPECT_TRUE(fs::is_regular_file(kept + "/" + name));
    EXPECT_EQ(fs::directory_iterator(kept)->path().filename(), name) << "MusicBrainz kept nothing";

    const std::string blocked = Path("blocked");
    testpeers::WriteFile(blocked, "");
    testfiles::EnvValue cacheHome("XDG_CACHE_HOME", blocked);
    const std::string said =
        "the cache directory " + blocked + "/quillet/cddb could not be made: Not a directory";
    client_->ArtistField()->clear();
    Search();
    EXPECT_EQ(status_->Last(), "Names from CDDB (127.0.0.1); " + said);
    EXPECT_EQ(client_->ArtistField()->text(), "Cddb Artist");
    EXPECT_EQ(TrackNames(), (std::vector<QString>{"Song 1", "Song 2", "Song 3"}));

    server_.Reply(
        discId_,
        DiscReply(
            discId_,
            {ReleaseSpec{kRelease, "Album", {{"Band", ""}}, {{{discId_}, Songs(3, "Mb ")}}}}));
    MbResetRequestGate();
    Search();
    EXPECT_EQ(status_->Last(), "Names from MusicBrainz; " + said);
    EXPECT_EQ(client_->TitleField()->text(), "Album");
    EXPECT_EQ(TrackNames(), (std::vector<QString>{"Mb 1", "Mb 2", "Mb 3"}));
}

TEST_F(NamesTest, CdTextNamesTheDiscAfterAScanAndQuilletGrabsFiles) {
    OpenDisc(
        "--disc-title 'Cue Album' --disc-performer 'Cue Band' --track-title One "
        "--track-performer 'Cue Band' --track-title Two --track-performer Guest "
        "--track-title Three --track-performer ''");
    EXPECT_EQ(client_->TitleField()->text(), "Cue Album");
    EXPECT_EQ(client_->ArtistField()->text(), "Cue Band");
    EXPECT_EQ(TrackNames(), (std::vector<QString>{"One", "Two", "Three"}));
    EXPECT_EQ(client_->Names()->source, NamesSource::CdText);
    EXPECT_EQ(TrackArtistOf(*client_->Names(), 1), "Guest");
    EXPECT_TRUE(server_.Requests().empty());  // nothing was asked for them

    // quillet-grab takes the same names; --artist and --title override the disc's.
    const struct {
        const char* options;
        std::vector<std::string> files;
    } cases[] = {
        {"", {"Cue Band - One.WAV", "Cue Band - Three.WAV", "Guest - Two.WAV"}},
        {"--artist Given --title Other",
         {"Given - One.WAV", "Given - Three.WAV", "Given - Two.WAV"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        fs::remove_all(out_);
        fs::create_directory(out_);
        const std::string command = std::string(QUILLET_GRAB_TOOL) + " " + c.options +
                                    " </dev/null >/dev/null 2>" + Path("grab.err");
        ASSERT_EQ(std::system(command.c_str()), 0) << testpeers::ReadFile(Path("grab.err"));
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(out_))
            if (entry.path().extension() == ".WAV")
                files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
    }
    EXPECT_TRUE(server_.Requests().empty());
}

// Names looked up once come back at the next start from what is kept, with no server running:
// MusicBrainz's reply (and image), or CDDB's record.
TEST_F(NamesTest, KeptNamesComeBackAtTheNextStartWithoutAServer) {
    OpenDisc();
    server_.Reply(
        discId_,
        DiscReply(
            discId_,
            {ReleaseSpec{kRelease, "Kept", {{"Band", ""}}, {{{discId_}, Songs(3, "Kept ")}}}}));
    server_.CoverReply(kRelease, "Content-Type: image/jpeg", kJpeg);
    Search();
    ASSERT_EQ(client_->TitleField()->text(), "Kept");
    server_.Stop();
    WriteInt("CDDB", "AutoLookup", 1);  // the servers are gone: what is kept must answer

    Reopen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client_->Background() == nullptr; }, 60000));
    QCoreApplication::sendPostedEvents();  // the names it handed to the window
    EXPECT_EQ(client_->TitleField()->text(), "Kept");
    EXPECT_EQ(TrackNames(), (std::vector<QString>{"Kept 1", "Kept 2", "Kept 3"}));
    EXPECT_EQ(client_->Names()->source, NamesSource::MusicBrainzCache);
    EXPECT_EQ(std::string(client_->Names()->cover.begin(), client_->Names()->cover.end()), kJpeg);
    EXPECT_EQ(status_->Last(), "Names from MusicBrainz (kept reply)");
    EXPECT_FALSE(CddbLookupRunning());

    // With MusicBrainz off, the CDDB record kept in the directory answers.
    WriteInt("MusicBrainz", "Use", 0);
    CddbDiscValues disc;
    ASSERT_EQ(CddbFetchDiscValues(ScanDrive(), &disc), 0u);
    char name[16];
    std::snprintf(name, sizeof name, "%8x", disc.discId);
    testpeers::WriteFile(cache_ + "/" + name, testpeers::Record(3, "Kept Artist / Kept Record"));
    Reopen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client_->Background() == nullptr; }, 60000));
    QCoreApplication::sendPostedEvents();  // the names it handed to the window
    EXPECT_EQ(client_->TitleField()->text(), "Kept Record");
    EXPECT_EQ(client_->Names()->source, NamesSource::CddbCache);
    EXPECT_EQ(status_->Last(), "Names from the CDDB cache");
}

// With AutoLookup the names come by themselves after a scan, with no box; while the user is
// typing a name they wait, and since a name was changed they are dropped, as the status says.
TEST_F(NamesTest, LookupAfterAScanRunsByItselfAndYieldsToTheUser) {
    WriteInt("CDDB", "AutoLookup", 1);
    WriteInt("CoverArt", "Use", 0);
    const std::string base = Path("disc");
    ASSERT_EQ(
        std::system(
            ("python3 " QUILLET_MKDISC " --tracks 3 --sectors 80 " + base + " >/dev/null").c_str()),
        0);
    ::setenv("QUILLET_CDROM", (base + ".cue").c_str(), 1);
    ASSERT_EQ(_CduInit(), 0u);
    discId_ = DiscIdOfImage();
    server_.Reply(
        discId_,
        DiscReply(discId_,
                  {ReleaseSpec{kRelease, "By Itself", {{"Band", ""}}, {{{discId_}, Songs(3)}}}}));
    int boxes = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++boxes;
            modal->close();
        }
    });
    watch.start(10);

    Reopen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client_->Background() == nullptr; }, 60000));
    QCoreApplication::sendPostedEvents();  // the names it handed to the window
    EXPECT_EQ(client_->TitleField()->text(), "By Itself")
        << testing::PrintToString(status_->Texts());
    EXPECT_EQ(TrackNames(), (std::vector<QString>{"Song 1", "Song 2", "Song 3"}));
    EXPECT_EQ(status_->Last(), "Names from MusicBrainz");
    EXPECT_EQ(boxes, 0);

    // The user types a title before the lookup has answered.
    fs::remove_all(cache_);
    fs::create_directory(cache_);
    MbResetRequestGate();
    status_.reset();  // a capture ends by clearing the sink
    frame_.reset();
    client_ = MakeMainWindow();
    ASSERT_NE(client_, nullptr);
    status_ = std::make_unique<testsupport::StatusCapture>();
    client_->TitleField()->setFocus();
    RunScan(client_->Handle());
    QTest::keyClicks(client_->TitleField(), "Mine");
    ASSERT_TRUE(QTest::qWaitFor([] { return !CddbLookupRunning(); }, 60000));
    QTest::qWait(100);
    EXPECT_NE(client_->Background(), nullptr);  // held while the field is being edited
    EXPECT_EQ(client_->TitleField()->text(), "Mine");
    client_->Tracks()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client_->Background() == nullptr; }, 60000));
    QCoreApplication::sendPostedEvents();  // the names it handed to the window
    EXPECT_EQ(client_->TitleField()->text(), "Mine");
    EXPECT_EQ(TrackNames(), kDefaultNames);
    EXPECT_TRUE(Contains(status_->Texts(), "were not applied: names were changed meanwhile"))
        << testing::PrintToString(status_->Texts());
    EXPECT_EQ(boxes, 0);
}

}  // namespace
