/*
 * Builds the tabbed settings dialog from its template, creates its pages and stores their values
 * together. OK runs in three passes over the pages: all validate, all add their keys to one batch,
 * and after the batch is stored each is told so. A failure in the first two stages leaves the
 * dialog open. Resizing works from positions captured once during construction, and the OK and
 * Cancel buttons are then centred under the tabs. A construction that stops early leaves the
 * dialog marked as not built, and it is then not run.
 */
#include "ui/settings/notebook.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <string>

#include "services/prompt.h"
#include "settings/profile.h"
#include "settings/windowpos.h"
#include "ui/controls/winbutton.h"
#include "ui/programtext.h"
#include "ui/settings/accuratepage.h"
#include "ui/settings/advancedpage.h"
#include "ui/settings/cddbpage.h"
#include "ui/settings/encoderspage.h"
#include "ui/settings/filespage.h"
#include "ui/settings/generalpage.h"
#include "ui/settings/id3page.h"
#include "ui/settings/mp3page.h"
#include "ui/template.h"
#include "ui/windowgeometry.h"
#include "ui/windowplacement.h"

namespace {

constexpr int kOkButton = 1;
constexpr int kCancelButton = 2;
// Cancel is not listed, since PlaceButtons sets it from OK's rectangle. The same method also
// replaces the horizontal position that OK gets from this table.
constexpr LayoutEntry kLayout[] = {{kNotebookControl, kGrowWidth | kGrowHeight},
                                   {kOkButton, kMoveRight}};
constexpr int kLayoutCount = static_cast<int>(std::size(kLayout));

// The pages in their order (their tab texts are the template's).
struct PageKind {
    SettingsPage* (*make)(QWidget* parent);
};
template <typename P>
SettingsPage* Make(QWidget* parent) {
    return new P(parent);
}
// The order must match the tabs of the template, because the constructor pairs page and tab text
// by index.
constexpr PageKind kPages[kPageCount] = {
    {Make<GeneralPage>},  {Make<AdvancedPage>}, {Make<FilesPage>}, {Make<Mp3Page>},
    {Make<EncodersPage>}, {Make<CddbPage>},     {Make<Id3Page>},   {Make<AccuratePage>},
};

}  // namespace

// New rectangles are computed from the captured ones and not from the current ones, so repeated
// resizes do not add up. If the dialog was captured at 400 by 300 and is now 460 by 340, dx is 60
// and dy is 40: a control of 380 by 250 with both grow flags becomes 440 by 290, and one at x 10
// with kMoveRight goes to x 70.
bool AdjustControls(QWidget* dialog, const LayoutEntry* table, int count, const LayoutRect* newPos,
                    LayoutState& state) {
    if (newPos == nullptr) {
        if (state.captured)
            return false;
        state.dialog = QueryScreenPos(dialog);
        // One rectangle per table entry, including entries whose control does not exist, keeps the
        // indices of the table and the captured positions equal.
        state.controls.assign(static_cast<std::size_t>(count), LayoutRect{});
        for (int i = 0; i < count; ++i) {
            if (QWidget* control = FindControl(dialog, table[i].id))
                state.controls[static_cast<std::size_t>(i)] = QueryLayoutPos(control);
        }
        state.captured = true;
        return false;
    }
    if (!state.captured)
        return false;
    int dx = newPos->cx - state.dialog.cx;
    int dy = newPos->cy - state.dialog.cy;
    bool placed = false;
    for (int i = 0; i < count; ++i) {
        QWidget* control = FindControl(dialog, table[i].id);
        if (control == nullptr)
            continue;
        LayoutRect r = state.controls[static_cast<std::size_t>(i)];
        std::uint32_t flags = table[i].flags;
        if ((flags & kMoveRight) != 0)
            r.x += dx;
        if ((flags & kGrowWidth) != 0)
            r.cx += dx;
        // Positions count from the bottom edge, so a larger y is higher up. A control without this
        // flag keeps its distance from the bottom.
        if ((flags & kMoveUp) != 0)
            r.y += dy;
        if ((flags & kGrowHeight) != 0)
            r.cy += dy;
        if ((flags & (kMoveRight | kMoveUp | kGrowWidth | kGrowHeight)) != 0) {
            SetLayoutPos(control, r);
            placed = true;
        }
    }
    return placed;
}

SettingsNotebook::SettingsNotebook(QWidget* owner) : QDialog(owner) {
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    SetControlId(this, kNotebookDialogId);
    DialogTemplate t;
    // The tab count is checked here because the page loop below indexes t.tabs up to kPageCount.
    if (!LoadDialogTemplate(QString::number(kNotebookDialogId), t) || t.tabs.size() != kPageCount ||
        !BuildControls(this, t))
        return;
    setWindowTitle(t.title);
    setMinimumSize(size());
    // 2. The positions everything grows from.
    AdjustControls(this, kLayout, kLayoutCount, nullptr, layout_);
    QTabWidget* tabs = Tabs();
    if (tabs == nullptr)
        return;
    // 3. Every page exists from the start, so OK stores the keys of pages never shown.
    for (int i = 0; i < kPageCount; ++i) {
        SettingsPage* page = kPages[i].make(this);
        // One page that cannot be built gives up the whole notebook: built_ stays false and
        // RunSettingsNotebook returns 0.
        if (!page->Built()) {
            delete page;
            return;
        }
        // A single ampersand in a tab text would mark a shortcut key. "Files & Dirs" is passed as
        // "Files && Dirs" and shows one ampersand.
        tabs->addTab(page, QString(t.tabs[i]).replace('&', QStringLiteral("&&")));
        pages_[static_cast<std::size_t>(i)] = page;
    }
    // The tabs side by side: the dialog is made wide enough for them in the desktop's font.
    int tabsWidth = tabs->tabBar()->sizeHint().width() +
                    2 * tabs->style()->pixelMetric(QStyle::PM_TabBarBaseOverlap);
    // If the tabs need 500 pixels and the control has 460, the dialog grows by 40 and may not be
    // made narrower again. FollowSize is called directly because Qt holds back the resize event of
    // a window that is not yet shown.
    if (tabsWidth > tabs->width()) {
        resize(width() + tabsWidth - tabs->width(), height());
        setMinimumSize(size());
        FollowSize();
    }
    // Enter in a field does not press a page's Test, Browse or Find.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    for (int id : {kOkButton, kCancelButton}) {
        if (auto* button = qobject_cast<WinButton*>(FindControl(this, id))) {
            connect(button, &WinButton::Command, this, [this](int command) {
                if (command == kOkButton) {
                    Ok();
                } else {
                    reject();
                }
            });
        }
    }
    // 4. Where it was last, else centred on the screen.
    QtWindowGeometry geometry(this);
    if (!RestoreWindowPos(geometry, kProfileName, kSettingsPosApp, 0))
        CenterOnDesktop(this);
    built_ = true;
}

