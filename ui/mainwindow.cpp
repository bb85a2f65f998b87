#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>

#include "cddb/lookup.h"
#include "cdrom/cdutils.h"
#include "cdrom/discnames.h"
#include "grab/plugin.h"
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
#include "ui/controls/winbutton.h"
#include "ui/discfields.h"
#include "ui/helpwindow.h"
#include "ui/layoutgeometry.h"
#include "ui/namessource.h"
#include "ui/pictures.h"
#include "ui/productinfo.h"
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
constexpr std::uint8_t kOwnerVertical = 0x40;
constexpr std::int32_t kMiniIconsTicked = 8192;
constexpr int kDiscTextLimit = 259;
constexpr int kYearTextLimit = 23;
constexpr std::size_t kResourceMessageBuffer = 50;
constexpr std::uint32_t kButtonTextBuffer = 4;      // the toolbar's type and rate: 3 characters
constexpr std::int32_t kDragItemUnreadable = 2043;  // "Error querying drag item."
// How often a playing track is looked at: its end takes the status text and Stop away.
constexpr int kPlayWatchPeriodMs = 250;

Toolbar* g_toolbar = nullptr;
StatusPanel* g_statusLine = nullptr;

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

WinButton* ToolbarButton(int id) {
    return g_toolbar != nullptr ? qobject_cast<WinButton*>(g_toolbar->ItemWindow(id)) : nullptr;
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

void SetClientCommand(int id, ClientCommand command) {
    if (command) {
        ClientCommands().insert(id, std::move(command));
    } else {
        ClientCommands().remove(id);
    }
}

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
    UpdateMp3Item();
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
    PollDisc(&watched_, ScanDrive());
    discWatch_.start(periodMs);
}

