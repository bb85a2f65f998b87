#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTemporaryDir>

#include "cddb/lookup.h"
#include "cdrom/cdutils.h"
#include "cdrom/discnames.h"
#include "grab/runsettings.h"
#include "resources/texts.h"
#include "services/prompt.h"
#include "services/status.h"
#include "services/textstore.h"
#include "settings/keys.h"
#include "settings/outputplan.h"
#include "settings/patterns.h"
#include "settings/profile.h"
#include "ui/cddbdialog.h"
#include "ui/controls/statuspanel.h"
#include "ui/controls/toolbar.h"
#include "ui/discfields.h"
#include "ui/folderopener.h"
#include "ui/helpwindow.h"
#include "ui/layoutgeometry.h"
#include "ui/mainlayout.h"
#include "ui/messageboxes.h"
#include "ui/namessource.h"
#include "ui/outputtype.h"
#include "ui/pictures.h"
#include "ui/productinfo.h"
#include "ui/programtext.h"
#include "ui/progressdialog.h"
#include "ui/scanwait.h"
#include "ui/settings/notebook.h"
#include "ui/statusline.h"
#include "ui/template.h"
#include "ui/textspin.h"
#include "ui/trackdrag.h"
#include "ui/tracklist.h"
#include "ui/xdirectsave.h"

namespace {

constexpr int kPopupIds[4] = {kTrackPopupMenu, kOutputTypeMenu, kBitrateMenu, kTrackEntryMenu};
constexpr std::int32_t kMiniIconsTicked = 8192;
constexpr int kDiscTextLimit = 259;
constexpr int kYearTextLimit = 23;
constexpr std::int32_t kDragItemUnreadable = 2043;  // "Error querying drag item."
// How often a playing track is looked at: its end takes the status text and Stop away.
constexpr int kPlayWatchPeriodMs = 250;

StatusPanel* g_statusLine = nullptr;

// A function-local static exists from its first use, so a handler can be registered before main
// has started. Command consults the map for kCmdCddbSearch.
QMap<int, ClientCommand>& ClientCommands() {
    static QMap<int, ClientCommand> commands;
    return commands;
}

QWidget* MakeMainClient(const ControlTemplate&, QWidget* parent) {
    return new MainClient(parent);
}

// The title or artist field's text (at most 259 characters), "Unknown" when it is empty.
std::string DiscFieldText(const QLineEdit* field) {
    QString text = field != nullptr ? field->text().left(kDiscTextLimit) : QString();
    return text.isEmpty() ? std::string("Unknown") : text.toStdString();
}

// A write in progress: the in-place rename ends as it starts (the name typed so far is kept),
// and none starts until it has ended, so no track is left in rename mode by a write.
class RenameHold {
  public:
    explicit RenameHold(TrackList* list) : list_(list), was_(list->RenamesHeld()) {
        list_->EndRename();
        list_->HoldRenames(true);
    }
    ~RenameHold() { list_->HoldRenames(was_); }
    RenameHold(const RenameHold&) = delete;
    RenameHold& operator=(const RenameHold&) = delete;

  private:
    TrackList* list_;
    bool was_;
};

}  // namespace

// Setting an id again replaces its handler, and an empty function removes it, which brings the
// built-in behaviour back.
void SetClientCommand(int id, ClientCommand command) {
    if (command) {
        ClientCommands().insert(id, std::move(command));
    } else {
        ClientCommands().remove(id);
    }
}

// Must run before a MainFrame is constructed, because the frame creates its client by this class
// name.
bool RegisterMainClientClass() {
    return RegisterWindowClass(kMainClientClass, MakeMainClient);
}

// ---- client -------------------------------------------------------------------------------

MainClient::MainClient(QWidget* parent) : QWidget(parent), names_(std::make_shared<DiscNames>()) {
    SetControlId(this, kMainMenu);
    // Popup menus live as long as the client.
    for (int i = 0; i < 4; ++i) {
        MenuTemplate menu;
        popups_[i] = new QMenu(this);
        SetControlId(popups_[i]->menuAction(), kPopupIds[i]);
        if (LoadMenuTemplate(kPopupIds[i], menu))
            BuildMenu(popups_[i], menu.items);
        connect(popups_[i], &QMenu::triggered, this,
                [this](QAction* action) { Command(ControlId(action)); });
        // The end of any menu takes the context menu's emphasis away.
        connect(popups_[i], &QMenu::aboutToHide, this, [this] {
            if (TrackList* list = Tracks())
                ClearSourceEmphasis(list);
        });
        AddShortcutsOf(popups_[i]);
    }
    UpdateMp3Item(Popup(kOutputTypeMenu));
    connect(&discWatch_, &QTimer::timeout, this, &MainClient::WatchDisc);
    playWatch_.setInterval(kPlayWatchPeriodMs);
    connect(&playWatch_, &QTimer::timeout, this, &MainClient::WatchPlay);
}

