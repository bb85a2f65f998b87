// The main window's commands and the track list's notifications on a real disc image, with the
// progress dialog writing real files.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include <QProgressDialog>

#include "accuraterip/accuraterip.h"
#include "cdrom/cdutils.h"
#include "cdrom/faults.h"
#include "grab/checksums.h"
#include "grab/grab.h"
#include "grab/wavfile.h"
#include "guitest.h"
#include "servers.h"
#include "services/prompt.h"
#include "services/status.h"
#include "tests/accuraterip/artest.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/soundserver.h"
#include "ui/controls/progressbar.h"
#include "ui/controls/statuspanel.h"
#include "ui/controls/toolbar.h"
#include "ui/controls/winbutton.h"
#include "ui/discfields.h"
#include "ui/helpwindow.h"
#include "ui/messageboxes.h"
#include "ui/progressdialog.h"
#include "ui/scanwait.h"
#include "ui/settings/advancedpage.h"
#include "ui/settings/notebook.h"
#include "ui/startup.h"
#include "ui/template.h"
#include "ui/textspin.h"
#include "ui/trackdrag.h"

namespace {

class Commands : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        SetPromptService(&prompt_);
        prompt_.AnswerChoice(-1);
        out_ = Path("out");
        std::filesystem::create_directory(out_);
        WriteText("Files", "Directory", out_.c_str());
        WriteText("Files", "FilePattern", "%n %s");
        // No write asks the AccurateRip database unless a test gives it a server of its own.
        WriteInt("AccurateRip", "Lookup", 0);
    }
    void TearDown() override {
        SetStatusSink(nullptr);
        ResetFaultLayer();
        EnableFaultLayer(false);
        _CduTerm();
        ::unsetenv("QUILLET_CDROM");
        SetPromptService(nullptr);
        GuiTest::TearDown();
    }
    // A disc of the disc maker in the drive list, scanned into a new main window.
    MainClient* OpenDisc(const std::string& options) {
        std::string base = Path("disc");
        std::string command = "python3 " QUILLET_MKDISC " " + options + " " + base + " >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        ::setenv("QUILLET_CDROM", (base + ".cue").c_str(), 1);
        EXPECT_EQ(_CduInit(), 0u);
        KeepLookupsLocal();
        MainClient* client = MakeMainWindow();
        if (client != nullptr) {
            // As the start-up does: the status line, then the genres after the first scan.
            SetStatusSink(client->Status());
            RunScan(client->Handle());
            FillGenreList(client->GenreList());
        }
        bin_ = testfiles::ReadFile(base + ".bin");
        return client;
    }
    // What a WAV file of a track must hold: the header, then the track's sectors of the BIN.
    std::string TrackPcm(TrackList* list, int index) const {
        const TrackRecord* t = TrackAt(list, index);
        return bin_.substr(static_cast<std::size_t>(t->startSector) * kAudioSectorBytes,
                           static_cast<std::size_t>(t->sectorCount) * kAudioSectorBytes);
    }
    std::string WavPath(int number) const {
        return out_ + "/" + (number < 10 ? "0" : "") + std::to_string(number) + " Audio - Track  " +
               std::to_string(number) + ".WAV";
    }
    void ExpectWav(TrackList* list, int index) {
        std::string file = testfiles::ReadFile(WavPath(index + 1));
        ASSERT_GE(file.size(), kWavHeaderBytes) << index;
        EXPECT_EQ(file.size() - kWavHeaderBytes, TrackPcm(list, index).size()) << index;
        EXPECT_TRUE(file.substr(kWavHeaderBytes) == TrackPcm(list, index)) << index;
    }
    // The files of the tracks (the run's rip log beside them is not one).
    std::vector<std::string> Written() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(out_)) {
            if (e.path().filename() != "quillet-rip.log")
                names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static void Select(TrackList* list, std::initializer_list<int> indices) {
        for (int i = 0; i < list->Count(); ++i)
            list->SetSelected(i, false);
        for (int i : indices)
            list->SetSelected(i, true);
    }
    // Runs act (which opens the progress dialog) with whileOpen called every 5 ms while a
    // dialog is open; returns how many dialogs were seen.
    int WithDialog(const std::function<void()>& act,
                   const std::function<void(ProgressDialog*)>& whileOpen = nullptr) {
        QTimer poll;
        int seen = 0;
        ProgressDialog* last = nullptr;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            ProgressDialog* dialog = ProgressDialog::Active();
            if (dialog == nullptr)
                return;
            if (dialog != last)
                ++seen;
            last = dialog;
            if (whileOpen)
                whileOpen(dialog);
        });
        poll.start(5);
        act();
        return seen;
    }
    // Runs act with every settings notebook it opens cancelled; returns how many were opened.
    static int CancellingNotebooks(const std::function<void()>& act) {
        QTimer poll;
        int seen = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* notebook = qobject_cast<SettingsNotebook*>(QApplication::activeModalWidget());
            if (notebook != nullptr && notebook->isVisible()) {
                ++seen;
                notebook->reject();
            }
        });
        poll.start(5);
        act();
        return seen;
    }
    // The read of that disc sector fails once and its retry waits 1.5 s: time for the test to
    // act while the track is being written.
    static void StallAt(std::uint32_t sector) {
        EnableFaultLayer(true);
        SetSleepHook(
            [](std::uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); });
        FaultRule rule;
        rule.firstSector = rule.lastSector = sector;
        rule.times = 1;
        AddFault(rule);
    }
    std::string StatusText(MainClient* client) {
        return client->StatusPanelOf()->Text().toStdString();
    }
    // Right-click on the track, then a click on "Play this track" in its popup, as a user does.
    static void PlayFromPopup(MainClient* client, int index) {
        TrackList* list = client->Tracks();
        emit list->ContextMenu(TrackAt(list, index), QPoint(10, 10));
        QMenu* menu = client->Popup(6663);
        ASSERT_TRUE(menu->isVisible());
        QAction* play = nullptr;
        for (QAction* a : menu->actions()) {
            if (ControlId(a) == kCmdPlayTrack)
                play = a;
        }
        ASSERT_NE(play, nullptr);
        EXPECT_EQ(play->text(), "Play this track");
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(play).center());
        QApplication::processEvents();
        EXPECT_FALSE(menu->isVisible());
    }
    // The plays of the test go to this server (PULSE_SERVER, unset by the test).
    static ::testing::AssertionResult UseSoundServer(testfiles::SoundServer& server) {
        if (!server.Start())
            return ::testing::AssertionFailure() << server.Log();
        ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
        return ::testing::AssertionSuccess();
    }
    // The main window is the active one again (a popup shown over it took that away), so its
    // keys work.
    bool ActivateMainWindow() {
        frame_->activateWindow();
        return QTest::qWaitFor([&] { return QApplication::activeWindow() == frame_.get(); });
    }
    static QAction* StopItem(MainClient* client) {
        return FindMenuItem(client->Popup(6663), kCmdStopPlaying);
    }
    // An in-place editor is shown on an entry of the view.
    static bool RenameOpen(QAbstractItemView* view) {
        for (QLineEdit* editor : view->viewport()->findChildren<QLineEdit*>()) {
            if (editor->isVisible())
                return true;
        }
        return false;
    }
    static bool Playing() {
        std::uint32_t status = 0;
        return _CduGetCDROMStatus(ScanDrive(), &status) == CDU_OK && (status & CDS_PLAYING) != 0;
    }

    testsupport::ScriptedPrompt prompt_;  // every box takes its default, every choice declines
    std::string out_;
    std::string bin_;
};

