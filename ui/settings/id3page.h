// The "MP3 ID3 Tag" page (dialog 304): for each text of the tag, the CDDB text, a fixed text or
// nothing.
#pragma once

#include "ui/settings/page.h"

class Id3Page : public SettingsPage {
    Q_OBJECT
  public:
    explicit Id3Page(QWidget* parent);

  protected:
    void Save(PageWriter& out) override;

  private:
    void Load();
    void ApplyGroup(int button);
};