void MainClient::AddShortcutsOf(QMenu* menu) {
    // A popup's items are reachable by their keys anywhere in the window, not only while the
    // popup is open; the popup shows the keys beside the items.
    for (QAction* action : menu->actions()) {
        if (action->menu() != nullptr) {
            AddShortcutsOf(action->menu());
        } else if (!action->shortcuts().isEmpty()) {
            action->setShortcutContext(Qt::WindowShortcut);
            addAction(action);
        }
    }
}

void MainClient::StartDiscWatch(int periodMs) {
    // The first look only remembers the disc on show, so a change from this moment on is seen
    // by the first poll.
    watched_ = DiscWatch{};
    // The result is ignored here, unlike in WatchDisc, so starting the watch does not itself cause
    // a scan.
    PollDisc(&watched_, ScanDrive());
    discWatch_.start(periodMs);
}

void MainClient::WatchDisc() {
    // Whatever is open holds the disc or the user's attention: the next poll sees the change.
    if (ScanRunning() || CddbLookupRunning() || QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr || ProgressDialog::Active() != nullptr) {
        // Leaves before PollDisc, so watched_ still holds the old disc and the change is not lost.
        return;
    }
    if (PollDisc(&watched_, ScanDrive())) {
        RunScan(Handle());
        // The drive is asked again after the scan, and what it then holds becomes the reference
        // for the next poll.
        RememberDisc(&watched_, ScanDrive());
    }
}

void MainClient::ShowDiscSummary(std::uint32_t drive) {
    DiscInfo disc;
    if (_CduGetDiscInfo(drive, &disc) != CDU_OK || disc.trackCount == 0)
        return;
    std::uint32_t audio = 0;
    for (std::uint32_t t = 0; t < disc.trackCount && t < disc.tracks.size(); ++t) {
        if ((disc.tracks[t].control & kDataTrack) == 0)
            ++audio;
    }
    const std::uint32_t minutes = disc.playingTime / 60, seconds = disc.playingTime % 60;
    const bool one = disc.trackCount == 1;
    // Set at once, not posted: a posted text would arrive after, and hide, what the user does
    // next (a play that fails says so in red).
    const std::string text =
        audio == disc.trackCount
            ? FormatProgramMessage(one ? kMsgDiscOneTrack : kMsgDiscTracks, disc.trackCount,
                                   minutes, seconds)
            : FormatProgramMessage(one ? kMsgDiscOneTrackAudio : kMsgDiscTracksAudio,
                                   disc.trackCount, audio, minutes, seconds);
    SetStatusText(kStatusBlack, "%s", text.c_str());
    // It stays as long as any report.
    if (StatusSink* sink = CurrentStatusSink())
        sink->RestartClearTimer();
}

namespace {

FolderOpener g_folderOpener = nullptr;

}  // namespace

void SetFolderOpener(FolderOpener opener) {
    g_folderOpener = opener;
}

void MainClient::OpenOutputFolder() {
    if (outputFolder_.isEmpty())
        return;
    const bool shown = g_folderOpener != nullptr ? g_folderOpener(outputFolder_)
                                                 : OpenFolderInFileManager(outputFolder_, this);
    if (!shown)
        ReportStatusMessage(kMsgNoFileManager, outputFolder_.toLocal8Bit().constData());
}

MainClient::~MainClient() {
    XdsForgetDrop(drop_.get());
    StoreViewSettings();
    if (OutputToolbar() != nullptr && OutputToolbar()->parentWidget() == this)
        SetOutputToolbar(nullptr);
    if (g_statusLine != nullptr && g_statusLine->parentWidget() == this) {
        if (CurrentStatusSink() == status_.get())
            SetStatusSink(nullptr);
        g_statusLine = nullptr;
    }
}

QMenu* MainClient::Popup(int id) const {
    for (int i = 0; i < 4; ++i) {
        if (kPopupIds[i] == id)
            return popups_[i];
    }
    return nullptr;
}

