/*
 * Loads the settings for online lookups into the page, keeps dependent fields enabled or disabled
 * as their check boxes change, and writes the fields back through Save. ApplyProxy follows the one
 * proxy box, while ApplyOnline derives its state from two boxes at once, since cover art depends
 * on MusicBrainz. Both run from Load as well as from clicks, so the page opens in a consistent
 * state. Disabling a field does not clear it.
 */
#include "ui/settings/cddbpage.h"

#include <QCheckBox>
#include <QPushButton>
#include <iterator>

namespace {

constexpr int kServerField = 908, kPortSpin = 1300;
constexpr int kHttpServerField = 918, kHttpDirField = 919, kUseHttp = 1215;
constexpr int kUseProxy = 1214, kProxyGroup = 450, kProxyAddressLabel = 448, kProxyPortLabel = 449,
              kProxyField = 917, kProxyPortSpin = 1309;
constexpr int kDirectoryField = 909, kBrowseButton = 504;
constexpr int kUseMusicBrainz = 1236, kMusicBrainzField = 926, kUseCoverArt = 1237,
              kCoverArtField = 927, kAutoLookup = 1238;

// A stored port no connection could use shows the default.
int PortOf(HINI hini, SettingId id) {
    std::int32_t port = ReadIntSetting(hini, id, DefaultFor::Page);
    return port >= kFirstPort && port <= kLastPort ? port : SettingInfo(id).pageInt;
}

}  // namespace

CddbPage::CddbPage(QWidget* parent) : SettingsPage(301, parent) {
    if (!Built())
        return;
    // Both ranges are set before Load, because a Qt spin box clamps a value to its current range
    // and a high port would be cut down.
    SetSpinRange(kPortSpin, kFirstPort, kLastPort);
    SetSpinRange(kProxyPortSpin, kFirstPort, kLastPort);
    Load();
    if (QCheckBox* box = Check(kUseProxy))
        connect(box, &QCheckBox::clicked, this, [this](bool on) { ApplyProxy(on); });
    // Both boxes share one handler without an argument: ApplyOnline reads the two states itself,
    // and a click is signalled after the box has changed.
    for (int id : {kUseMusicBrainz, kUseCoverArt}) {
        if (QCheckBox* box = Check(id))
            connect(box, &QCheckBox::clicked, this, [this] { ApplyOnline(); });
    }
    if (auto* browse = qobject_cast<QPushButton*>(Control(kBrowseButton)))
        connect(browse, &QPushButton::clicked, this, &CddbPage::Browse);
    // The online group stands at the top of the page: Tab starts there.
    const int order[] = {kUseMusicBrainz, kMusicBrainzField, kUseCoverArt,
                         kCoverArtField,  kAutoLookup,       kServerField};
    // Links neighbours, so the six ids make five pairs. A missing control drops the pairs it
    // belongs to and leaves the other links in place.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget* from = Control(order[i]);
        QWidget* to = Control(order[i + 1]);
        if (from != nullptr && to != nullptr)
            QWidget::setTabOrder(from, to);
    }
}

void CddbPage::Load() {
    HINI hini = OpenSettings(kProfileName);
    auto text = [hini](SettingId id) {
        return ReadTextSetting(hini, id, kPageTextRoom, DefaultFor::Page);
    };
    SetFieldText(kDirectoryField, text(SettingId::CddbDirectory));
    SetFieldText(kServerField, text(SettingId::CddbServer));
    SetFieldText(kProxyField, text(SettingId::CddbProxyServer));
    SetFieldText(kHttpServerField, text(SettingId::CddbHTTPServer));
    SetFieldText(kHttpDirField, text(SettingId::CddbHTTPDir));
    SetSpinValue(kPortSpin, PortOf(hini, SettingId::CddbPort));
    SetSpinValue(kProxyPortSpin, PortOf(hini, SettingId::CddbProxyPort));
    bool proxy = ReadIntSetting(hini, SettingId::CddbUseProxy, DefaultFor::Page) != 0;
    SetChecked(kUseProxy, proxy);
    // Called by hand because setting the box from code does not raise the clicked signal.
    ApplyProxy(proxy);
    SetChecked(kUseHttp, ReadIntSetting(hini, SettingId::CddbUseHTTP, DefaultFor::Page) != 0);
    SetFieldText(kMusicBrainzField, text(SettingId::MusicBrainzServer));
    SetFieldText(kCoverArtField, text(SettingId::CoverArtServer));
    auto on = [hini](SettingId id) { return ReadIntSetting(hini, id, DefaultFor::Page) != 0; };
    SetChecked(kUseMusicBrainz, on(SettingId::MusicBrainzUse));
    SetChecked(kUseCoverArt, on(SettingId::CoverArtUse));
    SetChecked(kAutoLookup, on(SettingId::CddbAutoLookup));
    // Has to follow the two SetChecked calls for MusicBrainz and cover art, since it reads those
    // boxes.
    ApplyOnline();
    if (hini != 0)
        CloseSettings(hini);
}

void CddbPage::ApplyProxy(bool on) {
    EnableControls({kProxyGroup, kProxyAddressLabel, kProxyPortLabel, kProxyField, kProxyPortSpin},
                   on);
}

void CddbPage::ApplyOnline() {
    // The front image belongs to a MusicBrainz release: without MusicBrainz there is none.
    const bool musicBrainz = Checked(kUseMusicBrainz);
    // The cover art box is disabled but keeps its tick, so it returns as it was when MusicBrainz
    // is switched on again.
    EnableControls({kMusicBrainzField, kUseCoverArt}, musicBrainz);
    // The address needs both boxes: with cover art ticked but MusicBrainz not, it stays disabled.
    EnableControls({kCoverArtField}, musicBrainz && Checked(kUseCoverArt));
}

void CddbPage::Browse() {
    BrowseIntoField(kDirectoryField);
}

// Writes the disabled fields as well, so a proxy address survives while the proxy is switched off.
void CddbPage::Save(PageWriter& out) {
    out.Text(SettingId::CddbDirectory, FieldText(kDirectoryField));
    out.Text(SettingId::CddbServer, FieldText(kServerField));
    out.Int(SettingId::CddbPort, SpinValue(kPortSpin));
    out.Text(SettingId::CddbHTTPServer, FieldText(kHttpServerField));
    out.Text(SettingId::CddbHTTPDir, FieldText(kHttpDirField));
    out.Text(SettingId::CddbProxyServer, FieldText(kProxyField));
    out.Int(SettingId::CddbProxyPort, SpinValue(kProxyPortSpin));
    out.Int(SettingId::CddbUseProxy, Checked(kUseProxy) ? 1 : 0);
    out.Int(SettingId::CddbUseHTTP, Checked(kUseHttp) ? 1 : 0);
    out.Text(SettingId::MusicBrainzServer, FieldText(kMusicBrainzField));
    out.Int(SettingId::MusicBrainzUse, Checked(kUseMusicBrainz) ? 1 : 0);
    out.Text(SettingId::CoverArtServer, FieldText(kCoverArtField));
    out.Int(SettingId::CoverArtUse, Checked(kUseCoverArt) ? 1 : 0);
    out.Int(SettingId::CddbAutoLookup, Checked(kAutoLookup) ? 1 : 0);
}
