/*
 * Drives the main window through GuiTest and checks it from outside: its controls, the layout,
 * what it takes from the profile and what it stores there. A test writes its profile keys first,
 * because MakeMainWindow builds the window from them; it then sends command numbers to the client
 * and reads buttons, menus or the saved settings back. Controls, toolbar items and menu items are
 * found by number, so the numbers tie the tests to the window. The layout is compared with a
 * second statement of its formulas, kept here. The year list, genre list and centring helpers are
 * tested directly, without the main window's own controls.
 */
#include <sys/stat.h>
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <filesystem>

#include "grab/id3tag.h"
#include "grab/runsettings.h"
#include "guitest.h"
#include "ui/controls/statuspanel.h"
#include "ui/controls/toolbar.h"
#include "ui/controls/winbutton.h"
#include "ui/discfields.h"
#include "ui/layoutgeometry.h"
#include "ui/outputtype.h"
#include "ui/template.h"
#include "ui/textspin.h"
#include "ui/windowplacement.h"

namespace {

using MainWindow = GuiTest;

// Gives null when the item's window is not a WinButton, since qobject_cast fails quietly.
WinButton* Button(MainClient* client, int id) {
    return qobject_cast<WinButton*>(client->GetToolbar()->ItemWindow(id));
}

TEST_F(MainWindow, ControlsExistWithTheirIdentifiersTextsAndOrder) {
    MainClient* client = MakeMainWindow();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(frame_->windowTitle(), "Quillet 2.0 (Release candidate #1)");
    std::vector<int> ids;
    // The identifiers are compared as one list, so a control that is added, missing or moved in
    // the order fails the test, not just a wrong number.
    for (QWidget* w : ControlChildren(client))
        ids.push_back(ControlId(w));
    EXPECT_EQ(ids, (std::vector<int>{1500, 428, 414, 415, 902, 903, 429, 603, 1310, 1600}));
    EXPECT_EQ(qobject_cast<StatusPanel*>(FindControl(client, 414))->Text(), "Title:");
    EXPECT_EQ(qobject_cast<StatusPanel*>(FindControl(client, 415))->Text(), "Artist:");
    EXPECT_EQ(client->StatusPanelOf()->Text(), "");
    EXPECT_EQ(client->TitleField()->maxLength(), 80);
    EXPECT_EQ(client->ArtistField()->maxLength(), 259);
    EXPECT_EQ(client->GenreList()->isEditable(), false);
    // This floor is what FrameRefusesToShrinkBelowItsMinimum relies on.
    EXPECT_EQ(frame_->minimumSize(), QSize(350, 400));

    // Toolbar items in order, with their texts and hints.
    struct {
        int id;
        const char* text;
        const char* hint;
    } items[] = {{506, "#5000\t", "Rescan tracks"},
                 {507, "#5001\t", "Write track(s)"},
                 {509, "#5002\t", "Search in CDDB base"},
                 {505, "#5003#5103\t", "Settings"},
                 {510, "WAV", "Output type"},
                 {512, "128", "Bitrate"}};
    // Starts below zero so that a first button at x = 0 still counts as further right.
    int lastX = -1;
    for (const auto& item : items) {
        WinButton* b = Button(client, item.id);
        ASSERT_NE(b, nullptr) << item.id;
        EXPECT_EQ(b->Text(), item.text) << item.id;
        EXPECT_EQ(b->property("quillet.hint").toString(), item.hint) << item.id;
        // Hidden buttons take no part in the order check. With no Format key the type is WAV, so
        // the bitrate button (512) is hidden and its x says nothing.
        if (b->isVisibleTo(client)) {
            EXPECT_GT(b->x(), lastX) << item.id;
            lastX = b->x();
        }
    }
    // Menu bar with the text store's texts; Help stands apart at the right.
    QAction* file = FindMenuItem(frame_->menuBar(), 701);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->text(), "&File");
    for (auto [id, text] : {std::pair{505, "&Settings"},
                            {703, "&Exit"},
                            {704, "&Help"},
                            {705, "Help &index"},
                            {700, "&Product information..."}}) {
        QAction* a = FindMenuItem(frame_->menuBar(), id);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->text(), text) << id;
    }
    // Popup menus with the identifiers of their items.
    for (int id : {720, 730, 731, 506, 507, 505, 709}) {
        // Some numbers, such as 505 and 506, are also toolbar items: one command can be reached
        // from several places.
        EXPECT_NE(FindMenuItem(client->Popup(6660), id), nullptr) << id;
    }
    // No plug-in named: the program's own (the build tree's), so MP3 is offered.
    EXPECT_TRUE(FindMenuItem(client->Popup(6661), 707)->isEnabled());
    EXPECT_FALSE(FindMenuItem(client->Popup(6662), 3501)->isEnabled());
    EXPECT_NE(FindMenuItem(client->Popup(6662), 3820), nullptr);
    EXPECT_NE(FindMenuItem(client->Popup(6663), 511), nullptr);
}

