/*
 * Treats the texts of the toolbar's type and bit rate buttons as the current output choice: the
 * menus set them, a write reads them, and they are loaded from and saved to the profile. Except
 * when the stored choice is first shown, the buttons are reached through one toolbar pointer, and
 * without it these functions leave things as they are. The type is cut to three characters before
 * it is turned into a kind or handed out, so a longer label such as "FLAC" is read as "FLA".
 */
#include "ui/outputtype.h"

#include <QAction>
#include <QMenu>

#include "grab/plugin.h"
#include "grab/runsettings.h"
#include "settings/keys.h"
#include "settings/profile.h"
#include "ui/controls/toolbar.h"
#include "ui/controls/winbutton.h"
#include "ui/template.h"

namespace {

constexpr std::uint32_t kButtonTextBuffer = 4;  // the toolbar's type and rate: 3 characters

// Not owned: it has to be cleared before the toolbar is destroyed, or ToolbarButton would follow a
// dangling pointer.
Toolbar* g_toolbar = nullptr;

// Null without a toolbar, and also when the item is missing or is not a WinButton, so callers test
// the button alone.
WinButton* ToolbarButton(int id) {
    return g_toolbar != nullptr ? qobject_cast<WinButton*>(g_toolbar->ItemWindow(id)) : nullptr;
}

}  // namespace

void SetOutputToolbar(Toolbar* toolbar) {
    g_toolbar = toolbar;
}

Toolbar* OutputToolbar() {
    return g_toolbar;
}

void UpdateMp3Item(QMenu* typeMenu) {
    if (QAction* mp3 = FindMenuItem(typeMenu, kCmdMp3)) {
        mp3->setEnabled(ConfiguredPluginUsable());
    }
}

void PrepareBitrateMenu(QMenu* bitrateMenu) {
    QAction* vbr = FindMenuItem(bitrateMenu, kCmdVbr);
    // Without a usable plug-in the entry keeps the state it already has.
    if (vbr == nullptr || !ConfiguredPluginUsable())
        return;
    // The plug-in is asked before the profile: when it has no VBR, the stored setting cannot
    // enable the entry.
    if (!ConfiguredPluginSupportsVbr()) {
        vbr->setEnabled(false);
        return;
    }
    HINI hini = OpenSettings(kProfileName);
    vbr->setEnabled(ReadIntSetting(hini, SettingId::Mp3UseVBR, DefaultFor::Page) != 0);
    CloseSettings(hini);
}

void ShowStoredOutputChoice(Toolbar* toolbar) {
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
    // The first letter decides: "MP3" keeps the bit rate button, while "WAV", "FLAC" or an empty
    // format hides it.
    if (format.empty() || format[0] != 'M') {
        bitrate->setVisible(false);
        toolbar->Items()->update();
    }
    // Set on a hidden button too, because SetOutputType only shows the button again when MP3 is
    // chosen and does not give it a text.
    bitrate->SetText(QString::fromStdString(rate));
}

void SetOutputType(QWidget*, int command) {
    WinButton* type = ToolbarButton(kOutputTypeButton);
    WinButton* bitrate = ToolbarButton(kBitrateButton);
    if (type == nullptr || bitrate == nullptr)
        return;
    // Each known command picks a kind; any other returns before a button is touched.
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

// A null text empties the button, and the next SaveOutputChoice then removes the stored rate.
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
    // Taken from the button even while it is hidden, so the MP3 rate is still stored when another
    // type is chosen.
    QByteArray rate = bitrate->Text().left(3).toUtf8();
    WriteSetting(hini, "General", "Format", format.constData(), 0);
    WriteSetting(hini, "General", "Bitrate", rate.constData(), 0);
    CloseSettings(hini);
}

std::string OutputTypeText() {
    WinButton* type = ToolbarButton(kOutputTypeButton);
    return type != nullptr ? type->Text().left(3).toStdString() : "";
}

// The kind is set first because the rate depends on it: "MP3" with "192" passes "192" to
// GrabBitrateOf, while "WAV" gives 0 whatever text the hidden button still holds. With a type
// button present, settings must not be null.
void ReadOutputChoice(RunSettings* settings) {
    if (WinButton* type = ToolbarButton(kOutputTypeButton)) {
        settings->kind = GrabKindOf(type->Text().left(3).toUtf8().constData());
        WinButton* bitrate = ToolbarButton(kBitrateButton);
        settings->bitrate = settings->kind == kGrabMp3 && bitrate != nullptr
                                ? GrabBitrateOf(bitrate->Text().left(3).toUtf8().constData())
                                : 0;
    }
}