// These lookups search by id on each call and keep no pointers, so they give null before
// BuildControls and for a control of an unexpected class.
Toolbar* MainClient::GetToolbar() const {
    return qobject_cast<Toolbar*>(FindControl(this, kToolbarId));
}
StatusPanel* MainClient::StatusPanelOf() const {
    return qobject_cast<StatusPanel*>(FindControl(this, kStatusLineId));
}
TrackList* MainClient::Tracks() const {
    return qobject_cast<TrackList*>(FindControl(this, kTrackListId));
}
QLineEdit* MainClient::TitleField() const {
    return qobject_cast<QLineEdit*>(FindControl(this, kTitleFieldId));
}
QLineEdit* MainClient::ArtistField() const {
    return qobject_cast<QLineEdit*>(FindControl(this, kArtistFieldId));
}
QComboBox* MainClient::GenreList() const {
    return qobject_cast<QComboBox*>(FindControl(this, kGenreListId));
}
TextSpin* MainClient::YearField() const {
    return qobject_cast<TextSpin*>(FindControl(this, kYearFieldId));
}

bool MainClient::BuildControls() {
    DialogTemplate t;
    if (!LoadDialogTemplate(QStringLiteral("quillet_main"), t))
        return false;
    // Fonts first, so the controls take the client's font.
    setFont(PresentationFont(QStringLiteral("9.WarpSans")));
    // 1. The toolbar, filled and laid out against the client.
    DialogTemplate toolbarOnly = t;
    toolbarOnly.controls.resize(1);
    if (t.controls.empty() || !::BuildControls(this, toolbarOnly))
        return false;
    Toolbar* toolbar = GetToolbar();
    if (toolbar == nullptr)
        return false;
    SetOutputToolbar(toolbar);
    FillToolbar(toolbar);
    toolbar->Recalc();
    connect(toolbar, &Toolbar::Command, this, [this](int id) { Command(id); });
    connect(toolbar, &Toolbar::Notify, this, &MainClient::OnToolbarNotify);
    // 2. The other controls, in the table's order.
    DialogTemplate rest = t;
    rest.controls.erase(rest.controls.begin());
    if (!::BuildControls(this, rest))
        return false;
    StatusPanel* status = StatusPanelOf();
    TrackList* list = Tracks();
    if (status == nullptr || list == nullptr || TitleField() == nullptr || GenreList() == nullptr ||
        YearField() == nullptr) {
        return false;
    }
    g_statusLine = status;
    status_ = std::make_unique<StatusLine>(status);
    list->SetViewMenu(Popup(kTrackPopupMenu));
    SetFieldDecoration(YearField(), FieldDecoration::ListAbove);
    connect(list, &TrackList::NameEdited, this, [this, list](int index, const QString& text) {
        // The client keeps the edited name itself (at most 127 characters).
        namesEdited_ = true;
        TrackRecord* record = list->At(index);
        if (record == nullptr)
            return;
        record->name = text.left(kMaxTrackNameEdit);
        list->RefreshRecord(record);
    });
    for (QLineEdit* field : {TitleField(), ArtistField()}) {
        if (field != nullptr)
            connect(field, &QLineEdit::textEdited, this, [this] { namesEdited_ = true; });
    }
    connect(list, &TrackList::ContextMenu, this, &MainClient::OnContextMenu);
    // A new track may later sit where the popup's entry was: compared by address, it would pass.
    connect(list, &TrackList::Emptied, this, [this] { popupTrack_ = nullptr; });
    connect(list, &TrackList::Enter, this, &MainClient::OnEnter);
    connect(list, &TrackList::DragStart, this, &MainClient::OnDragStart);
    connect(list, &TrackList::DragItemUnreadable, this,
            [this] { ShowResourceMessage(Handle(), kDragItemUnreadable, MB_OK | MB_ERROR, true); });
    // 3.-6. Colours: the system's dialog background for the client, 428 and 429.
    std::uint32_t background = QApplication::palette().color(QPalette::Window).rgb() & 0xFFFFFF;
    SetBackgroundRgb(this, background);
    SetBackgroundRgb(status, background);
    if (QWidget* corner = FindControl(this, kCornerBoxId))
        SetBackgroundRgb(corner, background);
    // 7. Layout with a horizontal toolbar.
    LayoutMainWindow(this, false, toolbar->width(), toolbar->height());
    NameControlsForAccessibility(this);
    return true;
}