// The layout formulas, stated independently of the code, against what each control reports.
struct Expected {
    int id;
    LayoutRect rect;
};
// Works out the expected rectangles from the client size c and the toolbar size t. Here y counts
// upwards from the client's bottom edge, so a larger y is higher on the screen. Each rectangle
// builds on the one before: track list, title label, title field, artist field. A change to the
// first therefore moves all the others.
std::vector<Expected> Formulas(QSize c, QSize t, bool vertical) {
    // For a 640 x 440 client with a 640 x 40 toolbar on top, k is {10, 27, 620, 320}. The 80 taken
    // off the height covers the 27 below the list, the gap of 3 and two rows of 24, with 2 left
    // over. A vertical toolbar takes its width off instead of its height.
    LayoutRect k = vertical
                       ? LayoutRect{t.width() + 10, 27, c.width() - t.width() - 20, c.height() - 80}
                       : LayoutRect{10, 27, c.width() - 20, c.height() - t.height() - 80};
    // With the same sizes l is {8, 350, 90, 24}, which puts the label row just above the track
    // list.
    LayoutRect l{k.x - 2, k.y + k.cy + 3, 90, 24};
    // Entry fields report their 3-pixel margin with them.
    LayoutRect titleSet{l.x + l.cx + 2, l.y + 3, k.cx - l.cx - 121, l.cy - 6};
    // Undoes the inset of titleSet: {100, 353, 409, 18} becomes {97, 350, 415, 24}, as high as the
    // label beside it.
    LayoutRect e{titleSet.x - 3, titleSet.y - 3, titleSet.cx + 6, titleSet.cy + 6};
    // One row above the title: set at y = 377 in the example, reported at 374, which is where the
    // title's rectangle ends.
    LayoutRect artistSet{e.x + 3, e.y + e.cy + 3, e.cx - 6, e.cy - 6};
    // 603 and 1310 carry 100 more in height than the field that shows. For 603 the extra lies
    // below, so its top edge stays level with the artist field's (274 + 124 = 398 = 374 + 24); for
    // 1310 it lies above, so its bottom edge stays level with the title's.
    return {
        {1600, k},
        {429, LayoutRect{c.width() - 12, 0, 12, 12}},
        {428, LayoutRect{k.x - 2, 0, k.cx - 6, 22}},
        {414, l},
        {902, e},
        {415, LayoutRect{l.x, l.y + l.cy, l.cx, l.cy}},
        {903, LayoutRect{artistSet.x - 3, artistSet.y - 3, artistSet.cx + 6, artistSet.cy + 6}},
        {603, LayoutRect{e.x + e.cx, e.y + e.cy - 100, 120, e.cy + 100}},
        {1310, LayoutRect{e.x + e.cx, e.y, 120, e.cy + 100}},
    };
}

void ExpectLayout(MainClient* client, bool vertical) {
    // Both sizes come from the live widgets, so no height of a menu bar or toolbar is assumed.
    QSize c = client->size();
    QSize t = client->GetToolbar()->size();
    for (const Expected& x : Formulas(c, t, vertical)) {
        QWidget* w = FindControl(client, x.id);
        // A fatal assertion leaves only this helper; the calling test carries on with its next
        // step.
        ASSERT_NE(w, nullptr) << x.id;
        LayoutRect got = QueryLayoutPos(w);
        EXPECT_EQ(got.x, x.rect.x) << x.id << (vertical ? " vertical" : " horizontal");
        EXPECT_EQ(got.y, x.rect.y) << x.id;
        EXPECT_EQ(got.cx, x.rect.cx) << x.id;
        EXPECT_EQ(got.cy, x.rect.cy) << x.id;
    }
}

