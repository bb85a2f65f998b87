// Dialogs 205 and 206 in the desktop program against the project's test servers: the lookup
// runs on its own thread against a CUE/BIN image, the cddbp test server or lighttpd with the
// CDDB script, and its results reach the main window's fields and track names.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cddb/cache.h"
#include "cddb/lookup.h"
#include "cddb/net.h"
#include "cddb/session.h"
#include "cddbp_fixture.h"
#include "cdrom/cdutils.h"
#include "guitest.h"
#include "servers.h"
#include "services/status.h"
#include "settings/keys.h"
#include "ui/cddbdialog.h"
#include "ui/commands.h"
#include "ui/controls/statuspanel.h"
#include "ui/discfields.h"
#include "ui/matchdialog.h"
#include "ui/qtprompt.h"
#include "ui/scanwait.h"
#include "ui/statusline.h"
#include "ui/template.h"

namespace fs = std::filesystem;
using testpeers::Handshake;
using testpeers::Hex8;
using testpeers::JsonText;
using testpeers::ReadRule;
using testpeers::Record;

namespace {

// The dialog's status texts as it showed them: each UM_CDDB_STATUS is handed to the dialog here
// and the label's text and colour are read right after, so none is missed between repaints.
class StatusRecorder : public QObject {
  public:
    struct Shown {
        QString text;
        QRgb colour;
        QRgb cancelColour;
    };
    StatusRecorder() { qApp->installEventFilter(this); }
    ~StatusRecorder() override { qApp->removeEventFilter(this); }
    std::vector<Shown> shown;

  protected:
    bool eventFilter(QObject* target, QEvent* e) override {
        if (e->type() != ProgramMessageEvent::EventType() || ControlId(target) != kCddbDialogId)
            return false;
        if (static_cast<ProgramMessageEvent*>(e)->Message().msg != UM_CDDB_STATUS)
            return false;
        target->event(e);
        auto* dialog = static_cast<QWidget*>(target);
        auto* label = qobject_cast<QLabel*>(FindControl(dialog, kCddbStatusId));
        QWidget* cancel = FindControl(dialog, kCddbCancelId);
        if (label != nullptr && cancel != nullptr) {
            shown.push_back({label->text(), label->palette().color(QPalette::WindowText).rgb(),
                             cancel->palette().color(QPalette::ButtonText).rgb()});
        }
        return true;
    }
};

// Counts and closes every modal window that opens while it lives.
class ModalWatch {
  public:
    ModalWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++opened;
                modal->close();
            }
        });
        timer_.start(10);
    }
    int opened = 0;

  private:
    QTimer timer_;
};

QWidget* TopLevelWithId(int id) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (ControlId(w) == id && w->isVisible())
            return w;
    }
    return nullptr;
}

class CddbDialogTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        SetPromptService(&prompts_);
        client_ = MakeMainWindow();
        ASSERT_NE(client_, nullptr);
        SetStatusSink(client_->Status());
        FillGenreList(client_->GenreList());
        std::string base = Path("disc");
        std::string command =
            "python3 " QUILLET_MKDISC " --tracks 3 --sectors 80 " + base + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ::setenv("QUILLET_CDROM", (base + ".cue").c_str(), 1);
        ASSERT_EQ(_CduInit(), 0u);
        std::uint32_t count = 0;
        _CduGetCDROMName(&count, nullptr, 0);
        ASSERT_GE(count, 1u);
        std::uint32_t drive = count - 1;
        ASSERT_EQ(CddbFetchDiscValues(drive, &disc_), 0u);
        cache_ = Path("cache");
        fs::create_directory(cache_);
        WriteInt("General", "CD-ROM", static_cast<std::int32_t>(drive));
        WriteText("CDDB", "Directory", cache_.c_str());
        KeepLookupsLocal();
        RunScan(client_->Handle());
        ASSERT_NE(TrackAt(client_->Tracks(), 2), nullptr);
    }
    void TearDown() override {
        // A cancelled lookup that a failed check left running ends before the layer goes.
        ASSERT_TRUE(QTest::qWaitFor([] { return !CddbLookupRunning(); }, 60000));
        SetStatusSink(nullptr);
        SetPromptService(nullptr);
        NetSetTimeouts(kDefaultNetTimeoutMs, kDefaultNetTimeoutMs);
        _CduTerm();
        ::unsetenv("QUILLET_CDROM");
        GuiTest::TearDown();
    }
    void UseCddbp(std::uint16_t port) {
        WriteText("CDDB", "Server", "127.0.0.1");
        WriteInt("CDDB", "Port", port);
    }
    std::vector<QString> TrackNames() const {
        std::vector<QString> names;
        for (int i = 0; TrackAt(client_->Tracks(), i) != nullptr; ++i)
            names.push_back(TrackAt(client_->Tracks(), i)->name);
        return names;
    }
    QString StatusLineText() const { return client_->StatusPanelOf()->Text(); }

    QtPromptService prompts_;
    MainClient* client_ = nullptr;
    CddbDiscValues disc_;
    std::string cache_;
};

