// The main window: the frame with its menu bar, and the client ("Quillet_Main") with the
// toolbar, the title and artist fields, genre and year, the track list and the status line.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdrom/discwatch.h"
#include "ui/commands.h"
#include "ui/postedevent.h"

class BackgroundLookup;
struct NamesOrigin;
class QComboBox;
class QLineEdit;
class QMenu;
class QTemporaryDir;
class StatusLine;
class StatusPanel;
class TextSpin;
class Toolbar;
class TrackDrop;
class TrackList;
struct ToolbarNotify;
struct WriteOutcome;
struct TrackRecord;
struct DiscNames;
struct PostedNames;

inline constexpr const char* kMainClientClass = "Quillet_Main";
inline constexpr const char* kMainTitle = "Quillet 2.0 (Release candidate #1)";
inline constexpr int kToolbarId = 1500;
inline constexpr int kStatusLineId = 428;
inline constexpr int kTitleLabelId = 414;
inline constexpr int kArtistLabelId = 415;
inline constexpr int kTitleFieldId = 902;
inline constexpr int kArtistFieldId = 903;
inline constexpr int kCornerBoxId = 429;
inline constexpr int kGenreListId = 603;
inline constexpr int kYearFieldId = 1310;
inline constexpr int kMinFrameWidth = 350;
inline constexpr int kMinFrameHeight = 400;
inline constexpr int kTitleLimit = 80;
// How often the drive is asked whether its disc was put in or changed.
inline constexpr int kDiscWatchPeriodMs = 2000;

// How "Open output folder" shows a folder: the desktop's file manager (QDesktopServices); a test
// puts its own in place (nullptr: the desktop's again). True when it was shown.
using FolderOpener = bool (*)(const QString& folder);
void SetFolderOpener(FolderOpener opener);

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
    // WM_CLOSE: empties the list, stores the output choice and ends the message loop. While a
    // progress dialog is open, that dialog is cancelled first and the close waits for it.
    void Close();
    // Writes the selected tracks (entry null) or the one given entry through the progress
    // dialog, modally; nothing with an empty list.
    void WriteTracks(const TrackRecord* entry);
    // The entry under the most recent track popup, while it is still in the list.
    const TrackRecord* PopupTrack() const;
    // Polls the configured drive; a disc put in, taken out or changed (a disc image rewritten
    // on disk) is scanned. Not while a dialog, a menu, a scan or a lookup is running: the next
    // poll after it sees the change.
    void StartDiscWatch(int periodMs = kDiscWatchPeriodMs);
    bool DiscWatchActive() const { return discWatch_.isActive(); }
    // The track being played (1-based), 0 while none plays.
    int PlayingTrack() const { return playingTrack_; }

    // Drag start: the selected tracks are dragged out with their file names.
    void OnDragStart();
    // A new drop for a drag with these names; it replaces the last one.
    std::shared_ptr<TrackDrop> NewDrop(std::vector<std::string> names);
    TrackDrop* Drop() const { return drop_.get(); }
    // A drop's write: every selected track into directory, with the title, artist, genre and
    // year the window shows now, under the progress dialog owned by the client.
    WriteOutcome RenderDrop(const std::string& directory);
    // A fresh folder for a drop rendered in advance of the copy, inside one folder of the
    // program's own under the temporary directory, which goes with the client. Empty (with a
    // status text) when none can be made.
    std::string NewDropFolder();

    // The names of the disc on show beyond the window's fields (each track's own artist, the
    // MusicBrainz ids, the front image; cdrom/discnames.h): from its CD-TEXT after a scan,
    // replaced by a lookup. Never null; a write takes it with the fields.
    std::shared_ptr<const DiscNames> Names() const { return names_; }
    // The lookup that followed the last scan, while it runs or holds its names; else null.
    BackgroundLookup* Background() const { return background_; }
    // A name is being edited (the title or artist field holds unsaved typing, a track is being
    // renamed) or a dialog or a write is open: a background lookup's names wait.
    bool NamesBusy() const;
    // The user changed a name since the last scan.
    bool NamesEditedSinceScan() const { return namesEdited_; }

  signals:
    void CommandDone(int id);

  protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    void OnEnter(const TrackRecord* record);
    void OnContextMenu(TrackRecord* record, QPoint at);
    void PlayPopupTrack();
    void StopPlaying();
    // While a track plays: the status line says so, "Stop playing" (and Escape) is offered, and
    // the end of the play is watched for.
    void BeginPlay(int track);
    void WatchPlay();
    void EndPlay();
    void OnToolbarNotify(int id, std::uint16_t code, ToolbarNotify* record);
    void ShowPopup(int id);
    void ToggleMiniIcons();
    // Shows the folder of the last write in the desktop's file manager.
    void OpenOutputFolder();
    void StoreViewSettings();
    void WatchDisc();
    void ShowDiscSummary(std::uint32_t drive);
    void AddShortcutsOf(QMenu* menu);
    // After a scan: the disc's CD-TEXT, then the background lookup (ui/mainnames.cpp).
    void OnDiscScanned(std::uint32_t drive);
    void ApplyNames(const PostedNames& posted);
    void StartNamesFrom(std::uint32_t source, const NamesOrigin& origin);
    // The write block from the window's fields: title, artist, genre, year, first entry, mode.
    void FillWriteBlock(const TrackRecord* first, bool single);
    PostedEventReceiver receiver_{this};
    QTimer discWatch_;
    QTimer playWatch_;
    int playingTrack_ = 0;
    QString playingText_;       // "Playing track N", as shown
    QString statusBeforePlay_;  // what the status line showed when the play began
    std::uint32_t colourBeforePlay_ = 0;
    DiscWatch watched_;
    std::unique_ptr<StatusLine> status_;
    QMenu* popups_[4] = {nullptr, nullptr, nullptr, nullptr};
    const TrackRecord* popupTrack_ = nullptr;  // window word 0
    QString outputFolder_;             // where the last write put its files; empty before one
    bool closeAfterWrite_ = false;     // a close came while a write was running
    bool closed_ = false;              // the loop's end is asked for
    std::shared_ptr<TrackDrop> drop_;  // the last drag's drop
    std::unique_ptr<QTemporaryDir> dropRoot_;  // the drops rendered in advance
    int dropFolders_ = 0;
    std::shared_ptr<DiscNames> names_;
    BackgroundLookup* background_ = nullptr;  // a child of the client
    bool namesEdited_ = false;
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

// A command whose window lives elsewhere (the CDDB connection dialog behind 509): installed by
// that window's code. Null clears it.
using ClientCommand = std::function<void(MainClient& client)>;
void SetClientCommand(int id, ClientCommand command);

// Window class "Quillet_Main" for the builder.
bool RegisterMainClientClass();

void FillToolbar(Toolbar* toolbar);
// Accessible names of the fields, the track list and the status line, and the Tab order.
void NameControlsForAccessibility(MainClient* client);
