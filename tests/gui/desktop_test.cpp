// What a desktop user expects of the main window: the usual keys (shown in the menus), names
// for assistive technology, Tab in the order the fields are shown, the disc told on the status
// line, and a disc put in or changed while the program runs noticed and scanned.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cdrom/cdutils.h"
#include "guitest.h"
#include "services/status.h"
#include "tests/support/scripted_prompt.h"
#include "ui/commands.h"
#include "ui/controls/statuspanel.h"
#include "ui/controls/toolbar.h"
#include "ui/discfields.h"
#include "ui/helpwindow.h"
#include "ui/scanwait.h"
#include "ui/statusline.h"
#include "ui/template.h"
#include "ui/textspin.h"

namespace {

class Desktop : public GuiTest {
  protected:
    void TearDown() override {
        SetStatusSink(nullptr);
        _CduTerm();
        ::unsetenv("QUILLET_CDROM");
        GuiTest::TearDown();
    }
    // Writes the disc image (mkdisc.py options) at Path("disc").
    void MakeDisc(const std::string& options) {
        const std::string command =
            "python3 " QUILLET_MKDISC " " + options + " " + Path("disc") + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    MainClient* OpenDisc(const std::string& options) {
        MakeDisc(options);
        ::setenv("QUILLET_CDROM", (Path("disc") + ".cue").c_str(), 1);
        EXPECT_EQ(_CduInit(), 0u);
        KeepLookupsLocal();
        MainClient* client = MakeMainWindow();
        if (client != nullptr) {
            SetStatusSink(client->Status());
            RunScan(client->Handle());
            frame_->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(frame_.get()));
        }
        return client;
    }
    static QString Status(MainClient* client) { return client->StatusPanelOf()->Text(); }
    testsupport::ScriptedPrompt prompt_;
};

TEST_F(Desktop, UsualKeysAreShownInTheMenusAndWork) {
    MainClient* client = OpenDisc("--tracks 3 --sectors 80");
    ASSERT_NE(client, nullptr);
    struct Case {
        int menu;  // the menu (or menu bar) holding the item
        int command;
        const char* shown;  // as the menu shows it
    };
    const Case cases[] = {
        {kTrackPopupMenu, kCmdRescan, "F5"},
        {kTrackPopupMenu, kCmdWriteSelected, "Ctrl+Return"},
        {kTrackPopupMenu, kCmdSelectAll, "Ctrl+A"},
        {kMainMenu, kCmdExit, "Ctrl+Q"},
        {kMainMenu, kCmdHelpIndex, "F1"},
    };
    for (const Case& c : cases) {
        const QObject* root =
            c.menu == kMainMenu ? static_cast<QObject*>(frame_->menuBar()) : client->Popup(c.menu);
        QAction* action = FindMenuItem(root, c.command);
        ASSERT_NE(action, nullptr) << c.command;
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), c.shown);
    }

    // The keys act from anywhere in the window, the menus closed.
    std::vector<int> done;
    QObject::connect(client, &MainClient::CommandDone, [&](int id) { done.push_back(id); });
    TrackList* list = client->Tracks();
    list->setFocus();
    QTest::keyClick(frame_.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(CountSelectedTracks(list), 3);
    QTest::keyClick(frame_.get(), Qt::Key_F5);
    EXPECT_EQ(list->Count(), 3);  // scanned again
    EXPECT_EQ(CountSelectedTracks(list), 0);
    EXPECT_EQ(done, (std::vector<int>{kCmdSelectAll, kCmdRescan}));
    done.clear();
    QTest::keyClick(frame_.get(), Qt::Key_F1);
    EXPECT_EQ(done, (std::vector<int>{kCmdHelpIndex}));
    if (QWidget* help = ShowHelpIndex(frame_.get()))
        help->close();
    // Ctrl+Enter writes (nothing is selected: the window says so instead of writing).
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        done.clear();
        prompt_.Clear();
        QTest::keyClick(frame_.get(), key, Qt::ControlModifier);
        EXPECT_EQ(done, (std::vector<int>{kCmdWriteSelected})) << key;
        ASSERT_EQ(prompt_.Boxes().size(), 1u);
        EXPECT_EQ(prompt_.Boxes()[0].text, "Nothing is selected");
    }
    done.clear();
    QTest::keyClick(frame_.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(done, (std::vector<int>{kCmdExit}));
}

TEST_F(Desktop, ControlsHaveAccessibleNamesAndTabFollowsTheFields) {
    MainClient* client = OpenDisc("--tracks 2 --sectors 80");
    ASSERT_NE(client, nullptr);
    Toolbar* toolbar = client->GetToolbar();
    const std::pair<int, const char*> buttons[] = {
        {kCmdRescan, "Rescan tracks"},           {kCmdWriteSelected, "Write track(s)"},
        {kCmdCddbSearch, "Search in CDDB base"}, {kCmdSettings, "Settings"},
        {kCmdOutputType, "Output type"},         {kCmdBitrate, "Bitrate"},
    };
    for (const auto& [id, name] : buttons) {
        QWidget* button = toolbar->ItemWindow(id);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->accessibleName(), name);
    }
    EXPECT_EQ(client->ArtistField()->accessibleName(), "Artist");
    EXPECT_EQ(client->TitleField()->accessibleName(), "Title");
    EXPECT_EQ(client->GenreList()->accessibleName(), "Genre");
    EXPECT_EQ(client->YearField()->accessibleName(), "Year");
    EXPECT_EQ(client->Tracks()->accessibleName(), "Tracks");
    EXPECT_EQ(client->StatusPanelOf()->accessibleName(), "Status");

    // Tab goes the way one reads the window: the artist row, the title row, then the tracks.
    QWidget* const order[] = {client->ArtistField(), client->GenreList(), client->TitleField(),
                              client->YearField()};
    client->ArtistField()->setFocus();
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
        // Each is below, or on the same row and to the right of, the one before.
        const QPoint before = order[i - 1]->mapTo(client, QPoint(0, 0));
        const QPoint now = order[i]->mapTo(client, QPoint(0, 0));
        EXPECT_TRUE(now.y() > before.y() + 5 ||
                    (std::abs(now.y() - before.y()) <= 5 && now.x() > before.x()))
            << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(client->Tracks()->isAncestorOf(QApplication::focusWidget()));
}

// After a scan the status line says what is in the drive; a disc image rewritten on disk is a
// changed disc, scanned without a word from the user, and one that goes away empties the list.
TEST_F(Desktop, StatusLineTellsTheDiscAndAChangedDiscIsScanned) {
    MainClient* client = OpenDisc("--lengths 4500,3000");
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(Status(client).toStdString(), "2 tracks, playing time 1:40");
    // The watch knows the disc on show from its start: a change before its first poll counts.
    client->StartDiscWatch(50);
    MakeDisc("--lengths 4500,3000,1500 --data-track");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->Tracks()->Count() == 4; }, 5000));
    EXPECT_EQ(Status(client).toStdString(), "4 tracks (3 audio), playing time 2:06");

    // Nothing is scanned while a dialog is open; the change is seen when it has closed.
    MakeDisc("--lengths 1500");
    QWidget dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QTest::qWait(300);
    EXPECT_EQ(client->Tracks()->Count(), 4);
    dialog.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->Tracks()->Count() == 1; }, 5000));
    EXPECT_EQ(Status(client).toStdString(), "1 track, playing time 0:20");

    std::filesystem::remove(Path("disc") + ".bin");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->Tracks()->Count() == 0; }, 5000));
    EXPECT_FALSE(Status(client).isEmpty());  // the scan's reason
}

}  // namespace
