#include "ui/settings/encoderspage.h"

namespace {

constexpr int kFlacLevel = 1314, kOpusBitrate = 1315, kVorbisQuality = 1316;

struct SpinKey {
    int id;
    SettingId key;
};
constexpr SpinKey kSpins[] = {{kFlacLevel, SettingId::FlacLevel},
                              {kOpusBitrate, SettingId::OpusBitrate},
                              {kVorbisQuality, SettingId::VorbisQuality}};

}  // namespace

EncodersPage::EncodersPage(QWidget* parent) : SettingsPage(308, parent) {
    if (!Built())
        return;
    // The ranges come from the key table, so the page cannot offer what a reader refuses; the
    // encoders are part of the program, so every field is always open.
    HINI hini = OpenSettings(kProfileName);
    for (const SpinKey& s : kSpins) {
        const SettingDef& def = SettingInfo(s.key);
        SetSpinRange(s.id, def.min, def.max);
        SetSpinValue(s.id, ReadIntSetting(hini, s.key, DefaultFor::Page));
    }
    if (hini != 0)
        CloseSettings(hini);
}

void EncodersPage::Save(PageWriter& out) {
    for (const SpinKey& s : kSpins)
        out.Int(s.key, SpinValue(s.id));
}
