// The "AccurateRip" page (dialog 309): whether each rip is looked up in the AccurateRip
// database and on which server, and how the tracks are verified (Advanced/SecureMode).
#pragma once

#include "ui/settings/page.h"

class AccuratePage : public SettingsPage {
    Q_OBJECT
  public:
    explicit AccuratePage(QWidget* parent);

  protected:
    void Save(PageWriter& out) override;

  private:
    void Load();
};
