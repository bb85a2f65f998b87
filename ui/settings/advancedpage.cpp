#include "ui/settings/advancedpage.h"

#include <QCheckBox>
#include <span>

namespace {

constexpr int kGrabClass = 1301, kGrabDelta = 1302, kEncClass = 1303, kEncDelta = 1304;
constexpr int kSecBurst = 1305, kSecRetry = 1306, kSpinDelay = 1307, kJittRetry = 1308;
constexpr int kAutoPriority = 1211, kJitter = 1212, kContAfterFail = 1213;
// The project's own: every track read twice and compared, in plain and secure mode alike.
constexpr int kTestCopy = 1234;
// The project's own: the encoder threads of a run, 0 for one per core.
constexpr int kEncoders = 1309;
constexpr int kJitterGroup = 439, kJitterLabel = 440;
constexpr int kClassLabel = 433, kDeltaLabel = 434, kEncLabel = 435, kGrabLabel = 438;

struct SpinKey {
    int id;
    SettingId key;
};
constexpr SpinKey kPrioritySpins[] = {{kGrabClass, SettingId::AdvancedGrabClass},
                                      {kGrabDelta, SettingId::AdvancedGrabDelta},
                                      {kEncClass, SettingId::AdvancedEncClass},
                                      {kEncDelta, SettingId::AdvancedEncDelta}};
constexpr SpinKey kGrabbingSpins[] = {{kSecBurst, SettingId::AdvancedSecBurst},
                                      {kSecRetry, SettingId::AdvancedSecRetry},
                                      {kSpinDelay, SettingId::AdvancedSpinDelay},
                                      {kJittRetry, SettingId::AdvancedJittRetry},
                                      {kEncoders, SettingId::AdvancedEncoders}};

}  // namespace

AdvancedPage::AdvancedPage(QWidget* parent) : SettingsPage(305, parent) {
    if (!Built())
        return;
    // The ranges come from the key table, so the page cannot offer what a reader refuses.
    for (const auto& spins :
         {std::span<const SpinKey>(kPrioritySpins), std::span<const SpinKey>(kGrabbingSpins)}) {
        for (const SpinKey& s : spins) {
            const SettingDef& def = SettingInfo(s.key);
            SetSpinRange(s.id, def.min, def.max);
        }
    }
    Load();
    if (QCheckBox* box = Check(kAutoPriority))
        connect(box, &QCheckBox::clicked, this, [this](bool on) { SetAutomaticPriority(on); });
    if (QCheckBox* box = Check(kJitter))
        connect(box, &QCheckBox::clicked, this, [this](bool on) { ApplyJitter(on); });
}

void AdvancedPage::Load() {
    HINI hini = OpenSettings(kProfileName);
    bool jitter = ReadIntSetting(hini, SettingId::AdvancedJitterOpts, DefaultFor::Page) != 0;
    SetChecked(kJitter, jitter);
    ApplyJitter(jitter);
    SetChecked(kContAfterFail,
               ReadIntSetting(hini, SettingId::AdvancedContAfterFail, DefaultFor::Page) != 0);
    SetChecked(kTestCopy, ReadIntSetting(hini, SettingId::AdvancedTestCopy, DefaultFor::Page) != 0);
    // The grab reads the burst, retries and delay whatever the priority mode: they are shown as
    // stored, so an OK stores back what the grab used.
    for (const SpinKey& s : kGrabbingSpins)
        SetSpinValue(s.id, ReadIntSetting(hini, s.key, DefaultFor::Page));
    bool automatic = ReadIntSetting(hini, SettingId::AdvancedPrioAuto, DefaultFor::Page) != 0;
    if (!automatic) {
        for (const SpinKey& s : kPrioritySpins)
            SetSpinValue(s.id, ReadIntSetting(hini, s.key, DefaultFor::Page));
    }
    SetAutomaticPriority(automatic);
    if (hini != 0)
        CloseSettings(hini);
}

void AdvancedPage::SetAutomaticPriority(bool on) {
    if (on) {
        for (const SpinKey& s : kPrioritySpins)
            SetSpinValue(s.id, SettingInfo(s.key).pageInt);
    }
    SetChecked(kAutoPriority, on);
    EnableControls({kGrabClass, kGrabDelta, kEncClass, kEncDelta, kClassLabel, kDeltaLabel,
                    kEncLabel, kGrabLabel},
                   !on);
}

void AdvancedPage::ApplyJitter(bool on) {
    EnableControls({kJitterGroup, kJitterLabel, kContAfterFail, kJittRetry}, on);
}

void AdvancedPage::Save(PageWriter& out) {
    out.Int(SettingId::AdvancedPrioAuto, Checked(kAutoPriority) ? 1 : 0);
    out.Int(SettingId::AdvancedGrabClass, SpinValue(kGrabClass));
    out.Int(SettingId::AdvancedEncClass, SpinValue(kEncClass));
    out.Int(SettingId::AdvancedGrabDelta, SpinValue(kGrabDelta));
    out.Int(SettingId::AdvancedEncDelta, SpinValue(kEncDelta));
    out.Int(SettingId::AdvancedSecBurst, SpinValue(kSecBurst));
    out.Int(SettingId::AdvancedSpinDelay, SpinValue(kSpinDelay));
    out.Int(SettingId::AdvancedSecRetry, SpinValue(kSecRetry));
    out.Int(SettingId::AdvancedJittRetry, SpinValue(kJittRetry));
    out.Int(SettingId::AdvancedJitterOpts, Checked(kJitter) ? 1 : 0);
    out.Int(SettingId::AdvancedContAfterFail, Checked(kContAfterFail) ? 1 : 0);
    out.Int(SettingId::AdvancedTestCopy, Checked(kTestCopy) ? 1 : 0);
    out.Int(SettingId::AdvancedEncoders, SpinValue(kEncoders));
}