TEST_F(MainWindow, LayoutFollowsTheFormulasForBothToolbarOrientations) {
    MainClient* client = MakeMainWindow(640, 480);
    ASSERT_NE(client, nullptr);
    Toolbar* toolbar = client->GetToolbar();
    EXPECT_EQ(toolbar->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(toolbar->width(), client->width());
    ExpectLayout(client, false);
    // Resizing lays out again.
    frame_->resize(700, 520);
    QApplication::processEvents();
    ExpectLayout(client, false);
    // A toolbar turned to the left edge moves the track list to its right.
    toolbar->SetVertical(true);
    EXPECT_EQ(toolbar->height(), client->height());
    ExpectLayout(client, true);
    EXPECT_GT(client->Tracks()->x(), toolbar->width());
    frame_->resize(640, 480);
    QApplication::processEvents();
    ExpectLayout(client, true);
    // The visible fields: the genre list sits beside the artist field, the year beside the
    // title field, each as high as its field.
    QRect artist = client->ArtistField()->geometry();
    // Widget geometry is the visible part, counted from the top, without the extra 100 that the
    // layout rectangles of the genre list and the year carry.
    QRect title = client->TitleField()->geometry();
    EXPECT_EQ(client->GenreList()->geometry().top(), artist.top());
    EXPECT_EQ(client->GenreList()->height(), title.height());
    EXPECT_EQ(client->YearField()->geometry().bottom(), title.bottom());

    // The sunken frame around the track list: black and dark grey on the left, pale grey and
    // white on the right.
    QImage image = client->grab().toImage();
    // QRect::right() is the last column inside the list, so right() + 1 is the first frame pixel,
    // just as left() - 1 is on the other side. The image is indexed with client coordinates, which
    // match its pixels at a device pixel ratio of 1.
    QRect k = client->Tracks()->geometry();
    int midY = k.center().y();
    EXPECT_EQ(image.pixelColor(k.left() - 1, midY), QColor(0, 0, 0));
    EXPECT_EQ(image.pixelColor(k.left() - 2, midY), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(image.pixelColor(k.right() + 1, midY), QColor(0xCC, 0xCC, 0xCC));
    EXPECT_EQ(image.pixelColor(k.right() + 2, midY), QColor(0xFF, 0xFF, 0xFF));
}

// The bitrate text is checked even where its button is hidden: FLA with 192 keeps "192" on a
// button that does not show. A missing Bitrate key gives 128, and the lower-case "ogg" is accepted
// as well.
TEST_F(MainWindow, ToolbarButtonsComeFromTheProfile) {
    struct Case {
        const char* format;  // nullptr: no key
        const char* bitrate;
        const char* shownType;
        const char* shownRate;
        bool rateVisible;
    } cases[] = {
        {nullptr, nullptr, "WAV", "128", false},
        {"MP3", "192", "MP3", "192", true},
        {"RAW", nullptr, "RAW", "128", false},
        {"MP3", "VBR", "MP3", "VBR", true},
        // The encoders built in show their menu labels and no bit rate: theirs is in the notebook.
        {"FLA", "192", "FLAC", "192", false},
        {"OPU", nullptr, "Opus", "128", false},
        {"ogg", nullptr, "Ogg", "128", false},
    };
    for (const Case& c : cases) {
        // Keys left by the case before would otherwise stand in for those this case leaves out.
        std::remove(kProfileName);
        if (c.format != nullptr)
            WriteText("General", "Format", c.format);
        if (c.bitrate != nullptr)
            WriteText("General", "Bitrate", c.bitrate);
        MainClient* client = MakeMainWindow();
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(Button(client, 510)->Text(), c.shownType) << c.shownType;
        EXPECT_EQ(Button(client, 512)->Text(), c.shownRate) << c.shownType;
        EXPECT_EQ(Button(client, 512)->isVisibleTo(client->GetToolbar()), c.rateVisible)
            << c.shownType;
        // Drops this case's window before the next profile is written; client must not be used
        // after this.
        frame_.reset();
    }
}

TEST_F(MainWindow, OutputTypeAndBitrateCommandsAreStoredByTheOutputChoice) {
    MainClient* client = MakeMainWindow();
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->Command(707));
    EXPECT_EQ(Button(client, 510)->Text(), "MP3");
    EXPECT_TRUE(Button(client, 512)->isVisibleTo(client->GetToolbar()));
    EXPECT_TRUE(client->Command(3692));
    EXPECT_EQ(Button(client, 512)->Text(), "192");
    EXPECT_TRUE(client->Command(3501));
    EXPECT_EQ(Button(client, 512)->Text(), "VBR");
    // Saved while MP3 and VBR are chosen. The switch to RAW comes after the profile has been read
    // back, so it cannot affect the values compared.
    SaveOutputChoice();
    HINI hini = OpenSettings(kProfileName);
    char format[8] = "", rate[8] = "";
    QuerySetting(hini, "General", "Format", format, sizeof format, 1);
    QuerySetting(hini, "General", "Bitrate", rate, sizeof rate, 1);
    CloseSettings(hini);
    EXPECT_STREQ(format, "MP3");
    EXPECT_STREQ(rate, "VBR");
    EXPECT_TRUE(client->Command(706));
    EXPECT_EQ(Button(client, 510)->Text(), "RAW");
    EXPECT_FALSE(Button(client, 512)->isVisibleTo(client->GetToolbar()));
    // A number the window does not know is reported as not handled.
    EXPECT_FALSE(client->Command(4242));
}

// FLAC, Opus and Ogg on the output-type menu: always offered (their encoders are built in), the
// button shows the label, the bit-rate button goes as for WAV, and the choice is stored as the
// grab names it.
TEST_F(MainWindow, EncodedOutputTypesAreOfferedShownAndStoredByTheirKey) {
    MainClient* client = MakeMainWindow();
    ASSERT_NE(client, nullptr);
    QMenu* menu = client->Popup(6661);
    ASSERT_NE(menu, nullptr);
    QStringList labels;
    for (QAction* item : menu->actions())
        labels << item->text();
    EXPECT_EQ(labels, (QStringList{"WAV", "RAW", "MP3", "FLAC", "Opus", "Ogg"}));
    const struct {
        int command;
        const char* label;
        const char* stored;
    } cases[] = {{710, "FLAC", "FLA"}, {711, "Opus", "OPU"}, {712, "Ogg", "OGG"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(FindMenuItem(menu, c.command)->isEnabled()) << c.label;
        EXPECT_TRUE(client->Command(707));  // MP3 first, so the bit rate shows
        // Without this the hidden button checked below could have been hidden all along.
        EXPECT_TRUE(Button(client, 512)->isVisibleTo(client->GetToolbar()));
        EXPECT_TRUE(client->Command(c.command));
        EXPECT_EQ(Button(client, 510)->Text(), c.label);
        EXPECT_FALSE(Button(client, 512)->isVisibleTo(client->GetToolbar())) << c.label;
        SaveOutputChoice();
        HINI hini = OpenSettings(kProfileName);
        char format[8] = "";
        QuerySetting(hini, "General", "Format", format, sizeof format, 1);
        CloseSettings(hini);
        EXPECT_STREQ(format, c.stored);
        EXPECT_EQ(GrabKindOf(format), GrabKindOf(c.stored));
    }
}

TEST_F(MainWindow, Mp3IsOfferedOnlyWithAUsablePluginAndVbrAsTheProfileSays) {
    // A plug-in of the folder's own (helper.so marks each run in helper-ran) looks usable from
    // its symbols; whether it has VBR only running it would tell, so VBR waits for its trust.
    std::filesystem::copy_file(QUILLET_HELPER_PLUGIN, Path("helper.so"));
    // Opening a FIFO for reading normally blocks until a writer comes, so a plug-in check that
    // simply opened this path could hang. The case expects it to be turned down, with MP3 not
    // offered.
    ASSERT_EQ(::mkfifo(Path("fifo.so").c_str(), 0600), 0);
    struct Case {
        const char* plugin;
        int useVbr;  // -1: no key
        bool mp3, vbr;
    } cases[] = {
        {nullptr, -1, true, false},        {"/nonexistent/lame_enc.so", 1, false, false},
        {QUILLET_LAME_ENC, 1, true, true}, {QUILLET_LAME_ENC, 0, true, false},
        {"./helper.so", 1, true, false},   {"./fifo.so", 1, false, false},
    };
    for (const Case& c : cases) {
        std::remove(kProfileName);
        if (c.plugin != nullptr)
            WriteText("MP3", "Plugin", c.plugin);
        if (c.useVbr >= 0)
            WriteInt("MP3", "UseVBR", c.useVbr);
        MainClient* client = MakeMainWindow();
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(FindMenuItem(client->Popup(6661), 707)->isEnabled(), c.mp3) << c.plugin;
        // The bitrate button prepares its menu before showing it.
        client->Command(512);
        // Command(512) opened the menu; it is hidden again so that it does not stay up into the
        // next case. The enabled state set on its items can still be read.
        client->Popup(6662)->hide();
        EXPECT_EQ(FindMenuItem(client->Popup(6662), 3501)->isEnabled(), c.vbr) << c.plugin;
        frame_.reset();
    }
    // Looked at after all the cases, so it covers building the window as well as preparing the
    // bitrate menu.
    EXPECT_FALSE(std::filesystem::exists(Path("helper-ran")));
}

// 128 entries are "None" plus the 127 years 1901 to 2027, so from index 1 on the year is 1900 +
// index.
TEST(YearList, RunsFromNoneThrough1901ToTheCurrentYear) {
    YearList list = MakeYearList(2027);
    ASSERT_EQ(list.count, 128);
    EXPECT_STREQ(list.texts[0], "None");
    EXPECT_STREQ(list.texts[1], "1901");
    EXPECT_STREQ(list.texts[127], "2027");
    FreeYearList(list);
    // FreeYearList also resets the caller's list, leaving no stale count or pointer behind.
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.texts, nullptr);

    TextSpin spin;
    YearList filled = FillYearList(&spin);
    EXPECT_EQ(spin.text(), "None");
    // The spin's value is an index into the list, not a year, so the last entry is count - 1.
    spin.setValue(filled.count - 1);
    EXPECT_EQ(spin.text().toStdString(), filled.texts[filled.count - 1]);
    FreeYearList(filled);
}

TEST(GenreList, IndexIsTheGenreNumberAndSelectionIgnoresCase) {
    QComboBox list;
    FillGenreList(&list);
    ASSERT_EQ(list.count(), kGenreCount);
    EXPECT_EQ(list.currentIndex(), -1);
    for (int i = 0; i < kGenreCount; ++i)
        ASSERT_EQ(list.itemText(i), GenreName(i));
    SelectGenreByName(&list, "rock");
    EXPECT_EQ(list.currentText(), "Rock");
    // "Rock" is selected at this point, so the two lookups that follow show that an unknown or
    // empty name keeps an existing choice instead of clearing it.
    int before = list.currentIndex();
    SelectGenreByName(&list, "no such genre");
    EXPECT_EQ(list.currentIndex(), before);
    SelectGenreByName(&list, "");
    EXPECT_EQ(list.currentIndex(), before);
}

TEST_F(MainWindow, FrameRefusesToShrinkBelowItsMinimum) {
    MainClient* client = MakeMainWindow();
    ASSERT_NE(client, nullptr);
    // Both dimensions are below the minimum, so each has to be brought up separately.
    frame_->resize(200, 200);
    QApplication::processEvents();
    EXPECT_EQ(frame_->size(), QSize(350, 400));
}

// Odd parent sizes make the rounding visible: 201 / 2 gives 100 and 151 / 2 gives 75. As y counts
// from the bottom, the child's top ends up 201 - 75 - 50 = 76 below the parent's top, so centring
// from the top instead would be one pixel off.
TEST_F(MainWindow, CentringUsesTheOuterRectangleAndTruncates) {
    QWidget parent;
    parent.resize(301, 201);
    QWidget child(&parent);
    child.setGeometry(0, 0, 100, 50);
    CenterInParent(&child);
    // x = (301 - 100) / 2 = 100, y from the bottom = (201 - 50) / 2 = 75.
    EXPECT_EQ(QueryLayoutPos(&child), (LayoutRect{100, 75, 100, 50}));

    QWidget window;
    window.resize(200, 100);
    CenterOnDesktop(&window);
    // The desktop is measured at run time, so the expected position holds for whatever screen size
    // the test runs on.
    QRect desktop = DesktopRect(&window);
    EXPECT_EQ(QueryScreenPos(&window),
              (LayoutRect{(desktop.width() - 200) / 2, (desktop.height() - 100) / 2, 200, 100}));
}

}  // namespace