void MainClient::WatchDisc() {
    // Whatever is open holds the disc or the user's attention: the next poll sees the change.
    if (ScanRunning() || CddbLookupRunning() || QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr || ProgressDialog::Active() != nullptr) {
        return;
    }
    if (PollDisc(&watched_, ScanDrive())) {
        RunScan(Handle());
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
    const char* noun = disc.trackCount == 1 ? "track" : "tracks";
    // Set at once, not posted: a posted text would arrive after, and hide, what the user does
    // next (a play that fails says so in red).
    if (audio == disc.trackCount) {
        SetStatusText(kStatusBlack, "%u %s, playing time %u:%02u", disc.trackCount, noun, minutes,
                      seconds);
    } else {
        SetStatusText(kStatusBlack, "%u %s (%u audio), playing time %u:%02u", disc.trackCount, noun,
                      audio, minutes, seconds);
    }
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
    // The desktop's file manager, through xdg-open.
    const bool shown = g_folderOpener != nullptr
                           ? g_folderOpener(outputFolder_)
                           : QDesktopServices::openUrl(QUrl::fromLocalFile(outputFolder_));
    if (!shown)
        ReportStatus("Can not open the folder %s: no file manager answers",
                     outputFolder_.toLocal8Bit().constData());
}

void MainClient::UpdateMp3Item() {
    // "MP3" is offered only while the configured encoder plug-in can be used.
    if (QAction* mp3 = FindMenuItem(Popup(kOutputTypeMenu), kCmdMp3)) {
        mp3->setEnabled(ConfiguredPluginUsable());
    }
}

void MainClient::PrepareBitrateMenu() {
    QAction* vbr = FindMenuItem(Popup(kBitrateMenu), kCmdVbr);
    if (vbr == nullptr || !ConfiguredPluginUsable())
        return;
    if (!ConfiguredPluginSupportsVbr()) {
        vbr->setEnabled(false);
        return;
    }
    HINI hini = OpenSettings(kProfileName);
    vbr->setEnabled(ReadIntSetting(hini, SettingId::Mp3UseVBR, DefaultFor::Page) != 0);
    CloseSettings(hini);
}

MainClient::~MainClient() {
    XdsForgetDrop(drop_.get());
    StoreViewSettings();
    if (g_toolbar != nullptr && g_toolbar->parentWidget() == this)
        g_toolbar = nullptr;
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
    g_toolbar = toolbar;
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
    genre->setAccessibleName(QStringLiteral("Genre"));
    year->setAccessibleName(QStringLiteral("Year"));
    client->Tracks()->setAccessibleName(QStringLiteral("Tracks"));
    client->StatusPanelOf()->setAccessibleName(QStringLiteral("Status"));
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
                FillTrackList(list, reinterpret_cast<TrackListBlock*>(message->Take().mp1));
                // The status line tells what was found.
                ShowDiscSummary(static_cast<std::uint32_t>(m.mp2));
                OnDiscScanned(static_cast<std::uint32_t>(m.mp2));
            }
            break;
        case UM_SET_DISC_NAMES:
            ApplyNames(*reinterpret_cast<const PostedNames*>(m.mp1));
            break;
        case UM_NAMES_SOURCE:
            StartNamesFrom(static_cast<std::uint32_t>(m.mp1), reinterpret_cast<const char*>(m.mp2));
            break;
        case UM_SET_TRACK_NAME:
            SetTrackName(this, static_cast<int>(m.mp1), reinterpret_cast<const char*>(m.mp2));
            break;
        case UM_SET_ARTIST:
            if (QLineEdit* field = ArtistField()) {
                field->setText(QString::fromUtf8(reinterpret_cast<const char*>(m.mp1)));
            }
            break;
        case UM_SET_TITLE:
            if (QLineEdit* field = TitleField()) {
                field->setText(QString::fromUtf8(reinterpret_cast<const char*>(m.mp1)));
            }
            break;
        case UM_SET_GENRE:
            if (QComboBox* genres = GenreList()) {
                SelectGenreByName(genres, reinterpret_cast<const char*>(m.mp1));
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

void MainClient::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Toolbar* toolbar = GetToolbar();
    if (toolbar == nullptr || Tracks() == nullptr)
        return;
    toolbar->Recalc();
    bool vertical = (toolbar->QueryStyle() & TBS_VERTICAL) != 0;
    LayoutMainWindow(this, vertical, toolbar->width(), toolbar->height());
}

void MainClient::OnToolbarNotify(int, std::uint16_t code, ToolbarNotify* record) {
    if (code != TBN_MOVED || record == nullptr)
        return;
    bool vertical = (record->flags & TBS_VERTICAL) != 0;
    if (vertical) {
        record->ownerFlags |= kOwnerVertical;
    } else {
        record->ownerFlags &= static_cast<std::uint8_t>(~kOwnerVertical);
    }
    LayoutMainWindow(this, vertical, record->right - record->left, record->top - record->bottom);
}

void MainClient::paintEvent(QPaintEvent* e) {
    QPainter painter(this);
    painter.fillRect(e->rect(), palette().color(QPalette::Window));
    TrackList* list = Tracks();
    if (list == nullptr || !list->isVisible())
        return;
    LayoutRect k = QueryLayoutPos(list);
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
            UpdateMp3Item();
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
            PrepareBitrateMenu();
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

void WarnNothingSelected() {
    MessageBoxRequest box;
    box.owner = HWND_DESKTOP;
    box.caption = "Warning";
    box.text = "Nothing is selected";
    box.style = MB_OK | MB_NOICON;
    PromptMessageBox(box);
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
    if (WinButton* type = ToolbarButton(kOutputTypeButton)) {
        block.settings.kind = GrabKindOf(type->Text().left(3).toUtf8().constData());
        WinButton* bitrate = ToolbarButton(kBitrateButton);
        block.settings.bitrate = block.settings.kind == kGrabMp3 && bitrate != nullptr
                                     ? GrabBitrateOf(bitrate->Text().left(3).toUtf8().constData())
                                     : 0;
    }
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
    WinButton* type = ToolbarButton(kOutputTypeButton);
    const std::string typeText = type != nullptr ? type->Text().left(3).toStdString() : "";
    if (TrackList* list = Tracks()) {
        DragTracks(this, list, LoadPicture(kAudioIcon, QSize(32, 32)), typeText,
                   DiscFieldText(ArtistField()), DiscFieldText(TitleField()));
    }
}

std::shared_ptr<TrackDrop> MainClient::NewDrop(std::vector<std::string> names) {
    XdsForgetDrop(drop_.get());
    drop_ = std::make_shared<TrackDrop>(this, std::move(names));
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
            ReportStatus("Can not make a folder for the dragged tracks in %s: %s",
                         base.toLocal8Bit().constData(),
                         dropRoot_->errorString().toLocal8Bit().constData());
            dropRoot_.reset();
            return {};
        }
    }
    // One folder per drop: two drops of the same tracks must not meet.
    const QString folder = dropRoot_->filePath(QString::number(++dropFolders_));
    if (!QDir().mkdir(folder)) {
        ReportStatus("Can not make the folder %s for the dragged tracks",
                     folder.toLocal8Bit().constData());
        return {};
    }
    return folder.toStdString();
}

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
    auto* type = qobject_cast<WinButton*>(toolbar->ItemWindow(kOutputTypeButton));
    auto* bitrate = qobject_cast<WinButton*>(toolbar->ItemWindow(kBitrateButton));
    if (type == nullptr || bitrate == nullptr)
        return;
    // Without a profile the readers give the buttons "WAV" and "128".
    HINI hini = OpenSettings(kProfileName);
    std::string format =
        ReadTextSetting(hini, SettingId::GeneralFormat, kButtonTextBuffer, DefaultFor::Page);
    std::string rate =
        ReadTextSetting(hini, SettingId::GeneralBitrate, kButtonTextBuffer, DefaultFor::Page);
    CloseSettings(hini);
    // A stored FLAC, Opus or Ogg Vorbis shows the menu's label ("FLA" shows "FLAC").
    if (const int kind = GrabKindOf(format.c_str()); GrabKindNamedWhole(kind))
        format = GrabFormatLabel(kind);
    type->SetText(!format.empty() ? QString::fromStdString(format) : QStringLiteral("WAV"));
    if (format.empty() || format[0] != 'M') {
        bitrate->setVisible(false);
        toolbar->Items()->update();
    }
    bitrate->SetText(QString::fromStdString(rate));
}