TEST_F(Commands, EveryCommandOfTheTableIsAnsweredAndOthersAreNot) {
    MainClient* client = MakeMainWindow();
    ASSERT_NE(client, nullptr);
    // With an empty list the write, search and play commands do nothing, and say nothing.
    int cddbCalls = 0;
    SetClientCommand(kCmdCddbSearch, [&](MainClient&) { ++cddbCalls; });
    for (int id : {506, 507, 508, 509, 511, 513, 515, 706, 707, 708, 709, 720, 730, 731, 3501, 3532,
                   3628, 3820}) {
        EXPECT_TRUE(client->Command(id)) << id;
    }
    // 505 opens the settings notebook modally over the frame.
    EXPECT_EQ(CancellingNotebooks([&] { EXPECT_TRUE(client->Command(kCmdSettings)); }), 1);
    EXPECT_EQ(cddbCalls, 0);
    EXPECT_TRUE(prompt_.Boxes().empty());
    EXPECT_TRUE(std::filesystem::is_empty(out_));
    // The toolbar's two menu buttons show their popups.
    for (auto [id, menu] : {std::pair{510, 6661}, {512, 6662}}) {
        EXPECT_TRUE(client->Command(id));
        EXPECT_TRUE(client->Popup(menu)->isVisible()) << id;
        client->Popup(menu)->hide();
    }
    // 700 opens the product information modally over the frame.
    QTimer::singleShot(50, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    EXPECT_TRUE(client->Command(700));
    // 705 opens the manual beside the window, once however often it is asked.
    EXPECT_TRUE(client->Command(705));
    QWidget* help = ShowHelpIndex(client->window());
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), "Quillet Help");
    EXPECT_EQ(help->parentWidget(), client->window());
    EXPECT_TRUE(client->Command(705));
    EXPECT_EQ(ShowHelpIndex(client->window()), help);
    auto* manual = help->findChild<QTextBrowser*>();
    ASSERT_NE(manual, nullptr);
    EXPECT_TRUE(manual->isReadOnly());
    // The manual as a page, not as a terminal's columns: in the desktop's font, its sentences
    // whole (no justified spacing, no word cut at a line's end), each section an anchor.
    EXPECT_EQ(manual->font(), QApplication::font());
    const QString page = manual->toPlainText();
    EXPECT_TRUE(page.simplified().contains(
        "quillet - copy the tracks of an audio CD to WAV, RAW, MP3, FLAC, Opus or Ogg Vorbis "
        "files"))
        << page.left(200).toStdString();
    EXPECT_TRUE(page.contains("NRG disc image), lists its tracks and writes the tracks you"))
        << page.left(600).toStdString();
    EXPECT_FALSE(page.contains("  quillet  is  a")) << page.left(600).toStdString();
    help->resize(500, 300);
    QApplication::processEvents();
    manual->scrollToAnchor("ENVIRONMENT");
    EXPECT_GT(manual->verticalScrollBar()->value(), 0);
    // Escape closes it, and the window goes with it.
    QPointer<QWidget> closed(help);
    QTest::keyClick(manual, Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    // Outside the table: default processing.
    for (int id : {0, 504, 514, 701, 704, 3500, 3821, 6660})
        EXPECT_FALSE(client->Command(id)) << id;
    SetClientCommand(kCmdCddbSearch, nullptr);
}

TEST_F(Commands, CddbSearchAndPlayActOnlyWithTracks) {
    MainClient* client = OpenDisc("--tracks 3 --sectors 20");
    ASSERT_NE(client, nullptr);
    int cddbCalls = 0;
    SetClientCommand(kCmdCddbSearch, [&](MainClient&) { ++cddbCalls; });
    EXPECT_TRUE(client->Command(kCmdCddbSearch));
    EXPECT_EQ(cddbCalls, 1);
    SetClientCommand(kCmdCddbSearch, nullptr);

    // Play without a track popup: nothing. With one, its failure shows the layer's text in red.
    TrackList* list = client->Tracks();
    EXPECT_EQ(client->PopupTrack(), nullptr);
    EXPECT_EQ(StatusText(client), "3 tracks, playing time 0:00");  // what the scan found
    EXPECT_TRUE(client->Command(kCmdPlayTrack));
    EXPECT_EQ(StatusText(client), "3 tracks, playing time 0:00");
    emit list->ContextMenu(TrackAt(list, 1), QPoint(10, 10));
    EXPECT_TRUE(client->Popup(6663)->isVisible());
    EXPECT_TRUE(TrackAt(list, 1)->sourceEmphasis);
    client->Popup(6663)->hide();
    EXPECT_FALSE(TrackAt(list, 1)->sourceEmphasis);  // the end of the menu takes it away
    EXPECT_EQ(client->PopupTrack(), TrackAt(list, 1));
    _CduTerm();  // the layer no longer knows the disc
    EXPECT_TRUE(client->Command(kCmdPlayTrack));
    const char* text =
        LoadText(ProgramTextStore(), static_cast<std::int32_t>(CDU_NOT_INITIALIZED), 0);
    EXPECT_EQ(StatusText(client), text);
    EXPECT_EQ(client->StatusPanelOf()->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    // The context menu on the background shows the view menu; a rescan forgets the entry.
    emit list->ContextMenu(nullptr, QPoint(10, 10));
    EXPECT_TRUE(client->Popup(6660)->isVisible());
    client->Popup(6660)->hide();
    ASSERT_EQ(_CduInit(), 0u);
    client->Command(kCmdRescan);
    EXPECT_EQ(client->PopupTrack(), nullptr);
}

TEST_F(Commands, WritingSelectedTracksTwoFiveAndNineGivesTheirFiles) {
    MainClient* client = OpenDisc("--tracks 10 --sectors 40");
    ASSERT_NE(client, nullptr);
    // A drive of a few times the audio's speed, so the dialog is up long enough to be seen.
    EnableFaultLayer(true);
    SetReadRate(1000000);
    TrackList* list = client->Tracks();
    ASSERT_EQ(list->Count(), 10);
    Select(list, {1, 4, 8});
    client->TitleField()->setText("");
    std::vector<std::string> songs;
    EXPECT_EQ(WithDialog([&] { EXPECT_TRUE(client->Command(kCmdWriteSelected)); },
                         [&](ProgressDialog* d) {
                             auto* song = qobject_cast<QLabel*>(FindControl(d, kSongNameText));
                             if (songs.empty() || songs.back() != song->text().toStdString())
                                 songs.push_back(song->text().toStdString());
                         }),
              1);
    // Beside the tracks, the run's cue sheet and playlist, named by the directory pattern.
    EXPECT_EQ(Written(),
              (std::vector<std::string>{"02 Audio - Track  2.WAV", "05 Audio - Track  5.WAV",
                                        "09 Audio - Track  9.WAV", "Unknown - Unknown.cue",
                                        "Unknown - Unknown.m3u8"}));
    EXPECT_EQ(testfiles::ReadFile(out_ + "/Unknown - Unknown.m3u8"),
              "#EXTM3U\n#EXTINF:1,Unknown - Audio - Track  2\n02 Audio - Track  2.WAV\n"
              "#EXTINF:1,Unknown - Audio - Track  5\n05 Audio - Track  5.WAV\n"
              "#EXTINF:1,Unknown - Audio - Track  9\n09 Audio - Track  9.WAV\n");
    for (int i : {1, 4, 8})
        ExpectWav(list, i);
    // The window's run keeps the same rip log as quillet-grab.
    const std::string log = testfiles::ReadFile(out_ + "/quillet-rip.log");
    EXPECT_NE(log.find("Track  9\n  File: " + out_ + "/09 Audio - Track  9.WAV"), std::string::npos)
        << log;
    EXPECT_TRUE(log.ends_with("All 3 tracks were read without uncorrected errors.\n")) << log;
    // The dialog named each song in turn (polling may miss a short one, never reorder them).
    const std::vector<std::string> order = {"02 Audio - Track  2", "05 Audio - Track  5",
                                            "09 Audio - Track  9"};
    ASSERT_FALSE(songs.empty());
    auto at = order.begin();
    for (const std::string& song : songs) {
        at = std::find(at, order.end(), song);
        EXPECT_NE(at, order.end()) << song;
    }
    // The write stored the output choice first.
    HINI hini = OpenSettings(kProfileName);
    char format[8] = "";
    QuerySetting(hini, "General", "Format", format, sizeof format, 1);
    CloseSettings(hini);
    EXPECT_STREQ(format, "WAV");
    // The end says what was written where, and File's "Open output folder" shows that folder.
    QApplication::processEvents();
    EXPECT_EQ(StatusText(client), "3 tracks written to " + out_);
    QAction* open = FindMenuItem(client->window(), kCmdOpenFolder);
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isEnabled());
    static std::vector<std::string> opened;
    SetFolderOpener([](const QString& folder) {
        opened.push_back(folder.toStdString());
        return true;
    });
    EXPECT_TRUE(client->Command(kCmdOpenFolder));
    SetFolderOpener(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{out_});
}