void NameControlsForAccessibility(MainClient* client) {
    // The fields are named by their labels, so a screen reader says what the label says.
    auto labelText = [client](int id) {
        auto* label = qobject_cast<StatusPanel*>(FindControl(client, id));
        QString text = label != nullptr ? label->Text() : QString();
        text.remove(QLatin1Char('~'));
        while (text.endsWith(QLatin1Char(':')) || text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text;
    };
    QWidget* artist = client->ArtistField();
    QWidget* title = client->TitleField();
    QWidget* genre = client->GenreList();
    QWidget* year = client->YearField();
    artist->setAccessibleName(labelText(kArtistLabelId));
    title->setAccessibleName(labelText(kTitleLabelId));
    genre->setAccessibleName(Message(kMsgNameGenre));
    year->setAccessibleName(Message(kMsgNameYear));
    client->Tracks()->setAccessibleName(Message(kMsgNameTracks));
    client->StatusPanelOf()->setAccessibleName(Message(kMsgNameStatus));
    // Tab walks the fields as they are shown: the artist row (artist, genre), then the title
    // row (title, year), then the track list below them.
    QWidget::setTabOrder(artist, genre);
    QWidget::setTabOrder(genre, title);
    QWidget::setTabOrder(title, year);
}

bool MainClient::event(QEvent* e) {
    if (e->type() != ProgramMessageEvent::EventType())
        return QWidget::event(e);
    auto* message = static_cast<ProgramMessageEvent*>(e);
    const PostedMessage& m = message->Message();
    switch (m.msg) {
        case UM_TRACKS_READY:
            if (TrackList* list = Tracks()) {
                FillTrackList(list,
                              message->TakePayload<TrackListBlock, TrackListBlockFree>().get());
                // The status line tells what was found.
                ShowDiscSummary(static_cast<std::uint32_t>(m.mp2));
                OnDiscScanned(static_cast<std::uint32_t>(m.mp2));
            }
            break;
        case UM_SET_DISC_NAMES:
            if (auto posted = message->TakePayload<PostedNames>())
                ApplyNames(*posted);
            break;
        case UM_NAMES_SOURCE: {
            auto origin = message->TakePayload<NamesOrigin>();
            StartNamesFrom(static_cast<std::uint32_t>(m.mp1),
                           origin != nullptr ? *origin : NamesOrigin{});
            break;
        }
        case UM_SET_TRACK_NAME:
            if (auto name = message->TakePayload<std::string>())
                SetTrackName(this, static_cast<int>(m.mp1), name->c_str());
            break;
        case UM_SET_ARTIST:
        case UM_SET_TITLE:
            if (auto text = message->TakePayload<std::string>()) {
                if (QLineEdit* field = m.msg == UM_SET_ARTIST ? ArtistField() : TitleField())
                    field->setText(QString::fromStdString(*text));
            }
            break;
        case UM_SET_GENRE:
            if (auto name = message->TakePayload<std::string>()) {
                if (QComboBox* genres = GenreList())
                    SelectGenreByName(genres, name->c_str());
            }
            break;
        case WM_CLOSE:
            Close();
            break;
        default:
            break;
    }
    return true;  // the event releases whatever payload was not taken, once
}

// Paints the background and, around a visible list, a sunken border of two nested outlines: black
// and light grey 1 pixel outside the list, dark grey and white 2 pixels outside. In each pair the
// first colour takes the left and top, the second the right and bottom.
void MainClient::paintEvent(QPaintEvent* e) {
    QPainter painter(this);
    painter.fillRect(e->rect(), palette().color(QPalette::Window));
    TrackList* list = Tracks();
    if (list == nullptr || !list->isVisible())
        return;
    LayoutRect k = QueryLayoutPos(list);
    // The height turns rows over: in a client 300 high, the line under a list at y 27 is row 26
    // and lands on 300 - 1 - 26 = 273, just below the list's last row, 272.
    int h = height();
    // A point counted from the bottom-left, as a Qt pixel.
    auto at = [h](int x, int y) { return QPoint(x, h - 1 - y); };
    struct Line {
        QColor colour;
        QPoint a, b, c;
    };
    const Line lines[4] = {
        {QColor(0, 0, 0), at(k.x - 1, k.y - 1), at(k.x - 1, k.y + k.cy),
         at(k.x + k.cx, k.y + k.cy)},
        {QColor(0xCC, 0xCC, 0xCC), at(k.x + k.cx, k.y + k.cy), at(k.x + k.cx, k.y - 1),
         at(k.x - 1, k.y - 1)},
        {QColor(0x80, 0x80, 0x80), at(k.x - 2, k.y - 2), at(k.x - 2, k.y + k.cy + 1),
         at(k.x + k.cx + 1, k.y + k.cy + 1)},
        {QColor(0xFF, 0xFF, 0xFF), at(k.x + k.cx + 1, k.y + k.cy + 1), at(k.x + k.cx + 1, k.y - 2),
         at(k.x - 2, k.y - 2)},
    };
    for (const Line& line : lines) {
        painter.setPen(line.colour);
        painter.drawLine(line.a, line.b);
        painter.drawLine(line.b, line.c);
    }
}

// QMenu::popup returns at once; the choice arrives later through the triggered connection made in
// the constructor.
void MainClient::ShowPopup(int id) {
    if (QMenu* menu = Popup(id))
        menu->popup(QCursor::pos());
}

void MainClient::ToggleMiniIcons() {
    TrackList* list = Tracks();
    QMenu* menu = Popup(kTrackPopupMenu);
    QAction* icon = FindMenuItem(menu, kCmdIconView);
    QAction* mini = FindMenuItem(menu, kCmdMiniIcons);
    if (list == nullptr || mini == nullptr)
        return;
    // The current view is read from the menu's tick, with detail as the fallback, and set again
    // once the style bit has changed.
    int view = icon != nullptr && icon->isChecked() ? kCmdIconView : kCmdDetailView;
    mini->setChecked(!mini->isChecked());
    list->SetStyleBits(CCS_MINIICONS, mini->isChecked());
    SetTrackListView(list, view);
}

bool MainClient::Command(int id) {
    TrackList* list = Tracks();
    switch (id) {
        case kCmdSettings:
            RunSettingsNotebook(window());
            // The notebook may have chosen another plug-in.
            UpdateMp3Item(Popup(kOutputTypeMenu));
            break;
        case kCmdRescan:
            // A cancelled lookup still re-reads the disc.
            if (!RefuseWhileLookupRuns()) {
                RunScan(Handle());
                if (watched_.valid)
                    RememberDisc(&watched_, ScanDrive());
            }
            break;
        case kCmdWriteSelected:
            // Writing and playing hold the disc a cancelled lookup is still re-reading.
            if (RefuseWhileLookupRuns())
                break;
            SaveOutputChoice();
            WriteTracks(nullptr);
            break;
        case kCmdNothing:
            break;
        case kCmdCddbSearch:
            if (!RefuseWhileLookupRuns() && list != nullptr && list->Count() > 0) {
                if (auto it = ClientCommands().constFind(id); it != ClientCommands().constEnd())
                    (*it)(*this);
                else
                    RunCddbConnectionDialog(window(), Handle());
            }
            break;
        case kCmdOutputType:
            ShowPopup(kOutputTypeMenu);
            break;
        case kCmdPlayTrack:
            if (!RefuseWhileLookupRuns())
                PlayPopupTrack();
            break;
        case kCmdStopPlaying:
            StopPlaying();
            break;
        case kCmdBitrate:
            PrepareBitrateMenu(Popup(kBitrateMenu));
            ShowPopup(kBitrateMenu);
            break;
        case kCmdWriteThisTrack:
            if (RefuseWhileLookupRuns())
                break;
            if (const TrackRecord* entry = PopupTrack()) {
                SaveOutputChoice();
                WriteTracks(entry);
            }
            break;
        case kCmdProductInfo:
            ShowProductInfo(window());
            break;
        case kCmdHelpIndex:
            ShowHelpIndex(window());
            break;
        case kCmdOpenFolder:
            OpenOutputFolder();
            break;
        case kCmdExit:
            PostMsg(Handle(), WM_CLOSE, 0, 0);
            break;
        case kCmdRaw:
        case kCmdMp3:
        case kCmdWav:
        case kCmdFlac:
        case kCmdOpus:
        case kCmdOgg:
            SetOutputType(this, id);
            break;
        case kCmdSelectAll:
            if (list != nullptr)
                SelectAllTracks(list);
            break;
        case kCmdDetailView:
        case kCmdIconView:
            if (list != nullptr)
                SetTrackListView(list, id);
            break;
        case kCmdMiniIcons:
            ToggleMiniIcons();
            break;
        case kCmdVbr:
            SetBitrateText("VBR");
            break;
        default:
            if (id < kCmdBitrateFirst || id > kCmdBitrateLast)
                return false;
            SetBitrateText(QByteArray::number(id - kCmdBitrateBase).constData());
            break;
    }
    emit CommandDone(id);
    return true;
}

// Gives the entry that the last track popup was opened on, if it is still in the list. An index of
// Count or more means that it was not found, and the caller gets null.
const TrackRecord* MainClient::PopupTrack() const {
    TrackList* list = Tracks();
    // Compared, never read: the entry may have gone with a rescan since its popup.
    if (list == nullptr || popupTrack_ == nullptr ||
        IndexOfTrack(list, popupTrack_) >= list->Count())
        return nullptr;
    return popupTrack_;
}

void MainClient::PlayPopupTrack() {
    const TrackRecord* entry = PopupTrack();
    if (entry == nullptr)
        return;
    // The drive the list was read from, so the play finds the scan's disc.
    const auto index = static_cast<std::uint32_t>(IndexOfTrack(Tracks(), entry));
    if (std::uint32_t rc = _CduPlayTrack(ScanDrive(), index); rc != CDU_OK) {
        // A play before this one has been stopped by the attempt.
        EndPlay();
        ShowStatusMessage(static_cast<std::int32_t>(rc), 0);
        return;
    }
    BeginPlay(static_cast<int>(index) + 1);
}

void MainClient::BeginPlay(int track) {
    StatusPanel* panel = StatusPanelOf();
    if (panel == nullptr)
        return;
    // One play follows another: what was shown before the first comes back at the end.
    if (playingTrack_ == 0 || panel->Text() != playingText_) {
        statusBeforePlay_ = panel->Text();
        colourBeforePlay_ = panel->Foreground();
    }
    playingTrack_ = track;
    playingText_ = QString::fromStdString(
        FormatProgramMessage(kMsgPlayingTrack, static_cast<unsigned>(track)));
    SetStatusText(kStatusBlack, "%s", playingText_.toUtf8().constData());
    if (QAction* stop = FindMenuItem(Popup(kTrackEntryMenu), kCmdStopPlaying))
        stop->setEnabled(true);
    playWatch_.start();
}

void MainClient::WatchPlay() {
    std::uint32_t status = 0;
    if (_CduGetCDROMStatus(ScanDrive(), &status) != CDU_OK || (status & CDS_PLAYING) == 0) {
        EndPlay();
        return;
    }
    // The status line's clearing took the text while the track still plays: it comes back.
    if (StatusPanel* panel = StatusPanelOf(); panel != nullptr && panel->Text().isEmpty())
        SetStatusText(kStatusBlack, "%s", playingText_.toUtf8().constData());
}

void MainClient::EndPlay() {
    playWatch_.stop();
    if (QAction* stop = FindMenuItem(Popup(kTrackEntryMenu), kCmdStopPlaying))
        stop->setEnabled(false);
    if (playingTrack_ == 0)
        return;
    playingTrack_ = 0;
    // Unless something else has been said since (a play that failed says why), the status line
    // shows again what it showed before the play.
    StatusPanel* panel = StatusPanelOf();
    if (panel != nullptr && panel->Text() == playingText_)
        SetStatusText(colourBeforePlay_, "%s", statusBeforePlay_.toUtf8().constData());
}

void MainClient::StopPlaying() {
    if (playingTrack_ == 0)
        return;
    const std::uint32_t rc = _CduStopAudio(ScanDrive());
    EndPlay();
    if (rc != CDU_OK)
        ShowStatusMessage(static_cast<std::int32_t>(rc), 0);
}

// With a record, marks the entry and opens the track menu; without one, opens the menu of the list
// itself. popupTrack_ outlives the menu, because aboutToHide clears only the emphasis, so a
// command chosen there still finds its entry.
void MainClient::OnContextMenu(TrackRecord* record, QPoint at) {
    TrackList* list = Tracks();
    if (record != nullptr && list != nullptr) {
        list->SetSourceEmphasis(record, true);
        popupTrack_ = record;
        Popup(kTrackEntryMenu)->popup(at);
    } else {
        Popup(kTrackPopupMenu)->popup(at);
    }
}

void MainClient::OnEnter(const TrackRecord*) {
    // Every selected track, wherever the focus is: on an entry, or on the background after a
    // click there and Ctrl+A.
    TrackList* list = Tracks();
    if (list == nullptr || CountSelectedTracks(list) == 0) {
        WarnNothingSelected();
        return;
    }
    if (RefuseWhileLookupRuns())
        return;
    SaveOutputChoice();
    WriteTracks(nullptr);
}

void MainClient::FillWriteBlock(const TrackRecord* first, bool single) {
    WriteParams& block = WriteParamBlock();
    // Disc title and artist.
    block.discTitle = DiscFieldText(TitleField());
    block.artist = DiscFieldText(ArtistField());
    // One track, or the selection.
    block.single = single;
    // Genre and year: "None" and any other text without a number give 0.
    block.genre = GenreList() != nullptr ? GenreList()->currentIndex() : -1;
    block.year = YearField() != nullptr ? YearField()->text().left(kYearTextLimit).toInt() : 0;
    block.first = first;
    block.names = names_;
    // Every setting of the write, read now; the output type and bit rate are the toolbar's.
    block.settings = ReadRunSettings();
    ReadOutputChoice(&block.settings);
}

void MainClient::WriteTracks(const TrackRecord* entry) {
    TrackList* list = Tracks();
    if (list == nullptr)
        return;
    // 1. The first entry, or the given one.
    const TrackRecord* first = entry != nullptr ? entry : TrackAt(list, 0);
    if (first == nullptr)
        return;
    // 2., 3., 5. The window's values.
    FillWriteBlock(first, entry != nullptr);
    // 4. The output directory (the previous one stays when the profile cannot be read).
    WriteParams& block = WriteParamBlock();
    const OutputPlan plan =
        PlanOutputDirectory(block.settings.naming, block.discTitle, block.artist);
    std::snprintf(block.directory, sizeof block.directory, "%s", plan.directory.c_str());
    block.makeDirectory = plan.makeDirectory;
    block.makeBase = plan.makeBase ? block.settings.naming.directory : std::string();
    // 6. Modal over the frame.
    RenameHold hold(list);
    const WriteOutcome outcome = RunProgressDialog(window(), list);
    // The folder of what was written, for "Open output folder".
    if (!outcome.files.empty()) {
        outputFolder_ = QString::fromStdString(block.directory);
        if (outputFolder_.isEmpty())
            outputFolder_ = QDir::currentPath();
        if (QAction* open = FindMenuItem(window(), kCmdOpenFolder))
            open->setEnabled(true);
    }
    if (closeAfterWrite_) {
        closeAfterWrite_ = false;
        Close();
    }
}

void MainClient::OnDragStart() {
    SaveOutputChoice();
    const std::string typeText = OutputTypeText();
    TrackList* list = Tracks();
    if (list == nullptr)
        return;
    std::vector<std::string> names =
        DragFileNames(list, typeText, DiscFieldText(ArtistField()), DiscFieldText(TitleField()));
    // Nothing selected: no drag.
    if (!names.empty())
        DragTracks(this, NewDrop(std::move(names)), LoadPicture(kAudioIcon, QSize(32, 32)));
}

std::shared_ptr<TrackDrop> MainClient::NewDrop(std::vector<std::string> names) {
    XdsForgetDrop(drop_.get());
    DropWriter writer{[this](const std::string& directory) { return RenderDrop(directory); },
                      [this] { return NewDropFolder(); }};
    drop_ = std::make_shared<TrackDrop>(std::move(writer), std::move(names));
    return drop_;
}

WriteOutcome MainClient::RenderDrop(const std::string& directory) {
    TrackList* list = Tracks();
    const TrackRecord* first = list != nullptr ? TrackAt(list, 0) : nullptr;
    // A cancelled lookup still holds the disc; an empty list has nothing to write.
    if (first == nullptr || RefuseWhileLookupRuns())
        return {};
    // Read afresh: the fields may have changed since the drag started.
    FillWriteBlock(first, false);
    WriteParams& block = WriteParamBlock();
    std::snprintf(block.directory, sizeof block.directory, "%s", directory.c_str());
    block.makeDirectory = false;  // the drop names the folder itself
    // The target asked for the dragged tracks' files and gets those alone: no cue sheet or
    // playlist beside them.
    block.settings.cueSheet = false;
    block.settings.playlist = false;
    RenameHold hold(list);
    WriteOutcome outcome = RunProgressDialog(this, list);
    if (closeAfterWrite_) {
        closeAfterWrite_ = false;
        QMetaObject::invokeMethod(this, &MainClient::Close, Qt::QueuedConnection);
    }
    return outcome;
}

std::string MainClient::NewDropFolder() {
    if (dropRoot_ == nullptr || !dropRoot_->isValid()) {
        const QString base = QString::fromStdString(DefaultTempDir());
        dropRoot_ = std::make_unique<QTemporaryDir>(base + "/quillet-drop-XXXXXX");
        if (!dropRoot_->isValid()) {
            ReportStatusMessage(kMsgDropRootFailed, base.toLocal8Bit().constData(),
                                dropRoot_->errorString().toLocal8Bit().constData());
            dropRoot_.reset();
            return {};
        }
    }
    // One folder per drop: two drops of the same tracks must not meet.
    const QString folder = dropRoot_->filePath(QString::number(++dropFolders_));
    if (!QDir().mkdir(folder)) {
        ReportStatusMessage(kMsgDropFolderFailed, folder.toLocal8Bit().constData());
        return {};
    }
    return folder.toStdString();
}

// During a write it only asks the progress dialog to end and leaves closed_ false, so that
// WriteTracks or RenderDrop can have it run again. Otherwise it empties the list, saves the output
// choice and queues the exit.
void MainClient::Close() {
    // A signal and the window's own close may both come: the loop's end is asked for once, so
    // no second request is left queued behind it.
    if (closed_)
        return;
    if (ProgressDialog* dialog = ProgressDialog::Active()) {
        // The worker is cancelled and waited for; the close runs once the dialog has ended.
        closeAfterWrite_ = true;
        dialog->RequestClose();
        return;
    }
    if (TrackList* list = Tracks()) {
        ClearTrackList(list);
        RemoveTrackListColumns(list);
    }
    SaveOutputChoice();
    closed_ = true;
    // WM_QUIT: the message loop ends once this handler has returned.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

// Called from the destructor. Without the menu items or a track list, as after an early failure in
// BuildControls, the stored view stays untouched.
void MainClient::StoreViewSettings() {
    QMenu* menu = Popup(kTrackPopupMenu);
    QAction* mini = FindMenuItem(menu, kCmdMiniIcons);
    QAction* icon = FindMenuItem(menu, kCmdIconView);
    if (mini == nullptr || icon == nullptr || Tracks() == nullptr)
        return;
    HINI hini = OpenSettings(kProfileName);
    if (hini == 0)
        return;
    WriteIntSetting(hini, SettingId::ViewMiniIcons, mini->isChecked() ? kMiniIconsTicked : 0);
    // The command id itself is the stored value, so renumbering these commands would change what
    // saved settings mean.
    WriteIntSetting(hini, SettingId::ViewView, icon->isChecked() ? kCmdIconView : kCmdDetailView);
    CloseSettings(hini);
}

// ---- frame --------------------------------------------------------------------------------

MainFrame::MainFrame() : client_(nullptr) {
    // The template's title, in the user's language where a translation has it.
    DialogTemplate main;
    setWindowTitle(LoadDialogTemplate(QStringLiteral("quillet_main"), main) && !main.title.isEmpty()
                       ? main.title
                       : QString(kMainTitle));
    // The program's icon comes from the application (the start-up sets it).
    ControlTemplate c;
    c.id = kMainMenu;
    c.cls = kMainClientClass;
    client_ = qobject_cast<MainClient*>(CreateControl(c, this));
    if (client_ != nullptr)
        setCentralWidget(client_);
    setMinimumSize(kMinFrameWidth, kMinFrameHeight);
}

bool MainFrame::BuildMenuBar() {
    MenuTemplate menu;
    if (!LoadMenuTemplate(kMainMenu, menu))
        return false;
    ::BuildMenuBar(menuBar(), menu);
    // QMenuBar::triggered also reports the items of the bar's menus, so this one connection serves
    // the whole bar.
    connect(menuBar(), &QMenuBar::triggered, this, [this](QAction* action) {
        if (client_ != nullptr)
            client_->Command(ControlId(action));
    });
    return true;
}

void MainFrame::closeEvent(QCloseEvent* e) {
    // The frame stays until shutdown destroys it; closing asks the client to end the loop.
    e->ignore();
    if (client_ != nullptr)
        client_->Close();
}

// ---- toolbar and fields -------------------------------------------------------------------

void FillToolbar(Toolbar* toolbar) {
    DialogTemplate t;
    if (!LoadDialogTemplate(QStringLiteral("quillet_main"), t))
        return;
    QByteArray cls = t.toolClass.toUtf8();
    for (const ToolItemTemplate& item : t.toolItems) {
        ToolbarItem record{-1, item.group, item.kind, item.cx, item.cy, item.id};
        QByteArray text = item.text.toUtf8();
        ToolbarWindow window{cls.constData(), text.constData(), t.toolStyle, {0, 0}};
        toolbar->AddItem(record, item.kind == TBI_SEPARATOR ? nullptr : &window);
        if (!item.hint.isEmpty()) {
            toolbar->SetHint(item.id, item.hint);
            // A picture button has no text to read out: its hint names it.
            if (QWidget* button = toolbar->ItemWindow(item.id))
                button->setAccessibleName(item.hint);
        }
    }
    ShowStoredOutputChoice(toolbar);
}
