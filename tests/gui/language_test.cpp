// The windows in the user's language: the German library (copied beside this test as the
// library of a locale nobody has, "de_QT") replaces the templates' titles, labels, hints, tabs
// and menu items through the one template loader, and the English texts stay where it has none;
// the texts the program writes from its code (the track list, the boxes, the status line) are
// German too, while what the program stores and the rip log stay as they were.
#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QStandardItemModel>
#include <QTabWidget>
#include <cstdlib>
#include <filesystem>

#include "cdrom/cdutils.h"
#include "guitest.h"
#include "services/status.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_prompt.h"
#include "ui/commands.h"
#include "ui/controls/statuspanel.h"
#include "ui/discfields.h"
#include "ui/progressdialog.h"
#include "ui/qttranslations.h"
#include "ui/scanwait.h"
#include "ui/settings/notebook.h"
#include "ui/statusline.h"
#include "ui/template.h"
#include "ui/textspin.h"

namespace {

class GermanWindows : public GuiTest {
  protected:
    void SetUp() override {
        ::setenv("LC_ALL", "de_QT.UTF-8", 1);
        GuiTest::SetUp();
    }
    void TearDown() override {
        SetStatusSink(nullptr);
        _CduTerm();
        GuiTest::TearDown();
        ::unsetenv("LC_ALL");
    }
    static QString ControlText(const DialogTemplate& t, int id) {
        for (const ControlTemplate& c : t.controls) {
            if (c.id == id)
                return c.text;
        }
        return QStringLiteral("<no control %1>").arg(id);
    }
};

TEST_F(GermanWindows, TemplatesMenusAndTabsSpeakTheLocalesLanguage) {
    DialogTemplate notebook;
    ASSERT_TRUE(LoadDialogTemplate("202", notebook));
    EXPECT_EQ(notebook.title, "Einstellungen");
    EXPECT_EQ(notebook.tabs,
              (QStringList{"Allgemein", "Erweitert", "Dateien & Ordner", "MP3-Optionen",
                           "FLAC/Opus/Ogg", "CDDB", "MP3-ID3-Tag", "AccurateRip"}));
    EXPECT_EQ(ControlText(notebook, 2), "~Abbrechen");
    EXPECT_EQ(ControlText(notebook, 1), "~OK");  // a code, not a word: the same

    DialogTemplate general;
    ASSERT_TRUE(LoadDialogTemplate("300", general));
    EXPECT_EQ(ControlText(general, 501), "~Testen");
    EXPECT_EQ(ControlText(general, 911), "Sample username");  // a field's value is no label

    DialogTemplate main;
    ASSERT_TRUE(LoadDialogTemplate("quillet_main", main));
    ASSERT_FALSE(main.toolItems.empty());
    EXPECT_EQ(main.toolItems[0].hint, "Titel neu einlesen");

    MenuTemplate popup;
    ASSERT_TRUE(LoadMenuTemplate(6663, popup));
    ASSERT_EQ(popup.items.size(), 3u);
    EXPECT_EQ(popup.items[0].text, "Diesen Titel schreiben");
    EXPECT_EQ(popup.items[2].text, "Wiedergabe beenden");
    MenuTemplate output;
    ASSERT_TRUE(LoadMenuTemplate(6661, output));
    EXPECT_EQ(output.items[0].text, "WAV");

    // The windows built from them.
    SettingsNotebook dialog(nullptr);
    ASSERT_TRUE(dialog.Built());
    EXPECT_EQ(dialog.windowTitle(), "Einstellungen");
    EXPECT_EQ(dialog.Tabs()->tabText(2), "Dateien && Ordner");
    MakeMainWindow();
    EXPECT_EQ(frame_->windowTitle(), "Quillet 2.0 (Freigabekandidat Nr. 1)");
}

// The program's own texts: the details view's titles, the default track names, the year list's
// "None", the box of a write with nothing selected, and the status line after a scan and after a
// write. The year still reaches the write as 0, the files are named as the list shows the tracks,
// and the rip log stays English.
TEST_F(GermanWindows, TrackListBoxesAndStatusLineSpeakTheLocalesLanguage) {
    const std::string base = Path("disc");
    const std::string command =
        "python3 " QUILLET_MKDISC " --tracks 2 --sectors 20 --data-track " + base + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    testfiles::EnvValue drive("QUILLET_CDROM", base + ".cue");
    ASSERT_EQ(_CduInit(), 0u);
    KeepLookupsLocal();
    const std::string out = Path("out");
    std::filesystem::create_directory(out);
    WriteText("Files", "Directory", out.c_str());
    WriteText("Files", "FilePattern", "%n %s");
    // The database is asked where nobody answers: its reason goes to the status line in German
    // and to the rip log in English.
    WriteText("AccurateRip", "Server", "http://127.0.0.1:1");
    testsupport::ScriptedPrompt prompt;
    MainClient* client = MakeMainWindow();
    ASSERT_NE(client, nullptr);
    SetStatusSink(client->Status());
    YearList years = FillYearList(client->YearField());
    RunScan(client->Handle());
    auto status = [client] { return client->StatusPanelOf()->Text().toStdString(); };
    EXPECT_EQ(status(), "3 Titel (2 Audio), Spieldauer 0:06");

    TrackList* list = client->Tracks();
    ASSERT_EQ(list->Count(), 3);
    QStringList titles;
    for (int c = 1; c < list->Model()->columnCount(); ++c)
        titles << list->Model()->horizontalHeaderItem(c)->text();
    EXPECT_EQ(titles, (QStringList{"Titelname", "Spieldauer", "Startsektor", "Sektoren"}));
    EXPECT_EQ(TrackAt(list, 0)->name, "Audio - Titel  1");
    EXPECT_EQ(TrackAt(list, 2)->name, "Daten - Titel  3");
    EXPECT_EQ(client->YearField()->text(), "Keines");

    EXPECT_TRUE(client->Command(kCmdWriteSelected));
    ASSERT_EQ(prompt.Boxes().size(), 1u);
    EXPECT_EQ(prompt.Boxes()[0].caption, "Warnung");
    EXPECT_EQ(prompt.Boxes()[0].text, "Es ist nichts ausgewählt");

    SelectAllTracks(list);
    client->Command(kCmdWriteSelected);
    QApplication::processEvents();
    EXPECT_EQ(WriteParamBlock().year, 0);  // "Keines" is no year, as "None" is none
    const std::string said = status();
    EXPECT_EQ(
        said.rfind("2 Titel nach " + out +
                       " geschrieben; Titel 3 ist ein Datentitel und wurde nicht geschrieben; "
                       "AccurateRip: nicht geprüft (",
                   0),
        0u)
        << said;
    EXPECT_TRUE(said.ends_with(": 127.0.0.1 Port 1)")) << said;
    EXPECT_TRUE(std::filesystem::exists(out + "/01 Audio - Titel  1.WAV"));
    const std::string log = testfiles::ReadFile(out + "/quillet-rip.log");
    EXPECT_NE(log.find("  Verdict: "), std::string::npos) << log;
    EXPECT_NE(log.find("\nAccurateRip: not checked ("), std::string::npos) << log;
    EXPECT_NE(log.find(": 127.0.0.1 port 1)\n"), std::string::npos) << log;
    FreeYearList(years);
}

// Qt's own texts follow: a message box's Yes in German, where the system has Qt's translations.
TEST_F(GermanWindows, QtsOwnTextsFollowTheLanguage) {
    if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm") ==
        false)
        GTEST_SKIP() << "Qt's translations (qt6-translations-l10n) are not installed";
    ASSERT_TRUE(InstallQtTranslations());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Ja");
}

}  // namespace