TEST_F(Commands, OpenOutputFolderSaysSoWhenNoFileManagerOpensIt) {
    MainClient* client = OpenDisc("--tracks 2 --sectors 30");
    ASSERT_NE(client, nullptr);
    Select(client->Tracks(), {0, 1});
    WithDialog([&] { EXPECT_TRUE(client->Command(kCmdWriteSelected)); }, [](ProgressDialog*) {});
    QApplication::processEvents();
    ASSERT_EQ(StatusText(client), "2 tracks written to " + out_);
    // xdg-open as the desktop has it: one that finds a file manager, one that finds none (it
    // exits 3, as it does on a desktop without one).
    const std::string bin = Path("bin");
    std::filesystem::create_directory(bin);
    const std::string path = ::getenv("PATH") != nullptr ? ::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (bin + ":" + path).c_str(), 1);
    const struct {
        int exit;
        bool said;
    } cases[] = {{0, false}, {3, true}};
    for (const auto& c : cases) {
        const std::string script = bin + "/xdg-open";
        {
            std::ofstream f(script);
            f << "#!/bin/sh\necho \"$1\" > " << bin << "/asking\nmv " << bin << "/asking " << bin
              << "/asked\nexit " << c.exit << "\n";
        }
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::filesystem::remove(bin + "/asked");
        client->StatusPanelOf()->SetText(QString());
        EXPECT_TRUE(client->Command(kCmdOpenFolder));
        const std::string said = "Can not open the folder " + out_ + ": no file manager answers";
        // Until the status line says it, or for a while after xdg-open was asked (its end is
        // what the window acts on).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto quiet = deadline;
        while (StatusText(client) != said && std::chrono::steady_clock::now() < quiet) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (quiet == deadline && std::filesystem::exists(bin + "/asked"))
                quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        }
        EXPECT_EQ(StatusText(client) == said, c.said) << "exit " << c.exit;
        std::ifstream asked(bin + "/asked");
        std::string folder;
        std::getline(asked, folder);
        EXPECT_EQ(folder, out_) << "exit " << c.exit;
    }
    ::setenv("PATH", path.c_str(), 1);
}

TEST_F(Commands, WriteThisTrackOnTheFirstTrackWritesThatTrackOnly) {
    MainClient* client = OpenDisc("--tracks 4 --sectors 30");
    ASSERT_NE(client, nullptr);
    TrackList* list = client->Tracks();
    Select(list, {2, 3});
    emit list->ContextMenu(TrackAt(list, 0), QPoint(5, 5));
    client->Popup(6663)->hide();
    WithDialog([&] { EXPECT_TRUE(client->Command(kCmdWriteThisTrack)); });
    EXPECT_EQ(Written(),
              (std::vector<std::string>{"01 Audio - Track  1.WAV", "Unknown - Unknown.cue",
                                        "Unknown - Unknown.m3u8"}));
    ExpectWav(list, 0);
    EXPECT_TRUE(WriteParamBlock().single);
    EXPECT_EQ(WriteParamBlock().discTitle, "Unknown");
    EXPECT_EQ(WriteParamBlock().artist, "Unknown");
}

TEST_F(Commands, EnterOnATrackWritesEverySelectedTrackAndOnTheBackgroundWarns) {
    MainClient* client = OpenDisc("--tracks 5 --sectors 20");
    ASSERT_NE(client, nullptr);
    TrackList* list = client->Tracks();
    client->Command(kCmdDetailView);
    Select(list, {0, 2, 4});
    QAbstractItemView* view = list->CurrentView();
    view->setCurrentIndex(view->model()->index(2, 1));
    Select(list, {0, 2, 4});
    view->setFocus();
    WithDialog([&] { QTest::keyClick(view, Qt::Key_Return); });
    EXPECT_EQ(Written(),
              (std::vector<std::string>{"01 Audio - Track  1.WAV", "03 Audio - Track  3.WAV",
                                        "05 Audio - Track  5.WAV", "Unknown - Unknown.cue",
                                        "Unknown - Unknown.m3u8"}));
    EXPECT_TRUE(prompt_.Boxes().empty());
    // A double click on the background is Enter there too; its first click took the selection
    // away, as a click on the background does.
    const QPoint background = view->viewport()->rect().bottomRight() - QPoint(3, 3);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, background);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, background);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, background);
    ASSERT_EQ(prompt_.Boxes().size(), 1u);
    EXPECT_EQ(prompt_.Boxes()[0].text, "Nothing is selected");
    EXPECT_EQ(prompt_.Boxes()[0].caption, "Warning");
    EXPECT_EQ(prompt_.Boxes()[0].style, MB_OK | MB_NOICON);
    EXPECT_EQ(prompt_.Boxes()[0].owner, HWND_DESKTOP);
    EXPECT_EQ(Written().size(), 5u);
    // Enter on an entry with nothing selected says the same instead of doing nothing.
    Select(list, {});
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(prompt_.Boxes().size(), 2u);
    EXPECT_EQ(prompt_.Boxes()[1].text, "Nothing is selected");
    EXPECT_EQ(Written().size(), 5u);
}

// A click on the list's background leaves no entry current; Ctrl+A then Enter still writes
// what is selected, in either view.
TEST_F(Commands, SelectAllAfterAClickOnTheBackgroundThenEnterWritesEveryTrack) {
    MainClient* client = OpenDisc("--tracks 3 --sectors 20");
    ASSERT_NE(client, nullptr);
    TrackList* list = client->Tracks();
    for (int viewCommand : {kCmdIconView, kCmdDetailView}) {
        SCOPED_TRACE(viewCommand);
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
        client->Command(viewCommand);
        Select(list, {});
        QAbstractItemView* view = list->CurrentView();
        view->setFocus();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->viewport()->rect().bottomRight() - QPoint(3, 3));
        view->setCurrentIndex(QModelIndex());  // as after the first click on a fresh list
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        ASSERT_EQ(CountSelectedTracks(list), 3);
        ASSERT_FALSE(view->currentIndex().isValid());
        WithDialog([&] { QTest::keyClick(view, Qt::Key_Return); });
        EXPECT_TRUE(prompt_.Boxes().empty());
        // The three tracks, and the run's cue sheet and playlist beside them.
        EXPECT_EQ(Written(),
                  (std::vector<std::string>{"01 Audio - Track  1.WAV", "02 Audio - Track  2.WAV",
                                            "03 Audio - Track  3.WAV", "Unknown - Unknown.cue",
                                            "Unknown - Unknown.m3u8"}));
    }
}