const std::vector<QString> kDefaultNames = {"Audio - Track  1", "Audio - Track  2",
                                            "Audio - Track  3"};

TEST_F(CddbDialogTest, LookupShowsItsStatusesAndFillsTheMainWindow) {
    struct Case {
        const char* name;
        bool http;
    } cases[] = {{"cddbp", false}, {"http", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cache_);
        fs::create_directory(cache_);
        client_->ArtistField()->clear();
        client_->TitleField()->clear();
        client_->GenreList()->setCurrentIndex(-1);
        testpeers::CddbpServer cddbp(
            "{\"rules\": [" + Handshake() + ", {\"match\": \"cddb query\", \"reply\": [" +
            JsonText("200 rock " + Hex8(disc_.discId) + " Some Artist / Some Title") + "]}, " +
            ReadRule("rock", disc_.discId, Record(3, "Some Artist / Some Title")) + "]}");
        testpeers::CgiWebServer web;
        if (c.http) {
            ASSERT_TRUE(web.Start()) << web.Log();
            web.AddRecord("rock", Hex8(disc_.discId), Record(3, "Some Artist / Some Title"));
            WriteInt("CDDB", "UseHTTP", 1);
            WriteText("CDDB", "HTTPServer", ("127.0.0.1:" + std::to_string(web.port())).c_str());
            WriteText("CDDB", "HTTPDir", "/~cddb/cddb.cgi");
        } else {
            ASSERT_TRUE(cddbp.Start()) << cddbp.Log();
            UseCddbp(cddbp.port());
        }
        StatusRecorder recorder;
        // What the dialog looks like while it runs: title, placement, its two controls.
        QString title;
        bool centred = false;
        WhenModal([&](QWidget* modal) {
            if (ControlId(modal) != kCddbDialogId)
                return false;
            title = modal->windowTitle();
            QRect frame = frame_->geometry();
            QPoint middle = modal->geometry().center();
            centred = std::abs(middle.x() - frame.center().x()) <= 3 &&
                      std::abs(middle.y() - frame.center().y()) <= 3;
            EXPECT_NE(qobject_cast<QPushButton*>(FindControl(modal, kCddbCancelId)), nullptr);
            return true;
        });
        EXPECT_TRUE(client_->Command(509));
        EXPECT_EQ(title, "CDDB Connection...");
        EXPECT_TRUE(centred);
        EXPECT_EQ(TopLevelWithId(kCddbDialogId), nullptr);  // closed by the close request

        std::vector<QString> texts;
        std::vector<QRgb> colours;
        for (const auto& s : recorder.shown) {
            texts.push_back(s.text);
            colours.push_back(s.colour & 0xFFFFFF);
            // Only the status text takes the colour; the button stays readable.
            EXPECT_EQ(s.cancelColour, qApp->palette().color(QPalette::ButtonText).rgb());
        }
        EXPECT_EQ(texts, (std::vector<QString>{"Connecting...", "Conected. Receiving login info...",
                                               "Logged In. Sending query...", "Quering CD"}));
        EXPECT_EQ(colours, (std::vector<QRgb>{0xFF0000, 0x0000FF, 0x0000F0, 0xF0F0F0}));

        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(client_->ArtistField()->text(), "Some Artist");
        EXPECT_EQ(client_->TitleField()->text(), "Some Title");
        EXPECT_EQ(client_->GenreList()->currentText(), "Rock");
        EXPECT_EQ(TrackNames(), (std::vector<QString>{"Song 1", "Song 2", "Song 3"}));
        EXPECT_TRUE(fs::exists(CacheFileName(cache_, disc_.discId)));
        EXPECT_FALSE(CddbLookupRunning());
        WriteInt("CDDB", "UseHTTP", 0);
    }
}

