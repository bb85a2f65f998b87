/*
 * Checks the custom controls one by one: the parsing of button texts, the clamping of progress
 * values, the layout and signals of the toolbar, and the texts of the status panel. The toolbar
 * tests share a fixture that registers the control classes, creates a toolbar from a template and
 * fills it with six buttons and two separators. They then turn, narrow or click that toolbar and
 * read back item rectangles and signals. The expected coordinates follow from the spacing values
 * in the fixture's template, so changing those moves nearly every rectangle below.
 */
#include <QApplication>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QWidget>

#include "guitest.h"
#include "ui/controls/progressbar.h"
#include "ui/controls/statuspanel.h"
#include "ui/controls/toolbar.h"
#include "ui/controls/winbutton.h"
#include "ui/template.h"

namespace {

// A leading "#" introduces picture numbers, which end at the tab; what follows is the label.
// "#5003#5103\t" gives picture 5003, active picture 5103 and an empty label. Without a "#", as in
// "WAV", the whole text is the label and both numbers stay 0.
TEST(WinButtonText, NamesPicturesOrIsPlainText) {
    struct Case {
        const char* text;
        int picture, active;
        const char* label;
    } cases[] = {
        {"#5000\t", 5000, 0, ""},
        {"#5003#5103\t", 5003, 5103, ""},
        {"#5001\tWrite", 5001, 0, "Write"},
        {"WAV", 0, 0, "WAV"},
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        WinButtonFace face = ParseWinButtonText(QString::fromUtf8(c.text));
        EXPECT_EQ(face.picture, c.picture) << c.text;
        EXPECT_EQ(face.activePicture, c.active) << c.text;
        EXPECT_EQ(face.label, QString::fromUtf8(c.label)) << c.text;
    }
}

TEST(ProgressBarControl, HoldsThePercentWithinRange) {
    ProgressBar bar;
    // Only the first pair names its type; the list's element type is deduced from it, so the rest
    // can be bare braces. Values outside 0 to 100 go to the nearer end: 250 gives 100.
    for (auto [in, out] : {std::pair{-5, 0}, {0, 0}, {42, 42}, {100, 100}, {250, 100}}) {
        bar.SetPos(in);
        EXPECT_EQ(bar.value(), out) << in;
    }
}

class ToolbarTest : public GuiTest {
  protected:
    void SetUp() override {
        // Has to run before CreateControl, because the base registers the window classes that are
        // found by name.
        GuiTest::SetUp();
        parent_.resize(500, 300);
        ControlTemplate c;
        c.id = 1500;
        c.cls = "WC_TOOLBAR";
        c.style = 0x80808800;
        // In the layouts expected below, 6 is the margin and the gap between items, and 15 is the
        // extra room a separator adds.
        c.controlData = {6, 15, 500};
        toolbar_ = qobject_cast<Toolbar*>(CreateControl(c, &parent_));
        ASSERT_NE(toolbar_, nullptr);
        // The main window's items: three 30-pixel buttons, a separator, one button, a
        // separator, two 60-pixel buttons; group 1 from the first separator's successor on.
        struct {
            int id, group, kind, w, h;
        } items[] = {{506, 0, TBI_BUTTON, 30, 30}, {507, 0, TBI_BUTTON, 30, 30},
                     {509, 0, TBI_BUTTON, 30, 30}, {201, 0, TBI_SEPARATOR, 0, 0},
                     {505, 1, TBI_BUTTON, 30, 30}, {202, 1, TBI_SEPARATOR, 0, 0},
                     {510, 1, TBI_BUTTON, 60, 30}, {512, 1, TBI_BUTTON, 60, 30}};
        for (const auto& i : items) {
            ToolbarWindow w{"WC_WINBUTTON", "X", 0x80000041, {0, 0}};
            ASSERT_TRUE(toolbar_->AddItem(ToolbarItem{-1, i.group, i.kind, i.w, i.h, i.id},
                                          i.kind == TBI_SEPARATOR ? nullptr : &w));
        }
    }
    // For buttons only: ItemWindow gives null for a separator, and the result is dereferenced
    // unchecked.
    QRect ItemRect(int id) { return toolbar_->ItemWindow(id)->geometry(); }