// A double click on a track that was selected already writes it; its first click asked for a
// rename, which must not start, neither while the overwrite box waits nor after it.
TEST_F(Commands, DoubleClickOnASelectedTrackWritesAndLeavesNoRenameOpen) {
    MainClient* client = OpenDisc("--tracks 2 --sectors 20");
    ASSERT_NE(client, nullptr);
    TrackList* list = client->Tracks();
    testfiles::WriteFile(WavPath(1), "kept");
    for (int viewCommand : {kCmdIconView, kCmdDetailView}) {
        SCOPED_TRACE(viewCommand);
        client->Command(viewCommand);
        QAbstractItemView* view = list->CurrentView();
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, viewCommand == kCmdDetailView ? 1 : 0));
        Select(list, {0});
        const QPoint at = view->visualRect(view->currentIndex()).center();
        prompt_.Clear();
        prompt_.Answer(MBID_NO);  // "overwrite?": No
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        WithDialog([&] { QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at); });
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
        ASSERT_EQ(prompt_.Boxes().size(), 1u);
        EXPECT_EQ(prompt_.Boxes()[0].style & MB_BUTTONMASK, MB_YESNO);  // one track: no "to All"
        // Past the time in which a click on a selected entry becomes a rename.
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        EXPECT_FALSE(RenameOpen(view));
        EXPECT_EQ(testfiles::ReadFile(WavPath(1)), "kept");
    }
}

// A rename open when a write starts ends there, its name kept and used by the write.
TEST_F(Commands, WriteEndsAnOpenRenameAndUsesItsName) {
    MainClient* client = OpenDisc("--tracks 2 --sectors 20");
    ASSERT_NE(client, nullptr);
    TrackList* list = client->Tracks();
    Select(list, {1});
    list->EditName(1);
    QApplication::processEvents();
    auto* editor = list->CurrentView()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "Renamed");
    WithDialog([&] { client->Command(kCmdWriteSelected); });
    EXPECT_FALSE(RenameOpen(list->CurrentView()));
    EXPECT_EQ(TrackAt(list, 1)->name, "Renamed");
    EXPECT_EQ(Written(), (std::vector<std::string>{"02 Renamed.WAV", "Unknown - Unknown.cue",
                                                   "Unknown - Unknown.m3u8"}));
}

TEST_F(Commands, Mp3TrackDecodesWithMpg123AndCarriesTheDiscValues) {
    WriteText("MP3", "Plugin", QUILLET_LAME_ENC);
    MainClient* client = OpenDisc("--tracks 2 --sectors 300");
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(FindMenuItem(client->Popup(6661), 707)->isEnabled());
    client->Command(kCmdMp3);
    client->Command(3500 + 160);
    client->TitleField()->setText("Album");
    client->ArtistField()->setText("Band");
    client->GenreList()->setCurrentIndex(17);
    TrackList* list = client->Tracks();
    Select(list, {1});
    WithDialog([&] { client->Command(kCmdWriteSelected); });
    std::string path = out_ + "/02 Audio - Track  2.MP3";
    std::string file = testfiles::ReadFile(path);
    ASSERT_GT(file.size(), 1000u);
    EXPECT_EQ(file.substr(file.size() - 128, 3), "TAG");
    EXPECT_EQ(static_cast<unsigned char>(file.back()), 17u);
    std::string decoded = Path("decoded.raw");
    std::string command = "mpg123 -q -s '" + path + "' > '" + decoded + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::size_t pairs = TrackPcm(list, 1).size() / 4;
    const std::size_t got = std::filesystem::file_size(decoded) / 4;
    EXPECT_GE(got + 1152, pairs);
    EXPECT_LE(got, pairs + 3 * 1152);
}

// The toolbar's FLAC, Opus and Ogg write what the grab names by the button's text cut to three
// characters: FLAC decodes to the track's samples exactly, the others to its length.
TEST_F(Commands, EncodedTypesChosenOnTheToolbarWriteTheirFiles) {
    MainClient* client = OpenDisc("--tracks 2 --sectors 300");
    ASSERT_NE(client, nullptr);
    TrackList* list = client->Tracks();
    const std::string pcm = TrackPcm(list, 1);
    const struct {
        int command;
        const char* extension;
    } cases[] = {{710, ".flac"}, {711, ".opus"}, {712, ".ogg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        client->Command(c.command);
        Select(list, {1});
        WithDialog([&] { client->Command(kCmdWriteSelected); });
        const std::string path = out_ + "/02 Audio - Track  2" + c.extension;
        ASSERT_TRUE(std::filesystem::exists(path));
        int status = 0;
        if (std::string(c.extension) == ".flac") {
            const std::string decoded = testsupport::RunCommand(
                "flac -s -d --force-raw-format --endian=little --sign=signed -o - '" + path + "'",
                &status);
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(decoded == pcm);
        } else {
            const std::string raw = Path("decoded.raw");
            const std::string decode =
                std::string(c.extension) == ".opus"
                    ? "opusdec --quiet --rate 44100 '" + path + "' '" + raw + "'"
                    : "oggdec --quiet --raw -o '" + raw + "' '" + path + "'";
            ASSERT_EQ(std::system(decode.c_str()), 0);
            const std::size_t got = std::filesystem::file_size(raw) / 4;
            EXPECT_LE(got, pcm.size() / 4 + 2048);
            EXPECT_GE(got + 2048, pcm.size() / 4);
        }
    }
}

TEST_F(Commands, CancelDuringTheSecondOfThreeJobsLeavesTheThirdUnwritten) {
    MainClient* client = OpenDisc("--tracks 3 --sectors 3000");
    StallAt(3100);
    ASSERT_NE(client, nullptr);
    TrackList* list = client->Tracks();
    SelectAllTracks(list);
    bool clicked = false;
    WithDialog([&] { client->Command(kCmdWriteSelected); },
               [&](ProgressDialog* d) {
                   auto* track = qobject_cast<QLabel*>(FindControl(d, kTrackOfTracksText));
                   auto* sectors = qobject_cast<QLabel*>(FindControl(d, kSectorText));
                   if (!clicked && track->text() == "Track 2 of 3" &&
                       sectors->text().endsWith("/3000") && !sectors->text().startsWith("3000/")) {
                       clicked = true;
                       QTest::mouseClick(qobject_cast<QPushButton*>(FindControl(d, kCancelButton)),
                                         Qt::LeftButton);
                   }
               });
    ASSERT_TRUE(clicked);
    ExpectWav(list, 0);
    const std::uintmax_t whole = kWavHeaderBytes + 3000u * kAudioSectorBytes;
    // The cancelled track is kept only under its partial name.
    EXPECT_FALSE(std::filesystem::exists(WavPath(2)));
    EXPECT_LT(std::filesystem::file_size(PartialOutputName(WavPath(2))), whole);
    EXPECT_FALSE(std::filesystem::exists(WavPath(3)));
    EXPECT_EQ(ProgressDialog::Active(), nullptr);
}

TEST_F(Commands, DialogShowsTheSectorsAndBarOfEachReport) {
    MainClient* client = OpenDisc("--tracks 1 --sectors 10");
    ASSERT_NE(client, nullptr);
    WriteParams params;
    params.first = TrackAt(client->Tracks(), 0);
    ProgressDialog dialog(params, client->Tracks(), client->window());
    EXPECT_EQ(dialog.windowTitle(), "Writing track");
    for (int id : {kSongNameText, kSectorText, kSpeedText, kTimeText, kEtaText})
        ASSERT_NE(qobject_cast<QLabel*>(FindControl(&dialog, id)), nullptr) << id;
    auto* cancel = qobject_cast<QPushButton*>(FindControl(&dialog, kCancelButton));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "&Cancel");
    auto post = [&](std::uint32_t done, std::uint32_t total) {
        PostOwned(dialog.Handle(), UM_GRAB_PROGRESS,
                  std::make_unique<GrabProgress>(GrabProgress{done, total, 0}));
        QApplication::sendPostedEvents(&dialog);
    };
    post(0, 18000);
    post(1600, 18000);
    auto text = [&](int id) { return qobject_cast<QLabel*>(FindControl(&dialog, id))->text(); };
    EXPECT_EQ(text(kSectorText), "1600/18000");
    EXPECT_EQ(qobject_cast<ProgressBar*>(FindControl(&dialog, kGrabProgressBar))->value(), 8);
    // From the first report on the speed and time show; the estimate once sectors are read.
    EXPECT_EQ(text(kSpeedText), "0 KB/s (0.0x)");
    EXPECT_EQ(text(kTimeText), "00:00:00");
    EXPECT_EQ(text(kEtaText), "");
    post(0, 0);
    EXPECT_EQ(qobject_cast<ProgressBar*>(FindControl(&dialog, kGrabProgressBar))->value(), 100);

    // The corrections row: a secure read's counts as they come, with the pass of test and copy;
    // a plain read never shows zeros that would pass for a verified one.
    const struct {
        std::uint8_t secure, pass;
        const char* shown;
    } rows[] = {
        {0, 0, "none, reads are not verified"},
        {1, 0, "jitter fixes 2, re-reads 7, skipped 1"},
        {1, 1, "test read: jitter fixes 2, re-reads 7, skipped 1"},
        {0, 2, "copy: none, reads are not verified"},
    };
    for (const auto& row : rows) {
        auto copy = std::make_unique<GrabProgress>(GrabProgress{10, 20, 0});
        copy->jitterFixes = 2;
        copy->reReads = 7;
        copy->skippedSectors = 1;
        copy->secure = row.secure;
        copy->pass = row.pass;
        PostOwned(dialog.Handle(), UM_GRAB_PROGRESS, std::move(copy));
        QApplication::sendPostedEvents(&dialog);
        EXPECT_EQ(text(kCorrectionsText), row.shown);
    }
}