// A server at protocol level 3 sends ISO-8859-1, a record stored by another program may be
// UTF-8: the window shows the accents of both, the file is named in UTF-8 and the MP3's ID3v1
// tag holds ISO-8859-1, as players read it.
TEST_F(CddbDialogTest, AccentsReachTheWindowTheFileNameAndTheTag) {
    struct Case {
        const char* name;
        std::string record;
    };
    const Case cases[] = {
        {"ISO-8859-1",
         "# xmcd\nDTITLE=Bj\xf6rk / H\xe9las\nTTITLE0=Caf\xe9\nTTITLE1=\xc5ngel\n"
         "TTITLE2=Na\xefve\n"},
        {"UTF-8",
         "# xmcd\nDTITLE=Bj\xc3\xb6rk / H\xc3\xa9las\nTTITLE0=Caf\xc3\xa9\n"
         "TTITLE1=\xc3\x85ngel\nTTITLE2=Na\xc3\xafve\n"},
    };
    const std::string out = Path("out");
    fs::create_directory(out);
    WriteText("Files", "Directory", out.c_str());
    WriteText("MP3", "Plugin", QUILLET_LAME_ENC);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cache_);
        fs::create_directory(cache_);
        testpeers::CddbpServer cddbp(
            "{\"rules\": [" + Handshake() + ", {\"match\": \"cddb query\", \"reply\": [" +
            JsonText("200 rock " + Hex8(disc_.discId) + " Some Artist / Some Title") + "]}, " +
            ReadRule("rock", disc_.discId, c.record) + "]}");
        ASSERT_TRUE(cddbp.Start()) << cddbp.Log();
        UseCddbp(cddbp.port());
        EXPECT_TRUE(client_->Command(kCmdCddbSearch));
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(client_->ArtistField()->text(), QString::fromUtf8("Bj\xc3\xb6rk"));
        EXPECT_EQ(client_->TitleField()->text(), QString::fromUtf8("H\xc3\xa9las"));
        EXPECT_EQ(TrackNames(), (std::vector<QString>{QString::fromUtf8("Caf\xc3\xa9"),
                                                      QString::fromUtf8("\xc3\x85ngel"),
                                                      QString::fromUtf8("Na\xc3\xafve")}));

        client_->Command(kCmdMp3);
        for (int i = 0; TrackAt(client_->Tracks(), i) != nullptr; ++i)
            client_->Tracks()->SetSelected(i, i == 0);
        client_->Command(kCmdWriteSelected);
        const std::string file = out + "/Bj\xc3\xb6rk - 01 - Caf\xc3\xa9.MP3";
        ASSERT_TRUE(fs::exists(file));
        std::string bytes = testpeers::ReadFile(file);
        ASSERT_GT(bytes.size(), 128u);
        const std::string tag = bytes.substr(bytes.size() - 128);
        EXPECT_EQ(tag.substr(0, 3), "TAG");
        EXPECT_EQ(tag.substr(3, 30), "Caf\xe9" + std::string(26, ' '));
        EXPECT_EQ(tag.substr(33, 30), "Bj\xf6rk" + std::string(25, ' '));
        EXPECT_EQ(tag.substr(63, 30), "H\xe9las" + std::string(25, ' '));
        fs::remove(file);
    }
}

TEST_F(CddbDialogTest, EmptyTrackListOpensNoDialog) {
    ClearTrackList(client_->Tracks());
    ModalWatch watch;
    EXPECT_TRUE(client_->Command(509));
    QTest::qWait(50);
    EXPECT_EQ(watch.opened, 0);
    EXPECT_FALSE(CddbLookupRunning());
}

