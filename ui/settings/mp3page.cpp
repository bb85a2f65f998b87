#include "ui/settings/mp3page.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <algorithm>

#include "grab/plugin.h"
#include "grab/plugintrust.h"
#include "services/prompt.h"
#include "ui/programtext.h"
#include "ui/template.h"
#include "ui/textspin.h"

namespace {

constexpr int kPluginField = 924;
constexpr int kFindButton = 514;
constexpr int kMono = 1229, kStereo = 1230, kJoint = 1231;
constexpr int kCopyright = 1201, kOriginal = 1202, kUseVbr = 1232, kVbrHeader = 1233;
constexpr int kMinBitrate = 1311, kMaxBitrate = 1312, kVbrQuality = 1313;
constexpr int kMp3Group = 460, kVbrGroup = 457;
constexpr int kMinLabel = 458, kMaxLabel = 459, kQualityLabel = 464;

// A bitrate spin's value is a position in this list: 8 stands for 128 kbit/s and 13, the last, for
// 320. The profile holds the position too, so inserting or reordering entries would change what
// stored settings mean.
constexpr const char* kBitrateTexts[] = {"32",  "40",  "48",  "56",  "64",  "80",  "96",
                                         "112", "128", "160", "192", "224", "256", "320"};
// This covers the number of entries, not their values or order.
static_assert(std::size(kBitrateTexts) == std::size(kMp3Bitrates));

// "/opt/plugins/enc.so" gives "enc.so". A path without a slash comes back whole, and one ending in
// a slash gives an empty text.
std::string FileNamePart(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where Find starts: the stored plug-in's directory, else where the installed plug-ins are,
// else (a build tree, nothing installed) the program's own.
QString PluginStartDirectory() {
    HINI hini = OpenSettings(kProfileName);
    std::string stored =
        ReadTextSetting(hini, SettingId::Mp3Plugin, kPageTextRoom, DefaultFor::Page);
    if (hini != 0)
        CloseSettings(hini);
    if (stored.empty())
        stored = ProgramOwnPlugin();
    QFileInfo file(QString::fromStdString(stored));
    if (!stored.empty() && file.absoluteDir().exists())
        return file.absolutePath();
    const QString installed = QString::fromStdString(DefaultPluginDirectory());
    if (QDir(installed).exists())
        return installed;
    return QCoreApplication::applicationDirPath();
}

}  // namespace

Mp3Page::Mp3Page(QWidget* parent) : SettingsPage(307, parent) {
    if (!Built())
        return;
    for (int id : {kMinBitrate, kMaxBitrate}) {
        // The texts have to be in the spins before Load sets positions in them.
        if (TextSpin* spin = Spin(id))
            spin->SetArray(kBitrateTexts, static_cast<int>(std::size(kBitrateTexts)));
    }
    const SettingDef& quality = SettingInfo(SettingId::Mp3VBRQuality);
    // The limits come from the setting's own definition and go in before either the default or the
    // stored value is set.
    SetSpinRange(kVbrQuality, quality.min, quality.max);
    SetSpinValue(kVbrQuality, quality.pageInt);
    Load();
    if (QCheckBox* box = Check(kUseVbr))
        connect(box, &QCheckBox::clicked, this, [this](bool on) { EnableVbr(on); });
    if (auto* find = qobject_cast<QPushButton*>(Control(kFindButton)))
        connect(find, &QPushButton::clicked, this, &Mp3Page::Find);
}

void Mp3Page::Load() {
    HINI hini = OpenSettings(kProfileName);
    std::int32_t channels = ReadIntSetting(hini, SettingId::Mp3Channels, DefaultFor::Page);
    // A value that names none of the three buttons is the default, as the encoder takes it.
    if (channels != kMono && channels != kStereo && channels != kJoint)
        channels = SettingInfo(SettingId::Mp3Channels).pageInt;
    SetChecked(channels, true);
    SetChecked(kCopyright, ReadIntSetting(hini, SettingId::Mp3Protected, DefaultFor::Page) != 0);
    SetChecked(kOriginal, ReadIntSetting(hini, SettingId::Mp3Original, DefaultFor::Page) != 0);
    bool vbr = ReadIntSetting(hini, SettingId::Mp3UseVBR, DefaultFor::Page) != 0;
    SetChecked(kUseVbr, vbr);
    EnableVbr(vbr);
    SetChecked(kVbrHeader, ReadIntSetting(hini, SettingId::Mp3CreateVBRTAG, DefaultFor::Page) != 0);
    std::string plugin =
        ReadTextSetting(hini, SettingId::Mp3Plugin, kPageTextRoom, DefaultFor::Page);
    // Unset: the program's own plug-in, named here and not stored.
    if (plugin.empty())
        plugin = ProgramOwnPlugin();
    if (ShowPlugin(plugin)) {
        // The plug-in decides: its VBR support enables the VBR controls and the switch. Only a
        // trusted plug-in is asked (asking runs it); an untrusted one offers no VBR until the
        // user trusts it.
        bool supports = PluginSupportsVbr(plugin.c_str()) != 0;
        EnableVbr(supports);
        EnableControls({kUseVbr}, supports);
    }
    SetSpinValue(kMinBitrate, ReadIntSetting(hini, SettingId::Mp3MinimumBitrate, DefaultFor::Page));
    SetSpinValue(kMaxBitrate, ReadIntSetting(hini, SettingId::Mp3MaximumBitrate, DefaultFor::Page));
    SetSpinValue(kVbrQuality, ReadIntSetting(hini, SettingId::Mp3VBRQuality, DefaultFor::Page));
    if (hini != 0)
        CloseSettings(hini);
}

bool Mp3Page::ShowPlugin(const std::string& path) {
    // Read from the file's symbols: the page never runs a plug-in the user did not choose.
    bool usable = !path.empty() && PluginRefusalReason(path.c_str()).empty();
    SetFieldText(kPluginField, usable ? FileNamePart(path) : std::string());
    if (!usable)
        EnableMp3(false);
    return usable;
}

void Mp3Page::EnableMp3(bool enable) {
    EnableControls({kMono, kStereo, kJoint, kCopyright, kOriginal, kUseVbr, kMp3Group}, enable);
    // The VBR controls follow the rest, so a caller that wants them otherwise has to call
    // EnableVbr afterwards.
    EnableVbr(enable);
}

void Mp3Page::EnableVbr(bool enable) {
    // kUseVbr is left out on purpose: the user must still be able to click the switch while the
    // controls it governs are disabled.
    EnableControls({kVbrGroup, kMinLabel, kMaxLabel, kQualityLabel, kMinBitrate, kMaxBitrate,
                    kVbrQuality, kVbrHeader},
                   enable);
}

void Mp3Page::Tell(const std::string& text, std::uint32_t icon) {
    MessageBoxRequest box;
    box.owner = Handle();
    box.caption = ProgramMessage(kMsgMp3OptionsCaption);
    box.text = text;
    box.style = MB_OK | icon | MB_MOVEABLE;
    PromptMessageBox(box);
}

void Mp3Page::Find() {
    QFileDialog dialog(window(), Message(kMsgAddPluginTitle), PluginStartDirectory());
    SetControlId(&dialog, kFindButton);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("*.so"), QStringLiteral("*.DLL")});
    dialog.setLabelText(QFileDialog::Accept, Message(kMsgAddButton));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    FindChosen(dialog.selectedFiles().constFirst());
}