QTabWidget* SettingsNotebook::Tabs() const {
    return qobject_cast<QTabWidget*>(FindControl(this, kNotebookControl));
}

SettingsPage* SettingsNotebook::Page(int order) const {
    return order >= 0 && order < kPageCount ? pages_[static_cast<std::size_t>(order)] : nullptr;
}

void SettingsNotebook::Ok() {
    // Every page checks its own fields first, so a refusal stops the OK before anything is
    // written.
    for (SettingsPage* page : pages_) {
        // The page itself shows the message and brings its tab to the front, so nothing more is
        // said here.
        if (page != nullptr && !page->Validate())
            return;
    }
    SettingsBatch batch;
    for (SettingsPage* page : pages_) {
        if (page != nullptr)
            page->Send(UM_SAVE_PAGE, batch);
    }
    // All pages' keys in one replacement of the profile: stored together or not at all.
    std::string path;
    if (int error = StoreSettings(kProfileName, batch, path); error != 0) {
        // Closing now would look as if the settings were kept.
        MessageBoxRequest box;
        box.owner = Handle();
        box.caption = ProgramMessage(kMsgSettingsCaption);
        box.text = FormatProgramMessage(kMsgSettingsNotSaved, path.c_str(),
                                        SettingsFailureReason(path, error).c_str());
        box.style = MB_OK | MB_ERROR | MB_MOVEABLE;
        PromptMessageBox(box);
        return;
    }
    // Reached only after a successful store, and before the dialog closes, so a page can still
    // correct its fields and show a message over the open notebook.
    for (SettingsPage* page : pages_) {
        if (page != nullptr)
            page->Stored();
    }
    accept();
}

void SettingsNotebook::done(int result) {
    // After OK and Cancel alike.
    if (!positionSaved_) {
        QtWindowGeometry geometry(this);
        SaveWindowPos(geometry, kProfileName, kSettingsPosApp);
        positionSaved_ = true;
    }
    QDialog::done(result);
}

void SettingsNotebook::keyPressEvent(QKeyEvent* e) {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Enter on the numeric keypad carries the keypad modifier. It is masked out so that this key
    // works like Return, while Ctrl+Enter and the like go to the base class.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (!enter || mods != Qt::NoModifier) {
        QDialog::keyPressEvent(e);
        return;
    }
    // The fields pass Enter on; a push button with the focus (Browse, Test, Find, OK, Cancel) is
    // what the user means. Check boxes and option buttons are not pressed by Enter.
    QWidget* focus = QApplication::focusWidget();
    auto* button = qobject_cast<QAbstractButton*>(focus);
    // Without a focused widget the casts give null and Enter means OK. A disabled button, or one
    // outside this dialog, is not clicked either.
    if (button != nullptr &&
        (qobject_cast<QPushButton*>(focus) || qobject_cast<QToolButton*>(focus)) &&
        isAncestorOf(button) && button->isEnabled()) {
        button->click();
        return;
    }
    Ok();
}

void SettingsNotebook::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    // A resize during construction can arrive before the positions are captured, and there is
    // nothing yet to measure it against.
    if (!layout_.captured)
        return;
    FollowSize();
}

void SettingsNotebook::FollowSize() {
    LayoutRect now = QueryScreenPos(this);
    // The tab control must have its new width before PlaceButtons reads it.
    AdjustControls(this, kLayout, kLayoutCount, &now, layout_);
    PlaceButtons();
}

void SettingsNotebook::PlaceButtons() {
    QWidget* tabs = FindControl(this, kNotebookControl);
    QWidget* ok = FindControl(this, kOkButton);
    QWidget* cancel = FindControl(this, kCancelButton);
    if (tabs == nullptr || ok == nullptr || cancel == nullptr)
        return;
    int notebookWidth = QueryLayoutPos(tabs).cx;
    LayoutRect r = QueryLayoutPos(ok);
    // With tabs 400 wide and an OK button 80 wide, centre is 160. OK goes to x 118 and Cancel to x
    // 202, which leaves 4 pixels between them and puts the pair around 200, the middle of the
    // tabs. Cancel takes over OK's size and height above the bottom as well.
    int centre = (notebookWidth - r.cx) / 2;
    r.x = centre - r.cx / 2 - 2;
    SetLayoutPos(ok, r);
    r.x = centre + r.cx / 2 + 2;
    SetLayoutPos(cancel, r);
    ok->show();
    cancel->show();
}

int RunSettingsNotebook(QWidget* owner) {
    SettingsNotebook notebook(owner);
    if (!notebook.Built())
        return 0;
    return notebook.exec() == QDialog::Accepted ? 1 : 0;
}