// Cancel while the server stalls: the dialog goes at once, the thread runs on to its end and its
// late results are dropped (their texts released: the sanitizer build checks), and until it has
// ended the commands that touch the disc say why they do nothing.
TEST_F(CddbDialogTest, CancelLetsTheLookupRunOnAndDropsItsLateResults) {
    testpeers::CddbpServer server(
        "{\"rules\": [" + Handshake() +
        ", {\"match\": \"cddb query\", \"reply\": [{\"pause\": 1.5}, " +
        JsonText("200 rock " + Hex8(disc_.discId) + " Some Artist / Some Title") + "]}, " +
        ReadRule("rock", disc_.discId, Record(3, "Late Artist / Late Title")) + "]}");
    ASSERT_TRUE(server.Start()) << server.Log();
    UseCddbp(server.port());
    client_->ArtistField()->setText("Mine");
    bool cancelled = false;
    WhenModal([&](QWidget* modal) {
        if (ControlId(modal) != kCddbDialogId)
            return false;
        auto* label = qobject_cast<QLabel*>(FindControl(modal, kCddbStatusId));
        if (label == nullptr || label->text() != "Quering CD")
            return false;
        qobject_cast<QPushButton*>(FindControl(modal, kCddbCancelId))->click();
        cancelled = true;
        return true;
    });
    EXPECT_TRUE(client_->Command(509));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(TopLevelWithId(kCddbDialogId), nullptr);
    ASSERT_TRUE(CddbLookupRunning());

    // Rescan, write, play and a new lookup are refused with a word on the status line.
    SetTrackName(client_, 0, "Edited");  // a rescan would give it its default back
    {
        ModalWatch watch;
        for (int command : {506, 507, 511, 513, 509}) {
            SCOPED_TRACE(command);
            client_->StatusPanelOf()->SetText(QString());
            EXPECT_TRUE(client_->Command(command));
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return StatusLineText() == QString(
                                                   "A cancelled CDDB lookup is still running. Try "
                                                   "again when it has ended.");
                },
                5000));
        }
        EXPECT_EQ(watch.opened, 0);
    }
    EXPECT_EQ(TrackAt(client_->Tracks(), 0)->name, "Edited");
    SetTrackName(client_, 0, "Audio - Track  1");

    ASSERT_TRUE(QTest::qWaitFor([] { return !CddbLookupRunning(); }, 30000));
    QTest::qWait(100);
    QCoreApplication::sendPostedEvents();
    // The thread read and cached the record; none of its results reached the window.
    EXPECT_TRUE(fs::exists(CacheFileName(cache_, disc_.discId)));
    EXPECT_EQ(client_->ArtistField()->text(), "Mine");
    EXPECT_EQ(TrackNames(), kDefaultNames);

    // Once it has ended the commands work again: a new lookup answers from the cache.
    EXPECT_TRUE(client_->Command(509));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(client_->ArtistField()->text(), "Late Artist");
    EXPECT_EQ(TrackNames(), (std::vector<QString>{"Song 1", "Song 2", "Song 3"}));
}

