// The windows in the user's language: the German library (copied beside this test as the
// library of a locale nobody has, "de_QT") replaces the templates' titles, labels, hints, tabs
// and menu items through the one template loader, and the English texts stay where it has none.
#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTabWidget>
#include <cstdlib>

#include "guitest.h"
#include "ui/qttranslations.h"
#include "ui/settings/notebook.h"
#include "ui/template.h"

namespace {

class GermanWindows : public GuiTest {
  protected:
    void SetUp() override {
        ::setenv("LC_ALL", "de_QT.UTF-8", 1);
        GuiTest::SetUp();
    }
    void TearDown() override {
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

// Qt's own texts follow: a message box's Yes in German, where the system has Qt's translations.
TEST_F(GermanWindows, QtsOwnTextsFollowTheLanguage) {
    if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm") ==
        false)
        GTEST_SKIP() << "Qt's translations (qt6-translations-l10n) are not installed";
    ASSERT_TRUE(InstallQtTranslations());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Ja");
}

}  // namespace