void Mp3Page::FindChosen(const QString& chosen) {
    if (chosen.isEmpty())
        return;
    std::string path = chosen.toStdString();
    if (path.size() > static_cast<std::size_t>(kMaxPluginPath)) {
        // Stored cut it would name another file; the stored plug-in stays.
        Tell(FormatProgramMessage(kMsgPluginPathTooLong, kMaxPluginPath, path.c_str()), MB_ERROR);
        return;
    }
    // The stored plug-in is still the one grabs use, so on a refusal the page goes on showing
    // it. The file's symbols are read first, without running it; a file that looks like a
    // plug-in is the user's choice, trusted from now on, and only then loaded for its box.
    auto refuse = [&](const std::string& why) {
        Tell(FormatProgramMessage(kMsgNotAPlugin, path.c_str(), why.c_str()), MB_ERROR);
    };
    if (std::string why = PluginRefusalReason(path.c_str()); !why.empty())
        return refuse(why);
    if (std::string why; !TrustPlugin(path, &why)) {
        Tell(FormatProgramMessage(kMsgPluginUntrusted, path.c_str(), why.c_str()), MB_ERROR);
        return;
    }
    if (std::string why; ShowPluginInfo(Handle(), path.c_str(), 0, &why) != 1)
        return refuse(why);
    // Stored at once, not with the notebook's OK: the one key of the page that Cancel keeps.
    SettingsBatch plugin;
    AddTextSetting(plugin, SettingId::Mp3Plugin, path);
    std::string profile;
    if (int error = StoreSettings(kProfileName, plugin, profile); error != 0) {
        Tell(FormatProgramMessage(kMsgPluginNotStored, profile.c_str(),
                                  SettingsFailureReason(profile, error).c_str()),
             MB_ERROR);
        return;
    }
    SetFieldText(kPluginField, FileNamePart(path));
    EnableMp3(true);
    EnableVbr(false);
    EnableControls({kUseVbr}, PluginSupportsVbr(path.c_str()) != 0);
}

void Mp3Page::Save(PageWriter& out) {
    std::int32_t channels = SettingInfo(SettingId::Mp3Channels).pageInt;
    for (int id : {kMono, kStereo, kJoint}) {
        if (Checked(id)) {
            channels = id;
            break;
        }
    }
    out.Int(SettingId::Mp3Channels, channels);
    out.Int(SettingId::Mp3Original, Checked(kOriginal) ? 1 : 0);
    out.Int(SettingId::Mp3Protected, Checked(kCopyright) ? 1 : 0);
    out.Int(SettingId::Mp3CreateVBRTAG, Checked(kVbrHeader) ? 1 : 0);
    out.Int(SettingId::Mp3UseVBR, Checked(kUseVbr) ? 1 : 0);
    out.Int(SettingId::Mp3VBRQuality, SpinValue(kVbrQuality));
    int minimum = SpinValue(kMinBitrate);
    int maximum = SpinValue(kMaxBitrate);
    // The encoder takes the range as it is given; a crossed one is stored in order.
    int low = std::min(minimum, maximum);
    int high = std::max(minimum, maximum);
    out.Int(SettingId::Mp3MinimumBitrate, low);
    out.Int(SettingId::Mp3MaximumBitrate, high);
}

// Shown and said once it is stored; a profile that refused the batch is reported by the
// notebook, and the next OK orders them again.
void Mp3Page::Stored() {
    int minimum = SpinValue(kMinBitrate);
    int maximum = SpinValue(kMaxBitrate);
    if (minimum <= maximum)
        return;
    SetSpinValue(kMinBitrate, maximum);
    SetSpinValue(kMaxBitrate, minimum);
    Tell(FormatProgramMessage(kMsgBitratesSwapped, kBitrateTexts[maximum], kBitrateTexts[minimum]),
         MB_INFORMATION);
}