void LayoutMainWindow(QWidget* client, bool vertical, int toolbarWidth, int toolbarHeight) {
    QWidget* list = FindControl(client, kTrackListId);
    QWidget* corner = FindControl(client, kCornerBoxId);
    QWidget* status = FindControl(client, kStatusLineId);
    QWidget* titleLabel = FindControl(client, kTitleLabelId);
    QWidget* title = FindControl(client, kTitleFieldId);
    QWidget* artistLabel = FindControl(client, kArtistLabelId);
    QWidget* artist = FindControl(client, kArtistFieldId);
    QWidget* genre = FindControl(client, kGenreListId);
    QWidget* year = FindControl(client, kYearFieldId);
    if (list == nullptr || corner == nullptr || status == nullptr || titleLabel == nullptr ||
        title == nullptr || artistLabel == nullptr || artist == nullptr || genre == nullptr ||
        year == nullptr) {
        return;
    }
    const int cw = client->width(), ch = client->height();
    client->setUpdatesEnabled(false);
    if (vertical) {
        SetLayoutPos(list, LayoutRect{toolbarWidth + 10, 27, cw - toolbarWidth - 20, ch - 80});
    } else {
        SetLayoutPos(list, LayoutRect{10, 27, cw - 20, ch - toolbarHeight - 80});
    }
    list->show();
    list->activateWindow();
    SetLayoutPos(corner, LayoutRect{cw - 12, 0, 12, 12});
    corner->show();
    const LayoutRect k = QueryLayoutPos(list);
    SetLayoutPos(status, LayoutRect{k.x - 2, 0, k.cx - 6, 22});
    status->show();
    SetLayoutPos(titleLabel, LayoutRect{k.x - 2, k.y + k.cy + 3, 90, 24});
    titleLabel->show();
    const LayoutRect l = QueryLayoutPos(titleLabel);
    SetLayoutPos(title, LayoutRect{l.x + l.cx + 2, l.y + 3, k.cx - l.cx - 121, l.cy - 6});
    title->show();
    SetLayoutPos(artistLabel, LayoutRect{l.x, l.y + l.cy, l.cx, l.cy});
    artistLabel->show();
    const LayoutRect e = QueryLayoutPos(title);
    SetLayoutPos(artist, LayoutRect{e.x + 3, e.y + e.cy + 3, e.cx - 6, e.cy - 6});
    artist->show();
    SetLayoutPos(genre, LayoutRect{e.x + e.cx, e.y + e.cy - 100, 120, e.cy + 100});
    genre->lower();
    SetLayoutPos(year, LayoutRect{e.x + e.cx, e.y, 120, e.cy + 100});
    year->lower();
    client->setUpdatesEnabled(true);
    client->update();
}