    QWidget parent_;
    Toolbar* toolbar_ = nullptr;
};

TEST_F(ToolbarTest, ItemsAreAppendedInOrderWithSeparatorRoom) {
    toolbar_->Recalc();
    // The height is one row of 30 with a margin of 6 above and below.
    EXPECT_EQ(toolbar_->geometry(), QRect(0, 0, 500, 42));
    EXPECT_EQ(toolbar_->QueryStyle() & TBS_VERTICAL, 0u);
    EXPECT_EQ(ControlId(toolbar_->Items()), kToolbarItemsId);
    EXPECT_EQ(toolbar_->Items()->parentWidget(), toolbar_);
    EXPECT_EQ(ItemRect(506), QRect(6, 6, 30, 30));
    EXPECT_EQ(ItemRect(507), QRect(42, 6, 30, 30));
    EXPECT_EQ(ItemRect(509), QRect(78, 6, 30, 30));
    // Button 509 ends at 78 + 30 = 108; the gap of 6 and the separator's 15 lead to 129. In the
    // same way 159 + 6 + 15 puts 510 at 180.
    EXPECT_EQ(ItemRect(505), QRect(129, 6, 30, 30));
    EXPECT_EQ(ItemRect(510), QRect(180, 6, 60, 30));
    EXPECT_EQ(ItemRect(512), QRect(246, 6, 60, 30));
    EXPECT_EQ(toolbar_->ItemWindow(201), nullptr);  // separators have no window
}

TEST_F(ToolbarTest, VerticalToolbarRunsDownTheLeftEdgeAndNotifies) {
    QSignalSpy spy(toolbar_, &Toolbar::Notify);
    std::uint32_t flags = 0;
    std::uint8_t owner = 0;
    int width = 0, height = 0;
    // The record arrives as a pointer, so its fields are copied out during the call; the spy
    // serves just to count.
    QObject::connect(toolbar_, &Toolbar::Notify, [&](int, std::uint16_t code, ToolbarNotify* r) {
        EXPECT_EQ(code, TBN_MOVED);
        flags = r->flags;
        width = r->right - r->left;
        // Top minus bottom is positive here: the record's vertical axis points up, unlike Qt's.
        height = r->top - r->bottom;
        r->ownerFlags |= 0x40;
        owner = r->ownerFlags;
    });
    // No Recalc follows, so SetVertical itself has to lay the items out again and notify.
    toolbar_->SetVertical(true);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(flags & TBS_VERTICAL, TBS_VERTICAL);
    EXPECT_EQ(owner, 0x40);
    EXPECT_EQ(toolbar_->QueryStyle() & TBS_VERTICAL, TBS_VERTICAL);
    // The widest item sets the column's width, 6 + 60 + 6 = 72, and the parent's height of 300
    // sets its length.
    EXPECT_EQ(toolbar_->geometry(), QRect(0, 0, 72, 300));
    EXPECT_EQ(width, 72);
    EXPECT_EQ(height, 300);
    EXPECT_EQ(ItemRect(506), QRect(6, 6, 30, 30));
    EXPECT_EQ(ItemRect(505), QRect(6, 129, 30, 30));
    EXPECT_EQ(ItemRect(510), QRect(6, 180, 60, 30));
    EXPECT_EQ(ItemRect(512), QRect(6, 216, 60, 30));  // items advance by their height
}

TEST_F(ToolbarTest, DraggingTheBackgroundToAnEdgeTurnsTheToolbar) {
    toolbar_->Recalc();
    QSignalSpy spy(toolbar_, &Toolbar::Notify);
    // Released nearer the left edge than the top: a column.
    QTest::mousePress(toolbar_->Items(), Qt::LeftButton, {}, QPoint(400, 20));
    QTest::mouseRelease(toolbar_->Items(), Qt::LeftButton, {}, QPoint(5, 200));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(toolbar_->QueryStyle() & TBS_VERTICAL, TBS_VERTICAL);
    // Released nearer the top: a row again.
    QTest::mousePress(toolbar_->Items(), Qt::LeftButton, {}, QPoint(30, 280));
    QTest::mouseRelease(toolbar_->Items(), Qt::LeftButton, {}, QPoint(300, 4));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(toolbar_->QueryStyle() & TBS_VERTICAL, 0u);
    // A release that keeps the orientation sends nothing.
    QTest::mousePress(toolbar_->Items(), Qt::LeftButton, {}, QPoint(400, 20));
    QTest::mouseRelease(toolbar_->Items(), Qt::LeftButton, {}, QPoint(450, 10));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(ToolbarTest, HiddenItemsTakeNoRoomAndGroupOneWrapsWhenNarrow) {
    toolbar_->ItemWindow(512)->setVisible(false);
    parent_.resize(200, 300);
    // One row would need 180 + 60 + 6 = 246 pixels and the parent now has 200, so group 1 starts
    // again at the left margin, at y = 6 + 30 + 6 = 42.
    toolbar_->Recalc();
    // Group 0 on the first row, group 1 on the second.
    EXPECT_EQ(ItemRect(509), QRect(78, 6, 30, 30));
    EXPECT_EQ(ItemRect(505).topLeft(), QPoint(6, 42));
    // The separator inside group 1 still takes its room after wrapping: 6 + 30 + 6 + 15 = 57.
    EXPECT_EQ(ItemRect(510).topLeft(), QPoint(57, 42));
    EXPECT_EQ(toolbar_->height(), 78);
}

TEST_F(ToolbarTest, PressingAnItemSendsItsCommandAndHintsAreKept) {
    ASSERT_TRUE(toolbar_->SetHint(507, "Write track(s)"));
    EXPECT_FALSE(toolbar_->SetHint(999, "none"));
    EXPECT_EQ(toolbar_->ItemWindow(507)->property("quillet.hint").toString(), "Write track(s)");
    QSignalSpy spy(toolbar_, &Toolbar::Command);
    qobject_cast<WinButton*>(toolbar_->ItemWindow(507))->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 507);
}

TEST_F(GuiTest, StatusPanelTakesPostedTextsAndReleasesUnhandledOnes) {
    auto* panel = new StatusPanel(0x8000000f, "");
    auto text = [](const char* text) { return std::make_unique<std::string>(text); };
    ASSERT_TRUE(PostOwned(panel->Handle(), WM_SETWINDOWPARAMS, text("posted")));
    // Delivers the queued text at once, without running an event loop.
    QApplication::sendPostedEvents(panel);
    EXPECT_EQ(panel->Text(), "posted");
    // A text still queued when the panel goes is released with the event (the leak checker
    // of the sanitizer build sees it otherwise); later posts find no window.
    Hwnd hwnd = panel->Handle();
    PostOwned(hwnd, WM_SETWINDOWPARAMS, text("late"));
    delete panel;
    EXPECT_FALSE(PostOwned(hwnd, WM_SETWINDOWPARAMS, text("gone")));
}

TEST_F(GuiTest, StatusPanelShowsACutTextWholeInItsToolTip) {
    StatusPanel panel(0x8000000f, "");
    panel.resize(200, 20);
    panel.show();
    // Sends the help event directly instead of waiting for a real hover, and returns an empty
    // string when no tip is visible.
    auto hover = [&panel] {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), panel.mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(&panel, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    panel.SetText("short");
    EXPECT_TRUE(panel.TextFits());
    EXPECT_EQ(hover(), QString());
    const QString reason =
        "Error CDU001: No CD disk in drive (/home/user/images/a long name.cue: "
        "image /home/user/images/a long name.bin is shorter than its cue sheet)";
    panel.SetText(reason);
    EXPECT_FALSE(panel.TextFits());
    EXPECT_EQ(hover(), reason);
    // The tool tip belongs to the whole application, so it is dismissed before the next test.
    QToolTip::hideText();
}

TEST_F(GuiTest, CustomClassesExistOnlyAfterRegistration) {
    for (const char* cls : {"WC_TOOLBAR", "WC_STATUS", "WC_WINBUTTON", "WC_PROGRESSBAR"}) {
        EXPECT_TRUE(IsWindowClassRegistered(cls)) << cls;
    }
    ControlTemplate unknown;
    unknown.cls = "WC_NOSUCHCLASS";
    QWidget parent;
    // An unregistered class yields null, not a substitute widget.
    EXPECT_EQ(CreateControl(unknown, &parent), nullptr);
}

}  // namespace
