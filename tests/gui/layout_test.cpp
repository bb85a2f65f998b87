// How the windows are laid out for a person: one font in the main window and every dialog (the
// application's), group frames that no control crosses, and a drive list wide enough for the
// drive it names.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <cstdlib>

#include "cdrom/cdutils.h"
#include "guitest.h"
#include "ui/matchdialog.h"
#include "ui/settings/notebook.h"
#include "ui/settings/page.h"
#include "ui/template.h"

namespace {

// Every window template, dialogs and notebook pages.
const char* const kTemplates[] = {"202", "203", "204", "205", "206", "207",         "300",
                                  "301", "304", "305", "306", "307", "quillet_main"};

class Layout : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        // A font no template names, so a window that keeps a template's own font shows.
        appFont_ = QApplication::font();
        QFont distinct(QStringLiteral("DejaVu Serif"));
        distinct.setPointSize(13);
        QApplication::setFont(distinct);
    }
    void TearDown() override {
        QApplication::setFont(appFont_);
        GuiTest::TearDown();
    }
    // The first row from the top of a group that is drawn (its frame's top line), looked for
    // near its right edge, away from the title.
    static int FrameTop(QGroupBox* group) {
        const QImage image = group->grab().toImage();
        const int x = image.width() - 6;
        const QColor background = group->palette().color(QPalette::Window);
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                24)
                return y;
        }
        return -1;
    }
    static void ExpectApplicationFont(const QWidget* w, const std::string& what) {
        EXPECT_EQ(w->font().family(), QApplication::font().family()) << what;
        EXPECT_EQ(w->font().pointSizeF(), QApplication::font().pointSizeF()) << what;
    }
    QFont appFont_;
};

TEST_F(Layout, MainWindowAndEveryDialogShowTheApplicationsFont) {
    MainClient* client = MakeMainWindow();
    ASSERT_NE(client, nullptr);
    ExpectApplicationFont(client, "main window");
    ExpectApplicationFont(client->Tracks(), "track list");
    for (const char* name : kTemplates) {
        DialogTemplate t;
        ASSERT_TRUE(LoadDialogTemplate(name, t)) << name;
        QWidget window;
        ASSERT_TRUE(BuildControls(&window, t)) << name;
        ExpectApplicationFont(&window, name);
    }
    SettingsNotebook notebook(nullptr);
    ASSERT_TRUE(notebook.Built());
    ExpectApplicationFont(&notebook, "notebook");
    for (int i = 0; i < notebook.Tabs()->count(); ++i)
        ExpectApplicationFont(notebook.Page(i), "page " + std::to_string(i));
    InexactMatchDialog matches({"rock 7b0b5a09 Artist / Title"}, nullptr);
    ASSERT_TRUE(matches.Built());
    ExpectApplicationFont(&matches, "list of matches");
    // A face other than the interface's keeps its own size: the drive information's emphasis.
    EXPECT_EQ(PresentationFont("10.Tms Rmn Bold").pointSize(), 10);
    EXPECT_TRUE(PresentationFont("8.Helv Bold").bold());
}

// The frame of a group runs through the middle of its title; every control inside the group
// lies below that line, none on it.
TEST_F(Layout, NoControlSitsOnTheFrameOfItsGroup) {
    SettingsNotebook notebook(nullptr);
    ASSERT_TRUE(notebook.Built());
    notebook.show();
    QApplication::processEvents();
    std::vector<QWidget*> windows;
    for (int i = 0; i < notebook.Tabs()->count(); ++i)
        windows.push_back(notebook.Page(i));
    DialogTemplate info;
    ASSERT_TRUE(LoadDialogTemplate("203", info));
    QWidget infoWindow;
    ASSERT_TRUE(BuildControls(&infoWindow, info));
    windows.push_back(&infoWindow);
    int groups = 0;
    for (QWidget* window : windows) {
        for (QGroupBox* group : window->findChildren<QGroupBox*>()) {
            ++groups;
            const int line = group->mapToParent(QPoint(0, FrameTop(group))).y();
            ASSERT_GE(line, group->y()) << group->title().toStdString();
            const QRect area = group->geometry();
            for (QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // Controls in the group, not the group around it.
                if (control == group || !area.contains(control->geometry().center()) ||
                    control->geometry().contains(area))
                    continue;
                EXPECT_GT(control->geometry().top(), line + 1)
                    << group->title().toStdString() << ": " << control->metaObject()->className()
                    << " " << ControlId(control) << " at " << control->geometry().top()
                    << ", frame line at " << line;
            }
        }
    }
    EXPECT_GE(groups, 10);
}

// The drive list shows a drive's whole "(device) description" and opens as wide as its longest
// entry (a disc image's path may be longer than any page).
TEST_F(Layout, DriveListIsWideEnoughForTheDrivesDescription) {
    const std::string shortName = Path("disc");
    const std::string longName = Path(std::string(80, 'x').c_str());
    for (const std::string& base : {shortName, longName}) {
        const std::string command =
            "python3 " QUILLET_MKDISC " --tracks 2 --sectors 20 " + base + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    ::setenv("QUILLET_CDROM", (shortName + ".cue:" + longName + ".cue").c_str(), 1);
    ASSERT_EQ(_CduInit(), 0u);
    std::uint32_t count = 0;
    _CduGetCDROMName(&count, nullptr, 0);
    ASSERT_GE(count, 2u);
    WriteInt("General", "CD-ROM", static_cast<std::int32_t>(count - 2));
    {
        SettingsNotebook notebook(nullptr);
        ASSERT_TRUE(notebook.Built());
        notebook.show();
        QApplication::processEvents();
        auto* drives = qobject_cast<QComboBox*>(FindControl(notebook.Page(0), 600));
        ASSERT_NE(drives, nullptr);
        const QString entry = drives->currentText();
        ASSERT_TRUE(entry.startsWith(QString::fromStdString("(" + shortName + ".cue) ")))
            << entry.toStdString();
        QStyleOptionComboBox option;
        option.initFrom(drives);
        option.currentText = entry;
        const QRect field = drives->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                            QStyle::SC_ComboBoxEditField, drives);
        EXPECT_GE(field.width(), drives->fontMetrics().horizontalAdvance(entry))
            << entry.toStdString();
        EXPECT_EQ(drives->toolTip(), entry);
        // The long one whole in the open list, and in the tool tip once chosen.
        const QString longEntry = drives->itemText(drives->count() - 1);
        EXPECT_GE(drives->view()->minimumWidth(),
                  drives->view()->fontMetrics().horizontalAdvance(longEntry));
        drives->setCurrentIndex(drives->count() - 1);
        EXPECT_EQ(drives->toolTip(), longEntry);
    }
    _CduTerm();
    ::unsetenv("QUILLET_CDROM");
}

}  // namespace
