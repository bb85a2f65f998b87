// The main window: the frame with its menu bar, and the client ("Quillet_Main") with the
// toolbar, the title and artist fields, genre and year, the track list and the status line.
#pragma once

#include <QMainWindow>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/postedevent.h"

class QComboBox;
class QLineEdit;
class QMenu;
class StatusLine;
class StatusPanel;
class TextSpin;
class Toolbar;
class TrackList;
struct ToolbarNotify;

inline constexpr const char* kMainClientClass = "Quillet_Main";
inline constexpr const char* kMainTitle = "Quillet 2.0 (Release candidate #1)";
inline constexpr int kMainMenu = 101;
inline constexpr int kToolbarId = 1500;
inline constexpr int kStatusLineId = 428;
inline constexpr int kTitleLabelId = 414;
inline constexpr int kArtistLabelId = 415;
inline constexpr int kTitleFieldId = 902;
inline constexpr int kArtistFieldId = 903;
inline constexpr int kCornerBoxId = 429;
inline constexpr int kGenreListId = 603;
inline constexpr int kYearFieldId = 1310;
inline constexpr int kOutputTypeButton = 510;
inline constexpr int kBitrateButton = 512;
inline constexpr int kMinFrameWidth = 350;
inline constexpr int kMinFrameHeight = 400;
inline constexpr int kTitleLimit = 80;

class MainClient : public QWidget {
    Q_OBJECT
  public:
    explicit MainClient(QWidget* parent = nullptr);
    ~MainClient() override;

    // Creates the controls, fonts and colours, fills the toolbar and lays out. False when a
    // control could not be created.
    bool BuildControls();
    Hwnd Handle() const { return receiver_.Handle(); }

    Toolbar* GetToolbar() const;
    StatusPanel* StatusPanelOf() const;
    TrackList* Tracks() const;
    QLineEdit* TitleField() const;
    QLineEdit* ArtistField() const;
    QComboBox* GenreList() const;
    TextSpin* YearField() const;
    StatusLine* Status() const { return status_.get(); }
    QMenu* Popup(int id) const;

    // WM_COMMAND: true when the id is one of the client's commands.
    bool Command(int id);
    // WM_CLOSE: empties the list, stores the output choice and ends the message loop.
    void Close();

  signals:
    void CommandDone(int id);

  protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    void OnToolbarNotify(int id, std::uint16_t code, ToolbarNotify* record);
    void ShowPopup(int id);
    void ToggleMiniIcons();
    void UpdateMp3Item();
    void PrepareBitrateMenu();
    void StoreViewSettings();
    PostedEventReceiver receiver_{this};
    std::unique_ptr<StatusLine> status_;
    QMenu* popups_[4] = {nullptr, nullptr, nullptr, nullptr};
};

class MainFrame : public QMainWindow {
    Q_OBJECT
  public:
    MainFrame();
    MainClient* Client() const { return client_; }
    bool BuildMenuBar();

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    MainClient* client_;
};

// A command the client does not handle itself yet (the settings notebook, writing, CDDB):
// installed by the program's other windows. Null clears it.
using ClientCommand = std::function<void(MainClient& client)>;
void SetClientCommand(int id, ClientCommand command);

// Window class "Quillet_Main" for the builder.
bool RegisterMainClientClass();

// Process-wide handles for other windows (null while no main window exists).
Toolbar* MainToolbar();
StatusPanel* MainStatusLine();

void FillToolbar(Toolbar* toolbar);
void LayoutMainWindow(QWidget* client, bool vertical, int toolbarWidth, int toolbarHeight);
void SetOutputType(QWidget* client, int command);
void SetBitrateText(const char* text);
void SaveOutputChoice();
void CenterOnDesktop(QWidget* window);
void CenterInParent(QWidget* window);
