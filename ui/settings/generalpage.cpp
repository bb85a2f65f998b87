/*
 * Fills the drive list from the CD layer, shows the stored general settings and hands the edited
 * values back for storing. The constructor runs in a fixed order: the list is filled first,
 * because loading checks the stored index against its entries, and the signals are connected last.
 * A stored index that matches no entry is held aside and written back unchanged until the user
 * picks a drive. The Test button follows the number of real drives, which is counted apart from
 * the list's entries.
 */
#include "ui/settings/generalpage.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

#include "cdrom/cdutils.h"
#include "ui/cdinfodialog.h"
#include "ui/programtext.h"

namespace {

constexpr int kDriveList = 600;
constexpr int kTestButton = 501;
constexpr int kBrowseButton = 504;
constexpr int kTempDirField = 910;
constexpr int kUserField = 911;
constexpr int kHostField = 912;
constexpr int kEject = 1238;

// "(name) description" of a drive of the CD layer's list.
QString DriveEntry(std::uint32_t drive) {
    char name[4096] = {};
    char desc[64] = {};
    // The name call gets a pointer to a copy, so whatever it writes there cannot change the drive
    // number that the description call uses next.
    std::uint32_t index = drive;
    // One byte less than the buffer is offered, so the last zero of the cleared array remains as
    // terminator even when the description fills the rest.
    std::uint32_t length = sizeof desc - 1;
    _CduGetCDROMName(&index, name, sizeof name);
    _CduGetCDROMDesc(drive, desc, &length);
    return QStringLiteral("(%1) %2").arg(QString::fromLocal8Bit(name),
                                         QString::fromLocal8Bit(desc));
}

}  // namespace

GeneralPage::GeneralPage(QWidget* parent) : SettingsPage(300, parent) {
    if (!Built())
        return;
    FillDriveList();
    Load();
    if (QComboBox* drives = Drives()) {
        // A pick by the user replaces a stored index that named no drive.
        connect(drives, qOverload<int>(&QComboBox::activated), this, [this] {
            keepStoredDrive_ = false;
            UpdateTest();
        });
        connect(drives, &QComboBox::currentTextChanged, drives, &QWidget::setToolTip);
    }
    if (auto* test = qobject_cast<QPushButton*>(Control(kTestButton)))
        connect(test, &QPushButton::clicked, this, &GeneralPage::Test);
    if (auto* browse = qobject_cast<QPushButton*>(Control(kBrowseButton)))
        connect(browse, &QPushButton::clicked, this, &GeneralPage::Browse);
    UpdateTest();
}

QComboBox* GeneralPage::Drives() const {
    return qobject_cast<QComboBox*>(Control(kDriveList));
}

void GeneralPage::FillDriveList() {
    QComboBox* drives = Drives();
    if (drives == nullptr)
        return;
    drives->clear();
    std::uint32_t count = 0;
    // Called without a buffer, the function serves only to put the number of drives into count.
    _CduGetCDROMName(&count, nullptr, 0);
    driveCount_ = static_cast<int>(count);
    for (std::uint32_t i = 0; i < count; ++i)
        drives->addItem(DriveEntry(i));
    // This line of text makes the list one entry long while driveCount_ stays 0. Code that needs a
    // real drive must therefore test driveCount_ and not the list's length.
    if (count == 0)
        drives->addItem(Message(kMsgNoCdRomInSystem));
    // The list opens as wide as its longest entry (a disc image's path may be longer than the
    // page), and the field's tool tip holds the whole entry.
    QAbstractItemView* list = drives->view();
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int i = 0; i < drives->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(drives->itemText(i)));
    // The entry's margins in the list, its frame and a scroll bar.
    list->setMinimumWidth(widest + 2 * metrics.averageCharWidth() + 2 * list->frameWidth() +
                          list->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    drives->setToolTip(drives->currentText());
}

void GeneralPage::Load() {
    HINI hini = OpenSettings(kProfileName);
    // Absent, or the profile could not be opened: the first entry.
    std::int32_t index = ReadIntSetting(hini, SettingId::GeneralCdRom, DefaultFor::Page);
    if (QComboBox* drives = Drives()) {
        // With three drives, a stored 1 selects the second entry. A stored 5 selects nothing, so
        // the list shows no wrong drive, and 5 is remembered for Save.
        if (index >= 0 && index < drives->count()) {
            drives->setCurrentIndex(index);
        } else {
            drives->setCurrentIndex(-1);
            storedDrive_ = index;
            keepStoredDrive_ = true;
        }
    }
    SetFieldText(kTempDirField,
                 ReadTextSetting(hini, SettingId::GeneralTempDir, kPageTextRoom, DefaultFor::Page));
    SetFieldText(kUserField, ReadTextSetting(hini, SettingId::GeneralUserName, kPageTextRoom,
                                             DefaultFor::Page));
    SetFieldText(kHostField, ReadTextSetting(hini, SettingId::GeneralHostName, kPageTextRoom,
                                             DefaultFor::Page));
    // Any stored value other than 0 checks the box; Save writes it back as 1.
    SetChecked(kEject, ReadIntSetting(hini, SettingId::GeneralEject, DefaultFor::Page) != 0);
    if (hini != 0)
        CloseSettings(hini);
}

void GeneralPage::UpdateTest() {
    QComboBox* drives = Drives();
    // The index alone is not enough: on a system without drives the message entry can be selected
    // at index 0.
    bool drive = drives != nullptr && driveCount_ > 0 && drives->currentIndex() >= 0;
    EnableControls({kTestButton}, drive);
}

void GeneralPage::Test() {
    QComboBox* drives = Drives();
    if (drives == nullptr || driveCount_ == 0 || drives->currentIndex() < 0)
        return;
    // Dialog 203, modal over the notebook, for the drive the list shows.
    ShowCdInfoDialog(window(), static_cast<std::uint32_t>(drives->currentIndex()));
}

void GeneralPage::Browse() {
    BrowseIntoField(kTempDirField);
}

void GeneralPage::Save(PageWriter& out) {
    QComboBox* drives = Drives();
    std::int32_t index = drives != nullptr ? drives->currentIndex() : -1;
    // Without a pick by the user the unmatched index goes back as it was read, so a drive that is
    // absent for the moment does not lose its setting.
    out.Int(SettingId::GeneralCdRom, keepStoredDrive_ ? storedDrive_ : index);
    out.Text(SettingId::GeneralTempDir, FieldText(kTempDirField));
    out.Text(SettingId::GeneralUserName, FieldText(kUserField));
    out.Text(SettingId::GeneralHostName, FieldText(kHostField));
    out.Int(SettingId::GeneralEject, Checked(kEject) ? 1 : 0);
}