void SetOutputType(QWidget*, int command) {
    WinButton* type = ToolbarButton(kOutputTypeButton);
    WinButton* bitrate = ToolbarButton(kBitrateButton);
    if (type == nullptr || bitrate == nullptr)
        return;
    int kind = -1;
    switch (command) {
        case kCmdRaw:
            kind = kGrabRaw;
            break;
        case kCmdMp3:
            kind = kGrabMp3;
            break;
        case kCmdWav:
            kind = kGrabWav;
            break;
        case kCmdFlac:
            kind = kGrabFlac;
            break;
        case kCmdOpus:
            kind = kGrabOpus;
            break;
        case kCmdOgg:
            kind = kGrabVorbis;
            break;
        default:
            return;
    }
    type->SetText(QString::fromUtf8(GrabFormatLabel(kind)));
    // The bit rates are MP3's: the other kinds take theirs from the settings notebook.
    bitrate->setVisible(command == kCmdMp3);
    g_toolbar->Recalc();
    g_toolbar->Items()->update();
    if (command == kCmdMp3)
        bitrate->update();
}

void SetBitrateText(const char* text) {
    if (WinButton* bitrate = ToolbarButton(kBitrateButton)) {
        bitrate->SetText(QString::fromUtf8(text != nullptr ? text : ""));
    }
}

void SaveOutputChoice() {
    WinButton* type = ToolbarButton(kOutputTypeButton);
    WinButton* bitrate = ToolbarButton(kBitrateButton);
    if (type == nullptr || bitrate == nullptr)
        return;
    HINI hini = OpenSettings(kProfileName);
    if (hini == 0)
        return;
    // An empty text removes the key. FLAC, Opus and Ogg Vorbis are stored as the grab names
    // them ("FLA", "OPU", "OGG"), whatever the case of the button's label.
    QByteArray format = type->Text().left(3).toUtf8();
    if (const int kind = GrabKindOf(format.constData()); GrabKindNamedWhole(kind))
        format = GrabFormatKey(kind);
    QByteArray rate = bitrate->Text().left(3).toUtf8();
    WriteSetting(hini, "General", "Format", format.constData(), 0);
    WriteSetting(hini, "General", "Bitrate", rate.constData(), 0);
    CloseSettings(hini);
}

namespace {
void CenterWithin(QWidget* window, const LayoutRect& outer) {
    LayoutRect r = window->isWindow() ? QueryScreenPos(window) : QueryLayoutPos(window);
    r.x = (outer.cx - r.cx) / 2;
    r.y = (outer.cy - r.cy) / 2;
    if (window->isWindow()) {
        // A window's parent rectangle counts from the desktop's corner.
        r.x += outer.x;
        r.y += outer.y;
        SetScreenPos(window, r);
    } else {
        SetLayoutPos(window, r);
    }
}
}  // namespace

void CenterOnDesktop(QWidget* window) {
    QRect desktop = DesktopRect(window);
    CenterWithin(window, LayoutRect{0, 0, desktop.width(), desktop.height()});
}

void CenterInParent(QWidget* window) {
    QWidget* parent = window->parentWidget();
    if (parent == nullptr) {
        CenterOnDesktop(window);
        return;
    }
    if (window->isWindow()) {
        CenterWithin(window, QueryScreenPos(parent->window()));
    } else {
        CenterWithin(window, LayoutRect{0, 0, parent->width(), parent->height()});
    }
}

int ShowResourceMessage(Hwnd owner, std::int32_t number, std::uint32_t style, bool alarm) {
    char text[kResourceMessageBuffer] = "";
    std::snprintf(text, sizeof text, "%s", FindBuiltInText(number, 0));
    if (text[0] == '\0') {
        QApplication::beep();
        return -1;
    }
    if (alarm)
        QApplication::beep();
    MessageBoxRequest box;
    box.owner = owner;
    box.text = text;
    box.style = style;
    box.windowId = 0;
    return PromptMessageBox(box);
}
