#include "ui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>

#include "grab/plugin.h"
#include "settings/keys.h"
#include "settings/profile.h"
#include "ui/controls/statuspanel.h"
#include "ui/controls/toolbar.h"
#include "ui/controls/winbutton.h"
#include "ui/discfields.h"
#include "ui/layoutgeometry.h"
#include "ui/pictures.h"
#include "ui/productinfo.h"
#include "ui/scanwait.h"
#include "ui/statusline.h"
#include "ui/template.h"
#include "ui/textspin.h"
#include "ui/tracklist.h"

namespace {

constexpr int kPopupIds[4] = {6660, 6661, 6662, 6663};
constexpr int kCmdSettings = 505;
constexpr int kCmdRescan = 506;
constexpr int kCmdProductInfo = 700;
constexpr int kCmdExit = 703;
constexpr int kCmdRaw = 706;
constexpr int kCmdMp3 = 707;
constexpr int kCmdWav = 708;
constexpr int kCmdSelectAll = 709;
constexpr int kCmdVbr = 3501;
constexpr int kCmdBitrateFirst = 3532;
constexpr int kCmdBitrateLast = 3820;
constexpr std::uint8_t kOwnerVertical = 0x40;
constexpr std::int32_t kMiniIconsTicked = 8192;

Toolbar* g_toolbar = nullptr;
StatusPanel* g_statusLine = nullptr;

QMap<int, ClientCommand>& ClientCommands() {
    static QMap<int, ClientCommand> commands;
    return commands;
}

QWidget* MakeMainClient(const ControlTemplate&, QWidget* parent) {
    return new MainClient(parent);
}

WinButton* ToolbarButton(int id) {
    return g_toolbar != nullptr ? qobject_cast<WinButton*>(g_toolbar->ItemWindow(id)) : nullptr;
}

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

Toolbar* MainToolbar() {
    return g_toolbar;
}
StatusPanel* MainStatusLine() {
    return g_statusLine;
}

// ---- client -------------------------------------------------------------------------------

MainClient::MainClient(QWidget* parent) : QWidget(parent) {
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
    }
    UpdateMp3Item();
}

void MainClient::UpdateMp3Item() {
    // "MP3" is offered only while the configured encoder plug-in can be used.
    if (QAction* mp3 = FindMenuItem(Popup(6661), kCmdMp3)) {
        mp3->setEnabled(ConfiguredPluginUsable());
    }
}

void MainClient::PrepareBitrateMenu() {
    QAction* vbr = FindMenuItem(Popup(6662), kCmdVbr);
    if (vbr == nullptr || !ConfiguredPluginUsable())
        return;
    if (!ConfiguredPluginSupportsVbr()) {
        vbr->setEnabled(false);
        return;
    }
    HINI hini = OpenSettings(kProfileName);
    if (hini == 0)
        return;
    std::int32_t useVbr = 0;
    if (QuerySetting(hini, "MP3", "UseVBR", &useVbr, 4, 0) == 4)
        vbr->setEnabled(useVbr != 0);
    CloseSettings(hini);
}

MainClient::~MainClient() {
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
    connect(list, &TrackList::NameEdited, this, [list](int index, const QString& text) {
        // The client keeps the edited name itself (at most 127 characters).
        TrackRecord* record = list->At(index);
        if (record == nullptr)
            return;
        record->name = text.left(kMaxTrackNameEdit);
        list->RefreshRecord(record);
    });
    connect(list, &TrackList::ContextMenu, this, [this, list](TrackRecord* record, QPoint at) {
        if (record != nullptr) {
            list->SetSourceEmphasis(record, true);
            setProperty("quillet.popupTrack", list->IndexOf(record));
            Popup(6663)->popup(at);
        } else {
            Popup(kTrackPopupMenu)->popup(at);
        }
    });
    // 3.-6. Colours: the system's dialog background for the client, 428 and 429.
    std::uint32_t background = QApplication::palette().color(QPalette::Window).rgb() & 0xFFFFFF;
    SetBackgroundRgb(this, background);
    SetBackgroundRgb(status, background);
    if (QWidget* corner = FindControl(this, kCornerBoxId))
        SetBackgroundRgb(corner, background);
    // 7. Layout with a horizontal toolbar.
    LayoutMainWindow(this, false, toolbar->width(), toolbar->height());
    return true;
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
            }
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
    bool handled = true;
    TrackList* list = Tracks();
    switch (id) {
        case kCmdRescan:
            RunScan(Handle());
            break;
        case kCmdProductInfo:
            ShowProductInfo(window());
            break;
        case kCmdExit:
            PostMsg(Handle(), WM_CLOSE, 0, 0);
            break;
        case kCmdRaw:
        case kCmdMp3:
        case kCmdWav:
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
        case kOutputTypeButton:
            ShowPopup(6661);
            break;
        case kBitrateButton:
            PrepareBitrateMenu();
            ShowPopup(6662);
            break;
        case kCmdVbr:
            SetBitrateText("VBR");
            break;
        case 508:
            break;
        default:
            if (id >= kCmdBitrateFirst && id <= kCmdBitrateLast) {
                SetBitrateText(QByteArray::number(id - 3500).constData());
            } else if (auto it = ClientCommands().constFind(id);
                       it != ClientCommands().constEnd()) {
                (*it)(*this);
                // The notebook may have chosen another plug-in.
                if (id == kCmdSettings)
                    UpdateMp3Item();
            } else {
                // The settings notebook, writing and CDDB come with their windows.
                handled = id == kCmdSettings || id == 507 || id == 509 || id == 511 || id == 513;
            }
            break;
    }
    if (handled)
        emit CommandDone(id);
    return handled;
}

void MainClient::Close() {
    if (TrackList* list = Tracks()) {
        ClearTrackList(list);
        RemoveTrackListColumns(list);
    }
    SaveOutputChoice();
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
    setWindowTitle(kMainTitle);
    setWindowIcon(ProgramIcon());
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
        if (!item.hint.isEmpty())
            toolbar->SetHint(item.id, item.hint);
    }
    auto* type = qobject_cast<WinButton*>(toolbar->ItemWindow(kOutputTypeButton));
    auto* bitrate = qobject_cast<WinButton*>(toolbar->ItemWindow(kBitrateButton));
    HINI hini = OpenSettings(kProfileName);
    if (hini == 0 || type == nullptr || bitrate == nullptr) {
        if (hini != 0)
            CloseSettings(hini);
        return;
    }
    char buffer[4] = "";
    QuerySetting(hini, "General", "Format", buffer, sizeof buffer, 1);
    type->SetText(buffer[0] != '\0' ? QString::fromLatin1(buffer) : QStringLiteral("WAV"));
    if (buffer[0] != 'M') {
        bitrate->setVisible(false);
        toolbar->Items()->update();
    }
    char rate[4] = "";
    QuerySetting(hini, "General", "Bitrate", rate, sizeof rate, 1);
    bitrate->SetText(rate[0] != '\0' ? QString::fromLatin1(rate) : QStringLiteral("128"));
    CloseSettings(hini);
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
    switch (command) {
        case kCmdRaw:
            type->SetText(QStringLiteral("RAW"));
            break;
        case kCmdMp3:
            type->SetText(QStringLiteral("MP3"));
            break;
        case kCmdWav:
            type->SetText(QStringLiteral("WAV"));
            break;
        default:
            return;
    }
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
    // An empty text removes the key.
    QByteArray format = type->Text().left(3).toUtf8();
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