// A secure write from the window: a stretch that never reads is filled and counted, the status
// line says the run was not clean and names the log, and the log marks the track partial.
TEST_F(Commands, SecureWriteWithAnUnreadableStretchSaysSoOnTheStatusLine) {
    WriteInt("Advanced", "JitterOpts", 1);
    WriteInt("Advanced", "ContAfterFail", 1);
    MainClient* client = OpenDisc("--tracks 2 --sectors 40");
    ASSERT_NE(client, nullptr);
    EnableFaultLayer(true);
    SetSleepHook([](std::uint32_t) {});
    FaultRule never;
    never.firstSector = 50;  // track 2's sectors 10 and 11
    never.lastSector = 51;
    never.times = 0;
    AddFault(never);
    SelectAllTracks(client->Tracks());
    std::string corrections;
    WithDialog(
        [&] { client->Command(kCmdWriteSelected); },
        [&](ProgressDialog* d) {
            corrections =
                qobject_cast<QLabel*>(FindControl(d, kCorrectionsText))->text().toStdString();
        });
    EXPECT_NE(corrections.find("jitter fixes"), std::string::npos) << corrections;
    // The track with silence in it keeps only its partial name.
    EXPECT_EQ(Written(), (std::vector<std::string>{"01 Audio - Track  1.WAV",
                                                   "02 Audio - Track  2.partial.WAV"}));
    ExpectWav(client->Tracks(), 0);
    EXPECT_EQ(std::filesystem::file_size(PartialOutputName(WavPath(2))),
              kWavHeaderBytes + 40u * kAudioSectorBytes);
    QApplication::processEvents();
    EXPECT_EQ(StatusText(client), "1 track written to " + out_ +
                                      "; track 2 is not a clean copy (kept as a .partial file; "
                                      "see " +
                                      out_ + "/quillet-rip.log)");
    const std::string log = testfiles::ReadFile(out_ + "/quillet-rip.log");
    EXPECT_NE(log.find("skipped sectors: 2\n  Verdict: PARTIAL"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with("1 of 2 is not good.\n")) << log;
}

TEST_F(Commands, CollidingNamesAreRefusedAndDataTracksSkippedBeforeWriting) {
    MainClient* client = OpenDisc("--tracks 2 --sectors 20 --data-track");
    ASSERT_NE(client, nullptr);
    TrackList* list = client->Tracks();
    ASSERT_EQ(list->Count(), 3);
    SelectAllTracks(list);
    WriteText("Files", "FilePattern", "%a");
    EXPECT_EQ(WithDialog([&] { client->Command(kCmdWriteSelected); }), 0);
    ASSERT_EQ(prompt_.Boxes().size(), 1u);
    EXPECT_NE(prompt_.Boxes()[0].text.find("Tracks 1 and 2"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(out_));

    WriteText("Files", "FilePattern", "%n %s");
    WithDialog([&] { client->Command(kCmdWriteSelected); });
    EXPECT_EQ(Written(),
              (std::vector<std::string>{"01 Audio - Track  1.WAV", "02 Audio - Track  2.WAV",
                                        "Unknown - Unknown.cue", "Unknown - Unknown.m3u8"}));
    QApplication::processEvents();
    EXPECT_EQ(StatusText(client),
              "2 tracks written to " + out_ + "; track 3 is a data track and was not written");
}

TEST_F(Commands, BitrateMenuKeepsChangesOrTakesTheProfilesVbrAndMp3FollowsTheNotebook) {
    // A plug-in that cannot be used (an unset one is the program's own).
    WriteText("MP3", "Plugin", "/nonexistent/lame_enc.so");
    MainClient* client = MakeMainWindow();
    ASSERT_NE(client, nullptr);
    QAction* vbr = FindMenuItem(client->Popup(6662), 3501);
    QAction* mp3 = FindMenuItem(client->Popup(6661), 707);
    auto prepare = [&] {
        client->Command(kCmdBitrate);
        client->Popup(6662)->hide();
    };
    // A usable plug-in: the profile's UseVBR decides, each time the menu is shown.
    WriteText("MP3", "Plugin", QUILLET_LAME_ENC);
    WriteInt("MP3", "UseVBR", 1);
    prepare();
    EXPECT_TRUE(vbr->isEnabled());
    WriteInt("MP3", "UseVBR", 0);
    prepare();
    EXPECT_FALSE(vbr->isEnabled());
    WriteInt("MP3", "UseVBR", 1);
    prepare();
    // No usable plug-in: the menu stays as it was.
    WriteText("MP3", "Plugin", "/nonexistent/lame_enc.so");
    prepare();
    EXPECT_TRUE(vbr->isEnabled());
    // "MP3" follows the plug-in once the settings notebook has closed.
    EXPECT_FALSE(mp3->isEnabled());
    WriteText("MP3", "Plugin", QUILLET_LAME_ENC);
    EXPECT_FALSE(mp3->isEnabled());
    EXPECT_EQ(CancellingNotebooks([&] { client->Command(kCmdSettings); }), 1);
    EXPECT_TRUE(mp3->isEnabled());
}

TEST_F(Commands, ResourceMessageComesFromTheProgramsOwnTable) {
    EXPECT_EQ(ShowResourceMessage(HWND_DESKTOP, 2043, MB_OK | MB_ERROR, true), MBID_OK);
    ASSERT_EQ(prompt_.Boxes().size(), 1u);
    EXPECT_EQ(prompt_.Boxes()[0].text, "Error querying drag item.");
    EXPECT_EQ(prompt_.Boxes()[0].caption, "");
    EXPECT_EQ(prompt_.Boxes()[0].style, MB_OK | MB_ERROR);
    EXPECT_EQ(ShowResourceMessage(HWND_DESKTOP, 9999, MB_OK, false), -1);
    EXPECT_EQ(prompt_.Boxes().size(), 1u);
}

TEST_F(Commands, ClosingWhileWritingCancelsAndWaitsBeforeTheWindowCloses) {
    MainClient* client = OpenDisc("--tracks 2 --sectors 3000");
    StallAt(100);
    ASSERT_NE(client, nullptr);
    SelectAllTracks(client->Tracks());
    bool closed = false;
    WithDialog([&] { client->Command(kCmdWriteSelected); },
               [&](ProgressDialog* d) {
                   if (!closed && d->Run().Running()) {
                       closed = true;
                       PostMsg(client->Handle(), WM_CLOSE, 0, 0);
                   }
               });
    ASSERT_TRUE(closed);
    // The close ran once the worker had ended: the list is empty, the second track untouched.
    EXPECT_EQ(client->Tracks()->Count(), 0);
    EXPECT_FALSE(std::filesystem::exists(WavPath(1)));
    const std::string partial = PartialOutputName(WavPath(1));
    if (std::filesystem::exists(partial)) {
        EXPECT_LT(std::filesystem::file_size(partial), kWavHeaderBytes + 3000u * kAudioSectorBytes);
    }
    EXPECT_FALSE(std::filesystem::exists(WavPath(2)));
    // The queued end of the loop is dropped: run with no loop to end, it would leave the
    // application quitting and end the next modal dialog of this process at once.
    QCoreApplication::removePostedEvents(qApp, QEvent::MetaCall);
}

TEST_F(Commands, PlayThisTrackIsHeardOnTheSoundServerUntilTheTracksEnd) {
    if (!testfiles::SoundServer::Available())
        GTEST_SKIP() << "pulseaudio and parec are not installed";
    testfiles::SoundServer server;
    ASSERT_TRUE(UseSoundServer(server));
    MainClient* client = OpenDisc("--tracks 3 --seconds 2");
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(server.StartRecording());
    PlayFromPopup(client, 1);
    EXPECT_TRUE(Playing());
    // While it plays, the status line says which track, and the popup offers to stop it.
    EXPECT_EQ(StatusText(client), "Playing track 2");
    EXPECT_EQ(client->PlayingTrack(), 2);
    EXPECT_TRUE(StopItem(client)->isEnabled());
    for (int i = 0; i < 2000 && Playing(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(Playing()) << "the play did not end with its track";
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->PlayingTrack() == 0; }, 5000));
    EXPECT_FALSE(StopItem(client)->isEnabled());
    ASSERT_TRUE(server.AwaitSilence(std::chrono::milliseconds(300)));
    std::string recording = server.StopRecording();
    ::unsetenv("PULSE_SERVER");
    TrackList* list = client->Tracks();
    EXPECT_EQ(testfiles::WhyTrackNotHeard(recording, TrackPcm(list, 1)), "");
    // Only the chosen track: the next one's first sector never came.
    EXPECT_EQ(recording.find(TrackPcm(list, 2).substr(0, kAudioSectorBytes)), std::string::npos);
    // No complaint: the status line still tells the disc the scan found.
    EXPECT_EQ(StatusText(client), "3 tracks, playing time 0:06");
}

// "Stop playing" beside "Play this track", and Escape anywhere in the window but the rename
// editor, stop a track at once; the status line shows again what it showed before.
TEST_F(Commands, StopPlayingFromThePopupOrWithEscapeEndsThePlayAtOnce) {
    if (!testfiles::SoundServer::Available())
        GTEST_SKIP() << "pulseaudio and parec are not installed";
    testfiles::SoundServer server;
    ASSERT_TRUE(UseSoundServer(server));
    MainClient* client = OpenDisc("--tracks 2 --seconds 60");
    ASSERT_NE(client, nullptr);
    const std::string summary = StatusText(client);
    enum class Way { PopupItem, EscapeKey };
    for (Way way : {Way::PopupItem, Way::EscapeKey}) {
        SCOPED_TRACE(way == Way::PopupItem ? "popup item" : "Escape");
        PlayFromPopup(client, 0);
        ASSERT_TRUE(Playing());
        EXPECT_EQ(StatusText(client), "Playing track 1");
        if (way == Way::PopupItem) {
            TrackList* list = client->Tracks();
            emit list->ContextMenu(TrackAt(list, 1), QPoint(10, 10));
            QMenu* menu = client->Popup(6663);
            QAction* stop = StopItem(client);
            EXPECT_EQ(stop->text(), "Stop playing");
            EXPECT_TRUE(stop->isEnabled());
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(stop).center());
        } else {
            ASSERT_TRUE(ActivateMainWindow());
            client->TitleField()->setFocus();
            QTest::keyClick(client->TitleField(), Qt::Key_Escape);
        }
        QApplication::processEvents();
        EXPECT_FALSE(Playing());
        EXPECT_EQ(client->PlayingTrack(), 0);
        EXPECT_EQ(StatusText(client), summary);
        EXPECT_FALSE(StopItem(client)->isEnabled());
    }
    // Escape in the rename editor ends the rename, not the play.
    PlayFromPopup(client, 0);
    ASSERT_TRUE(Playing());
    ASSERT_TRUE(ActivateMainWindow());
    TrackList* list = client->Tracks();
    list->EditName(1);
    QApplication::processEvents();
    auto* editor = list->CurrentView()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "Not kept");
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(RenameOpen(list->CurrentView()));
    EXPECT_EQ(TrackAt(list, 1)->name, "Audio - Track  2");
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(client->Command(kCmdStopPlaying));
    EXPECT_FALSE(Playing());
    ::unsetenv("PULSE_SERVER");
}

