// The "Files & Dirs" page (dialog 306): the output directory, the per-disc subdirectory and the
// naming patterns with their live previews.
#pragma once

#include "ui/settings/page.h"

// The sample texts the previews expand the patterns with.
inline constexpr const char* kSampleArtist = "Artist";
inline constexpr const char* kSampleTitle = "Album";
inline constexpr const char* kSampleSong = "Song";

class FilesPage : public SettingsPage {
    Q_OBJECT
  public:
    explicit FilesPage(QWidget* parent);

  protected:
    void Save(PageWriter& out) override;

  private:
    void Load();
    void ApplySubdirectory(bool on);
    void UpdatePreview(int field);
    void Browse();
};