// Dialog 206 is the user's side of the choice: each line shows the match's artist and title
// with its category in words, the first selected; OK takes the selected one. Cancel, Escape and
// the close button decline: nothing is applied, nothing is cached, and the status line says the
// lookup was cancelled.
TEST_F(CddbDialogTest, InexactMatchesAreChosenOrDeclinedInDialog206) {
    std::uint32_t other = disc_.discId + 1;
    enum class Act { PickSecond, Ok, CancelButton, Escape, CloseButton };
    struct Case {
        const char* name;
        Act act;
        const char* artist;  // null: the lookup applies nothing
        const char* genre;
    } cases[] = {{"choose the second", Act::PickSecond, "Second Artist", "Jazz"},
                 {"OK takes the first", Act::Ok, "First Artist", "Rock"},
                 {"Cancel declines", Act::CancelButton, nullptr, ""},
                 {"Escape declines", Act::Escape, nullptr, ""},
                 {"the close button declines", Act::CloseButton, nullptr, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cache_);
        fs::create_directory(cache_);
        client_->ArtistField()->clear();
        client_->GenreList()->setCurrentIndex(-1);
        for (int i = 0; i < static_cast<int>(kDefaultNames.size()); ++i)
            SetTrackName(client_, i,
                         kDefaultNames[static_cast<std::size_t>(i)].toUtf8().constData());
        SetStatusText(kStatusBlack, "%s", "");
        testpeers::CddbpServer server(
            "{\"rules\": [" + Handshake() + ", {\"match\": \"cddb query\", \"reply\": [" +
            JsonText("211 Found inexact matches, list follows") + ", " +
            JsonText("rock " + Hex8(disc_.discId) + " First Artist / First Title") + ", " +
            JsonText("jazz " + Hex8(other) + " Second Artist / Second Title") + ", \".\"]}, " +
            ReadRule("rock", disc_.discId, Record(3, "First Artist / First Title")) + ", " +
            ReadRule("jazz", other, Record(3, "Second Artist / Second Title")) + "]}");
        ASSERT_TRUE(server.Start()) << server.Log();
        UseCddbp(server.port());
        QString title, behind, cancelText;
        QStringList lines;
        int selected = -1;
        WhenModal([&](QWidget* modal) {
            if (ControlId(modal) != kMatchDialogId)
                return false;
            title = modal->windowTitle();
            auto* list = qobject_cast<QListWidget*>(FindControl(modal, kMatchListId));
            auto* ok = qobject_cast<QPushButton*>(FindControl(modal, kMatchOkId));
            auto* cancel = qobject_cast<QPushButton*>(FindControl(modal, kMatchCancelId));
            EXPECT_NE(ok, nullptr);
            EXPECT_NE(cancel, nullptr);
            if (list == nullptr || ok == nullptr || cancel == nullptr)
                return true;
            cancelText = cancel->text();
            for (int i = 0; i < list->count(); ++i)
                lines << list->item(i)->text();
            selected = list->currentRow();
            // Dialog 205 stays open behind it with the query's status.
            if (QWidget* connection = TopLevelWithId(kCddbDialogId)) {
                if (auto* label = qobject_cast<QLabel*>(FindControl(connection, kCddbStatusId)))
                    behind = label->text();
            }
            switch (c.act) {
                case Act::PickSecond:
                    list->setCurrentRow(1);
                    ok->click();
                    break;
                case Act::Ok:
                    ok->click();
                    break;
                case Act::CancelButton:
                    cancel->click();
                    break;
                case Act::Escape:
                    QTest::keyClick(modal, Qt::Key_Escape);
                    break;
                case Act::CloseButton:
                    modal->close();
                    break;
            }
            return true;
        });
        EXPECT_TRUE(client_->Command(509));
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(title, "Found inexact matches, list follows:");
        EXPECT_EQ(lines, (QStringList{"First Artist / First Title (Rock)",
                                      "Second Artist / Second Title (Jazz)"}));
        EXPECT_EQ(cancelText, "&Cancel");
        EXPECT_EQ(selected, 0);
        EXPECT_EQ(behind, "Quering CD");
        EXPECT_EQ(client_->GenreList()->currentText(), c.genre);
        if (c.artist != nullptr) {
            EXPECT_EQ(client_->ArtistField()->text(), c.artist);
            EXPECT_FALSE(fs::is_empty(cache_));
        } else {
            EXPECT_EQ(client_->ArtistField()->text(), "");
            EXPECT_EQ(TrackNames(), kDefaultNames);
            EXPECT_TRUE(fs::is_empty(cache_));
            EXPECT_EQ(StatusLineText(), "CDDB lookup cancelled: no match was chosen");
        }
    }
}

// A line shows the match's title and its category in words, for each of CDDB's eleven
// categories; another category as the server wrote it, and a line that is no match as it came.
TEST_F(GuiTest, MatchLinesShowTitleAndCategoryInWords) {
    const std::pair<std::string, std::string> cases[] = {
        {"blues 0a0b0c03 A / B", "A / B (Blues)"},
        {"classical 0a0b0c03 A / B", "A / B (Classical)"},
        {"country 0a0b0c03 A / B", "A / B (Country)"},
        {"data 0a0b0c03 A / B", "A / B (Data)"},
        {"folk 0a0b0c03 A / B", "A / B (Folk)"},
        {"jazz 0a0b0c03 A / B", "A / B (Jazz)"},
        {"misc 0a0b0c03 A / B", "A / B (Miscellaneous)"},
        {"newage 0a0b0c03 A / B", "A / B (New Age)"},
        {"reggae 0a0b0c03 A / B", "A / B (Reggae)"},
        {"Rock 7b0b5a09 Artist / Title\r", "Artist / Title (Rock)"},
        {"soundtrack 0a0b0c03 A / B", "A / B (Soundtrack)"},
        {"chanson 0a0b0c03 A / B", "A / B (chanson)"},
        // The whole title, beyond the 79 bytes a match record keeps, its UTF-8 intact.
        {"rock 0a0b0c03 Ärtist / " + std::string(100, 'x'),
         "Ärtist / " + std::string(100, 'x') + " (Rock)"},
        {"no identifier here", "no identifier here"},
    };
    for (const auto& [line, shown] : cases)
        EXPECT_EQ(MatchLineText(line).toStdString(), shown) << line;
}

}  // namespace