TEST_F(Commands, PlayThisTrackWithoutASoundServerSaysSoOnTheStatusLine) {
    ::setenv("PULSE_SERVER", ("unix:" + Path("no-sound-server")).c_str(), 1);
    MainClient* client = OpenDisc("--tracks 2 --sectors 40");
    ASSERT_NE(client, nullptr);
    PlayFromPopup(client, 0);
    ::unsetenv("PULSE_SERVER");
    EXPECT_EQ(StatusText(client),
              LoadText(ProgramTextStore(), static_cast<std::int32_t>(CDU_NO_SOUND), 0));
    EXPECT_FALSE(StopItem(client)->isEnabled());
    EXPECT_EQ(client->PlayingTrack(), 0);
    EXPECT_EQ(client->StatusPanelOf()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_FALSE(Playing());
}

// A drag offers one name per selected track, the file pattern expanded with its number and the
// output type after a point.
TEST_F(Commands, DragOfTracksTwoAndFiveOffersTheirFileNames) {
    MainClient* client = OpenDisc("--tracks 6 --sectors 10");
    ASSERT_NE(client, nullptr);
    TrackList* list = client->Tracks();
    Select(list, {1, 4});
    WriteText("Files", "FilePattern", "%a - %n - %s");
    EXPECT_EQ(DragFileNames(list, "MP3", "Band", "Album"),
              (std::vector<std::string>{"Band - 02 - Audio - Track  2.MP3",
                                        "Band - 05 - Audio - Track  5.MP3"}));
    // The kind's extension, not the button's text: "FLA" on the button writes ".flac".
    EXPECT_EQ(DragFileNames(list, "FLA", "Band", "Album"),
              (std::vector<std::string>{"Band - 02 - Audio - Track  2.flac",
                                        "Band - 05 - Audio - Track  5.flac"}));
    EXPECT_EQ(DragFileNames(list, "Opu", "Band", "Album")[0], "Band - 02 - Audio - Track  2.opus");
    EXPECT_EQ(DragFileNames(list, "Ogg", "Band", "Album")[0], "Band - 02 - Audio - Track  2.ogg");
    Select(list, {});
    EXPECT_TRUE(DragFileNames(list, "MP3", "Band", "Album").empty());
}

// However many render requests a target sends for one drop, the selection is written once, into
// the folder of the first accepted target, and only a whole write is answered as saved.
TEST_F(Commands, OneDropWritesEachSelectedTrackOnceWhereverTheRequestsPoint) {
    MainClient* client = OpenDisc("--tracks 6 --sectors 10");
    ASSERT_NE(client, nullptr);
    TrackList* list = client->Tracks();
    Select(list, {1, 4});
    const std::string target = Path("target");
    std::filesystem::create_directory(target);
    WriteText("General", "Format", "WAV");  // as the drag's start stores it
    std::shared_ptr<TrackDrop> drop =
        client->NewDrop(DragFileNames(list, "WAV", "Unknown", "Unknown"));
    ASSERT_EQ(drop->Names().size(), 2u);
    // Refused before anything is written: another computer, a relative path, no such folder.
    for (const std::string& bad : {std::string("file://elsewhere.example") + target + "/a.WAV",
                                   std::string("target/a.WAV"), target + "/gone/a.WAV"}) {
        EXPECT_EQ(WithDialog([&] { EXPECT_EQ(drop->RenderFile(bad), RenderAnswer::Refused); }), 0)
            << bad;
        QApplication::processEvents();
        EXPECT_NE(StatusText(client).find("Can not write the tracks to"), std::string::npos);
    }
    EXPECT_EQ(drop->Writes(), 0);
    int dialogs = WithDialog([&] {
        for (const std::string& name : drop->Names()) {
            EXPECT_EQ(drop->RenderFile("file://" + target + "/" + name), RenderAnswer::Saved);
        }
        // A later request elsewhere finds nothing written there.
        EXPECT_EQ(drop->RenderFile(out_ + "/x.WAV"), RenderAnswer::Failed);
        std::vector<std::string> files;
        EXPECT_TRUE(drop->RenderToOwnFolder(&files));
        EXPECT_EQ(files, (std::vector<std::string>{target + "/02 Audio - Track  2.WAV",
                                                   target + "/05 Audio - Track  5.WAV"}));
    });
    // A dialog as short as this one may open and close between two polls.
    EXPECT_LE(dialogs, 1);
    EXPECT_EQ(drop->Writes(), 1);
    EXPECT_TRUE(prompt_.Boxes().empty());  // a second write would have asked to overwrite
    EXPECT_TRUE(std::filesystem::is_empty(out_));
    out_ = target;
    EXPECT_EQ(Written(),
              (std::vector<std::string>{"02 Audio - Track  2.WAV", "05 Audio - Track  5.WAV"}));
    ExpectWav(list, 1);
    ExpectWav(list, 4);
    EXPECT_FALSE(WriteParamBlock().single);
    EXPECT_EQ(WriteParamBlock().first, TrackAt(list, 0));
}

// A drop whose write leaves a chosen track out (a data track) or is cancelled is not saved.
TEST_F(Commands, DropThatIsNotWrittenWholeIsAnsweredAsFailed) {
    MainClient* client = OpenDisc("--tracks 2 --sectors 3000 --data-track");
    ASSERT_NE(client, nullptr);
    TrackList* list = client->Tracks();
    Select(list, {0, 2});
    WriteText("General", "Format", "WAV");
    std::shared_ptr<TrackDrop> drop = client->NewDrop(DragFileNames(list, "WAV", "A", "T"));
    WithDialog([&] { EXPECT_EQ(drop->RenderFile(out_ + "/x.WAV"), RenderAnswer::Failed); });
    EXPECT_EQ(Written(), (std::vector<std::string>{"01 Audio - Track  1.WAV"}));
    std::vector<std::string> files;
    EXPECT_FALSE(drop->RenderToOwnFolder(&files));

    Select(list, {1});
    StallAt(3100);
    drop = client->NewDrop(DragFileNames(list, "WAV", "A", "T"));
    bool clicked = false;
    WithDialog([&] { EXPECT_FALSE(drop->RenderToOwnFolder(&files)); },
               [&](ProgressDialog* d) {
                   if (!clicked) {
                       clicked = true;
                       QTest::mouseClick(qobject_cast<QPushButton*>(FindControl(d, kCancelButton)),
                                         Qt::LeftButton);
                   }
               });
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(files.empty());
}

// The values of a drop's write are the window's when the target asks, not when the drag began;
// the delayed rendering writes into a fresh folder of the program's own for each drop.
TEST_F(Commands, DropReadsTheDiscValuesAfreshAndRendersIntoItsOwnFolder) {
    MainClient* client = OpenDisc("--tracks 2 --sectors 10");
    ASSERT_NE(client, nullptr);
    TrackList* list = client->Tracks();
    Select(list, {0, 1});
    WriteText("General", "Format", "WAV");
    client->TitleField()->setText("Old Title");
    std::shared_ptr<TrackDrop> drop =
        client->NewDrop(DragFileNames(list, "WAV", "Unknown", "Old Title"));
    client->TitleField()->setText("New Title");
    client->ArtistField()->setText("New Band");
    client->GenreList()->setCurrentIndex(17);
    TextSpin* year = client->YearField();
    YearList years = FillYearList(year);
    FreeYearList(years);
    year->setValue(static_cast<int>(year->Texts().indexOf("1999")));
    ASSERT_EQ(year->text(), "1999");
    std::vector<std::string> files;
    WithDialog([&] { ASSERT_TRUE(drop->RenderToOwnFolder(&files)); });
    EXPECT_EQ(WriteParamBlock().discTitle, "New Title");
    EXPECT_EQ(WriteParamBlock().artist, "New Band");
    EXPECT_EQ(WriteParamBlock().genre, 17);
    EXPECT_EQ(WriteParamBlock().year, 1999);
    ASSERT_EQ(files.size(), 2u);
    const std::filesystem::path folder = std::filesystem::path(files[0]).parent_path();
    EXPECT_EQ(files[1], (folder / "02 Audio - Track  2.WAV").string());
    EXPECT_TRUE(std::filesystem::is_empty(out_));
    for (const std::string& file : files)
        EXPECT_EQ(std::filesystem::file_size(file), kWavHeaderBytes + 10u * kAudioSectorBytes);
    // The next drop does not meet the first one's files.
    drop = client->NewDrop(DragFileNames(list, "WAV", "Unknown", "New Title"));
    std::vector<std::string> again;
    WithDialog([&] { ASSERT_TRUE(drop->RenderToOwnFolder(&again)); });
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NE(std::filesystem::path(again[0]).parent_path(), folder);
    EXPECT_TRUE(prompt_.Boxes().empty());  // no overwrite question
}

// The AccurateRip database on a web server of the test's own, holding the v1 checksums of each
// audio track of the disc in the drive (from the BIN) with this confidence.
class AccurateRipServer {
  public:
    bool Start(const std::string& bin, std::uint8_t confidence) {
        const std::string entry = Entry(bin, confidence);
        if (entry.empty())
            return false;
        server_.AddFile("accuraterip/" + ArAddress(disc_), entry);
        return server_.Start();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    // The database file's one entry.
    std::string Entry(const std::string& bin, std::uint8_t confidence) {
        DiscInfo info;
        if (_CduGetDiscInfo(0, &info) != CDU_OK || ArDiscOf(info, &disc_) != kArOk)
            return std::string();
        std::vector<artest::TrackSum> sums;
        for (const ArTrackRip& rip : artest::RipsOfImage(bin, info, disc_))
            sums.push_back({confidence, rip.v1, 0});
        return artest::Entry(disc_, sums);
    }

  private:
    ArDisc disc_;
    testpeers::CgiWebServer server_;
};

// The progress dialog's last word and the status line's are the database's verdict on the run.
TEST_F(Commands, WriteEndsWithTheDatabasesVerdictOnTheDialogAndTheStatusLine) {
    MainClient* client = OpenDisc("--lengths 300,400 --seed 5");
    ASSERT_NE(client, nullptr);
    // A server that takes its time, so the dialog is seen saying that it asks.
    const std::string entry = AccurateRipServer().Entry(bin_, 9);
    testpeers::ReplayServer database(
        {testpeers::ReadRequest(), testpeers::Pause(400),
         testpeers::Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(entry.size()) +
                         "\r\n\r\n" + entry)});
    ASSERT_TRUE(database.Start());
    WriteText("AccurateRip", "Server",
              ("http://127.0.0.1:" + std::to_string(database.port())).c_str());
    WriteInt("AccurateRip", "Lookup", 1);
    // The second track delivered wrong: its burst read is damaged once.
    EnableFaultLayer(true);
    AddFault({DeviceRequestKind::ReadLong, 500, 500, 0, 1, "", FaultEffect::Damage});
    SelectAllTracks(client->Tracks());
    WriteParams params;
    params.first = TrackAt(client->Tracks(), 0);
    std::snprintf(params.directory, sizeof params.directory, "%s", out_.c_str());
    params.settings = ReadRunSettings();
    params.settings.kind = kGrabWav;
    ProgressDialog dialog(params, client->Tracks(), client->window());
    auto text = [&](int id) {
        return qobject_cast<QLabel*>(FindControl(&dialog, id))->text().toStdString();
    };
    ASSERT_TRUE(dialog.Start());
    EXPECT_EQ(text(kAccurateRipText), "looked up after the last track");
    bool asking = false;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            asking = asking || text(kAccurateRipText) == "asking the database...";
            return !dialog.Run().Running();
        },
        20000));
    ASSERT_FALSE(dialog.Run().Running());
    EXPECT_TRUE(asking);
    EXPECT_EQ(text(kAccurateRipText), "1 of 2 tracks accurate; not accurate: track 2");
    QApplication::processEvents();
    EXPECT_EQ(StatusText(client),
              "2 tracks written to " + out_ +
                  "; AccurateRip: 1 of 2 tracks accurate; not accurate: track 2");
    const std::string log = testfiles::ReadFile(out_ + "/quillet-rip.log");
    EXPECT_NE(log.find("\nTrack 2: Not accurate (9 submissions, none match)\n"), std::string::npos)
        << log;
}

