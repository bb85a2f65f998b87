// The "Advanced" page (dialog 305): thread priorities and the grabbing options.
#pragma once

#include "ui/settings/page.h"

class AdvancedPage : public SettingsPage {
    Q_OBJECT
  public:
    explicit AdvancedPage(QWidget* parent);

  protected:
    void Save(PageWriter& out) override;

  private:
    void Load();
    void SetAutomaticPriority(bool on);
    void ApplyJitter(bool on);
};
