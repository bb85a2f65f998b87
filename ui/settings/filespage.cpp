/*
 * Loads the output directory, the naming patterns and the extra file options into the page and
 * writes them back through Save. While the user edits a pattern, UpdatePreview runs it through
 * PlanOutput with sample names and shows the result next to it. The subdirectory box controls
 * whether the directory pattern and its preview are enabled.
 */
#include "ui/settings/filespage.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "settings/outputplan.h"

namespace {

constexpr int kSubdirectories = 1213;
constexpr int kDirectoryField = 916;
constexpr int kBrowseButton = 504;
constexpr int kDirPatternField = 914;
constexpr int kFilePatternField = 915;
constexpr int kDirPatternLabel = 447;
constexpr int kDirPreviewLabel = 446;
constexpr int kDirPreview = 444;
constexpr int kFilePreview = 445;
constexpr int kReplayGain = 1235;
constexpr int kCueSheet = 1236;
constexpr int kPlaylist = 1237;

}  // namespace

FilesPage::FilesPage(QWidget* parent) : SettingsPage(306, parent) {
    if (!Built())
        return;
    // Runs before the signals are connected, so filling the pattern fields does not trigger
    // previews halfway; Load makes both previews itself at its end.
    Load();
    for (int field : {kDirPatternField, kFilePatternField}) {
        // The field id is captured by value, so one handler serves both patterns and tells
        // UpdatePreview which of them changed.
        if (QLineEdit* edit = Field(field))
            connect(edit, &QLineEdit::textChanged, this, [this, field] { UpdatePreview(field); });
    }
    if (QCheckBox* box = Check(kSubdirectories))
        connect(box, &QCheckBox::clicked, this, [this](bool on) { ApplySubdirectory(on); });
    if (auto* browse = qobject_cast<QPushButton*>(Control(kBrowseButton)))
        connect(browse, &QPushButton::clicked, this, &FilesPage::Browse);
}

void FilesPage::Load() {
    HINI hini = OpenSettings(kProfileName);
    SetFieldText(kDirPatternField, ReadTextSetting(hini, SettingId::FilesDirPattern, kPageTextRoom,
                                                   DefaultFor::Page));
    SetFieldText(kFilePatternField, ReadTextSetting(hini, SettingId::FilesFilePattern,
                                                    kPageTextRoom, DefaultFor::Page));
    // Only exactly 1 makes a subdirectory, so only 1 ticks the box.
    bool subdirectories = ReadIntSetting(hini, SettingId::FilesCreateDirs, DefaultFor::Page) == 1;
    SetChecked(kSubdirectories, subdirectories);
    ApplySubdirectory(subdirectories);
    SetFieldText(kDirectoryField,
                 ReadTextSetting(hini, SettingId::FilesDirectory, kPageTextRoom, DefaultFor::Page));
    // Unlike the subdirectory box, these three are ticked for any value other than 0.
    for (auto [box, id] : {std::pair{kReplayGain, SettingId::FilesReplayGain},
                           {kCueSheet, SettingId::FilesCueSheet},
                           {kPlaylist, SettingId::FilesPlaylist}})
        SetChecked(box, ReadIntSetting(hini, id, DefaultFor::Page) != 0);
    if (hini != 0)
        CloseSettings(hini);
    UpdatePreview(kFilePatternField);
    UpdatePreview(kDirPatternField);
}

// Load passes the stored state and a click passes the box's new one; in both cases the box and the
// four dependent controls end up in step.
void FilesPage::ApplySubdirectory(bool on) {
    SetChecked(kSubdirectories, on);
    EnableControls({kDirPreviewLabel, kDirPatternLabel, kDirPatternField, kDirPreview}, on);
}

void FilesPage::UpdatePreview(int field) {
    // One method serves both fields: the file pattern fills the file preview, and any other id is
    // treated as the directory pattern.
    bool fileMode = field == kFilePatternField;
    auto* preview = qobject_cast<QLabel*>(Control(fileMode ? kFilePreview : kDirPreview));
    if (preview == nullptr)
        return;
    // The plan the grab makes, for a sample disc: the subdirectory's name alone, or track 1's.
    NamingSettings naming;
    // Set whatever the page's box says, so the plan has a subdirectory name to show even while the
    // box is unticked.
    naming.createDirs = true;
    (fileMode ? naming.filePattern : naming.dirPattern) = FieldText(field);
    const OutputPlan plan =
        PlanOutput(naming, "", kSampleTitle, kSampleArtist, {TrackName{0, kSampleSong}});
    // Index 0 belongs to the single sample track passed in above. The base directory passed is
    // empty, so plan.directory holds the subdirectory without a path before it.
    preview->setText(QString::fromStdString(fileMode ? plan.files[0].name : plan.directory));
}

void FilesPage::Browse() {
    BrowseIntoField(kDirectoryField);
}

// The directory pattern is written even when subdirectories are off, so it is still there when
// they are switched on again.
void FilesPage::Save(PageWriter& out) {
    out.Text(SettingId::FilesDirPattern, FieldText(kDirPatternField));
    out.Text(SettingId::FilesFilePattern, FieldText(kFilePatternField));
    out.Text(SettingId::FilesDirectory, FieldText(kDirectoryField));
    out.Int(SettingId::FilesCreateDirs, Checked(kSubdirectories) ? 1 : 0);
    out.Int(SettingId::FilesReplayGain, Checked(kReplayGain) ? 1 : 0);
    out.Int(SettingId::FilesCueSheet, Checked(kCueSheet) ? 1 : 0);
    out.Int(SettingId::FilesPlaylist, Checked(kPlaylist) ? 1 : 0);
}