// "Find from disc" on the Advanced page: the search runs beside the window, which goes on
// answering (its progress shows), and the offset it finds on every track is offered for the
// field and stored with OK.
TEST_F(Commands, FindFromDiscOffersTheDrivesReadOffset) {
    MainClient* client = OpenDisc("--lengths 300,400,350 --seed 6");
    ASSERT_NE(client, nullptr);
    AccurateRipServer database;
    ASSERT_TRUE(database.Start(bin_, 7));
    WriteText("AccurateRip", "Server", database.Url().c_str());
    EnableFaultLayer(true);
    SetDriveOffset(-48);
    // A drive of a few times the audio's speed, so the search takes a while.
    SetReadRate(4000000);
    prompt_.Answer(MBID_YES);
    SettingsNotebook notebook(client->window());
    ASSERT_TRUE(notebook.Built());
    auto* page = qobject_cast<AdvancedPage*>(notebook.Page(1));
    ASSERT_NE(page, nullptr);
    auto* find = qobject_cast<QPushButton*>(FindControl(page, 506));
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->text(), "Find fro&m disc");
    notebook.show();
    QTest::mouseClick(find, Qt::LeftButton);
    EXPECT_TRUE(page->Searching());
    EXPECT_FALSE(find->isEnabled());
    bool shown = false;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            auto* progress = page->findChild<QProgressDialog*>();
            shown = shown || (progress != nullptr && progress->isVisible());
            return !page->Searching();
        },
        20000));
    ASSERT_FALSE(page->Searching());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(find->isEnabled());
    const std::vector<MessageBoxRequest> boxes = prompt_.Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find("The drive's read offset is -48 samples"), std::string::npos)
        << boxes.back().text;
    EXPECT_NE(boxes.back().text.find("offset -48: tracks 1, 2, 3, confidence 7"), std::string::npos)
        << boxes.back().text;
    EXPECT_EQ(qobject_cast<TextSpin*>(FindControl(page, 1310))->value(), -48);
    notebook.Ok();
    HINI hini = OpenSettings(kProfileName);
    EXPECT_EQ(ReadIntSetting(hini, SettingId::AdvancedReadOffset), -48);
    CloseSettings(hini);
}

// Without the disc in the database the search says why it can find nothing, and leaves the
// field as it was.
TEST_F(Commands, FindFromDiscWithoutTheDiscInTheDatabaseSaysSo) {
    MainClient* client = OpenDisc("--lengths 300,400 --seed 2");
    ASSERT_NE(client, nullptr);
    testpeers::CgiWebServer empty;
    ASSERT_TRUE(empty.Start());
    WriteText("AccurateRip", "Server",
              ("http://127.0.0.1:" + std::to_string(empty.port())).c_str());
    WriteInt("Advanced", "ReadOffset", 12);
    SettingsNotebook notebook(client->window());
    auto* page = qobject_cast<AdvancedPage*>(notebook.Page(1));
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(qobject_cast<QPushButton*>(FindControl(page, 506)), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->Searching(); }, 20000));
    ASSERT_FALSE(page->Searching());
    const std::vector<MessageBoxRequest> boxes = prompt_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "The read offset can not be found with this disc, since the database has nothing "
              "to compare it with.\n\nAccurateRip: not in the database");
    EXPECT_EQ(qobject_cast<TextSpin*>(FindControl(page, 1310))->value(), 12);
}

}  // namespace
