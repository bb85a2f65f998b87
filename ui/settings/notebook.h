// The settings notebook (dialog 202): seven pages behind tabs, all created when it opens and all
// saved together on OK; Cancel saves nothing. Its position is kept under SettingsPos.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <vector>

#include "ui/layoutgeometry.h"
#include "ui/postedevent.h"

class QTabWidget;
class SettingsPage;

inline constexpr const char* kSettingsPosApp = "SettingsPos";
inline constexpr int kNotebookDialogId = 202;
inline constexpr int kNotebookControl = 1000;
inline constexpr int kPageCount = 8;

// How a control follows a change of its dialog's size.
inline constexpr std::uint32_t kMoveRight = 1;   // by the width change
inline constexpr std::uint32_t kMoveUp = 2;      // by the height change
inline constexpr std::uint32_t kGrowWidth = 4;   // by the width change
inline constexpr std::uint32_t kGrowHeight = 8;  // by the height change

struct LayoutEntry {
    int id;
    std::uint32_t flags;
};

// Positions taken when the dialog was created: the dialog's own and each listed control's
// (pixels, counted from the bottom-left corner).
struct LayoutState {
    bool captured = false;
    LayoutRect dialog;
    std::vector<LayoutRect> controls;
};

// Without newPos: captures the dialog's and the listed controls' positions unless captured
// already; returns false. With newPos (the dialog's new position and size): places each listed
// control by the difference between the new and the captured size, as its flags say; returns
// whether any control was placed. A control that does not exist is skipped.
bool AdjustControls(QWidget* dialog, const LayoutEntry* table, int count, const LayoutRect* newPos,
                    LayoutState& state);

class SettingsNotebook : public QDialog {
    Q_OBJECT
  public:
    explicit SettingsNotebook(QWidget* owner);
    bool Built() const { return built_; }
    QTabWidget* Tabs() const;
    // The pages in their tab order.
    SettingsPage* Page(int order) const;
    Hwnd Handle() const { return receiver_.Handle(); }

    // OK: every page checks its fields, then all pages' keys are stored in one replacement of
    // the profile; the dialog closes only when they were. A failure names the file and the
    // reason, leaves the file as it was and keeps the dialog open.
    void Ok();
    void done(int result) override;

  protected:
    void resizeEvent(QResizeEvent* e) override;
    // Enter presses the focused button, else OK, as in the desktop's other dialogs.
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void FollowSize();
    void PlaceButtons();

    bool built_ = false;
    bool positionSaved_ = false;
    std::array<SettingsPage*, kPageCount> pages_{};
    LayoutState layout_;
    PostedEventReceiver receiver_{this};
};

// Opens the notebook modally over owner; 1 when it was closed with OK, else 0.
int RunSettingsNotebook(QWidget* owner);
