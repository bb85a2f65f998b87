/*
 * Shows three AccurateRip settings in the page's controls and writes them back through Save. The
 * verifying mode is a number in the settings but a group of three buttons on the page, so Load and
 * Save translate between the value and the position in kSecureModes.
 */
#include "ui/settings/accuratepage.h"

namespace {

constexpr int kLookup = 1235, kServerField = 924;
// The three ways of verifying, in the order of Advanced/SecureMode's values.
constexpr int kSecureModes[] = {1236, 1237, 1238};

}  // namespace

AccuratePage::AccuratePage(QWidget* parent) : SettingsPage(309, parent) {
    if (!Built())
        return;
    Load();
}

void AccuratePage::Load() {
    HINI hini = OpenSettings(kProfileName);
    SetChecked(kLookup, ReadIntSetting(hini, SettingId::AccurateRipLookup, DefaultFor::Page) != 0);
    SetFieldText(kServerField, ReadTextSetting(hini, SettingId::AccurateRipServer, kPageTextRoom,
                                               DefaultFor::Page));
    // The key table's range keeps the value one of the three.
    const std::int32_t mode = ReadIntSetting(hini, SettingId::AdvancedSecureMode, DefaultFor::Page);
    // The index is checked before use: 2 picks the third button, while 3 or -1 would pick the
    // first.
    SetChecked(kSecureModes[mode >= 0 && mode < 3 ? mode : 0], true);
    if (hini != 0)
        CloseSettings(hini);
}

void AccuratePage::Save(PageWriter& out) {
    out.Int(SettingId::AccurateRipLookup, Checked(kLookup) ? 1 : 0);
    out.Text(SettingId::AccurateRipServer, FieldText(kServerField));
    // Starts from the key table's page default, which is stored if none of the three is checked.
    std::int32_t mode = SettingInfo(SettingId::AdvancedSecureMode).pageInt;
    for (int i = 0; i < 3; ++i) {
        if (Checked(kSecureModes[i]))
            mode = i;
    }
    out.Int(SettingId::AdvancedSecureMode, mode);
}
