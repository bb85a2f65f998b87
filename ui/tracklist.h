// The track list (container 1600): one entry per track of the disc, in disc order, shown as an
// icon view or a details view with five columns, with or without mini icons. Both views share
// one model and one selection, so switching keeps the selection and the names.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "cdrom/cdutils.h"
#include "ui/commands.h"

class QListView;
class QMenu;
class QStackedLayout;
class QStandardItemModel;
class QTreeView;
class QAbstractItemView;

// Window attributes of the views.
inline constexpr std::uint32_t CV_ICON = 0x0004;
inline constexpr std::uint32_t CV_DETAIL = 0x0008;
inline constexpr std::uint32_t CV_MINI = 0x0020;
inline constexpr std::uint32_t CA_DETAILSVIEWTITLES = 0x8000;
inline constexpr std::uint32_t CA_ORDEREDTARGETEMPH = 0x10000;
inline constexpr std::uint32_t kIconViewAttributes = 0x10005;
inline constexpr std::uint32_t kDetailViewAttributes = 0x18008;
// Window style bit of the container: mini icons.
inline constexpr std::uint32_t CCS_MINIICONS = 0x0800;
inline constexpr int kMaxTrackNameEdit = 127;
inline constexpr int kAudioIcon = 800;
inline constexpr int kDataIcon = 805;
inline constexpr int kTrackListId = 1600;

struct TrackRecord {
    QString timeText;  // "%02d:%02d:%02d"
    std::uint32_t startSector = 0;
    std::uint32_t sectorCount = 0;
    std::uint32_t seconds = 0;
    QString name;  // what the views, writing and dragging show and use
    int icon = kAudioIcon;
    bool sourceEmphasis = false;
};

class TrackList : public QWidget {
    Q_OBJECT
  public:
    explicit TrackList(std::uint32_t style, QWidget* parent = nullptr);
    ~TrackList() override;

    // The popup whose ticks say the view (Detail View, Icon View, Mini Icons).
    void SetViewMenu(QMenu* menu) { viewMenu_ = menu; }
    QMenu* ViewMenu() const { return viewMenu_; }

    std::uint32_t Attributes() const { return attributes_; }
    void SetAttributes(std::uint32_t attributes);
    std::uint32_t Style() const { return style_; }
    void SetStyleBits(std::uint32_t bits, bool on);

    // Entries, in disc order.
    int Count() const { return static_cast<int>(records_.size()); }
    TrackRecord* At(int index) const;
    int IndexOf(const TrackRecord* record) const;
    void Append(std::unique_ptr<TrackRecord> record);
    void RemoveAll();
    // Makes every view show the record's name again (after the name changed).
    void RefreshRecord(const TrackRecord* record);
    void SetColumns(bool present);
    bool HasColumns() const;
    // Widens the details view's columns to their contents: at once while the details view
    // shows, else when it is next switched to.
    void FitColumns();

    bool IsSelected(int index) const;
    void SetSelected(int index, bool selected);
    void SelectAll();
    void SetSourceEmphasis(TrackRecord* record, bool on);

    QAbstractItemView* CurrentView() const;
    QListView* IconView() const { return iconView_; }
    QTreeView* DetailView() const { return detailView_; }
    QStandardItemModel* Model() const { return model_; }
    // Opens the in-place editor on an entry's name in the current view.
    void EditName(int index);
    // Ends an in-place rename: the typed name is kept and the editor closed.
    void EndRename();
    // While held (a write runs), no in-place rename starts.
    void HoldRenames(bool held) { renamesHeld_ = held; }
    bool RenamesHeld() const { return renamesHeld_; }

  signals:
    // The user ended an in-place edit: the client stores the name (at most 127 characters).
    void NameEdited(int index, const QString& text);
    // Context menu over an entry (null: the background), at a global position.
    void ContextMenu(TrackRecord* record, QPoint globalPos);
    // Enter or a double click on an entry (null: the background).
    void Enter(TrackRecord* record);
    // The user began to drag the selected entries.
    void DragStart();
    // Something dragged over the list could not be read (drops are refused either way).
    void DragItemUnreadable();
    // Every entry is gone (before a new scan's tracks come): pointers to them are stale.
    void Emptied();

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    friend class TrackNameDelegate;
    void ApplyView();
    void FollowIconColumn();
    int RowAt(QAbstractItemView* view, QPoint pos) const;
    std::uint32_t style_;
    std::uint32_t attributes_ = 0;
    std::vector<std::unique_ptr<TrackRecord>> records_;
    QStandardItemModel* model_;
    QListView* iconView_;
    QTreeView* detailView_;
    QStackedLayout* stack_;
    QMenu* viewMenu_ = nullptr;
    bool renamesHeld_ = false;
    bool columnsToFit_ = false;  // a fit waits for the details view
};

void SetUpTrackList(TrackList* list);
void SetTrackListView(TrackList* list, int command);
// Appends an entry for every TrackInfo of the block (the caller keeps the block).
void FillTrackList(TrackList* list, const TrackListBlock* block);
void ClearTrackList(TrackList* list);
void RemoveTrackListColumns(TrackList* list);
void SelectAllTracks(TrackList* list);
int CountSelectedTracks(const TrackList* list);
TrackRecord* TrackAt(const TrackList* list, int index);
int IndexOfTrack(const TrackList* list, const TrackRecord* record);
bool IsTrackSelected(const TrackList* list, const TrackRecord* record);
// Through the client's track list; the caller keeps its text. Out-of-range: nothing.
void SetTrackName(QWidget* client, int index, const char* text);
void ClearSourceEmphasis(TrackList* list);
// The default name of track number (1-based) and its time text.
QString DefaultTrackName(int number, bool data);
QString TrackTimeText(std::uint32_t seconds);
