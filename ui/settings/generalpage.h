// The "General" page (dialog 300): the CD-ROM drive, the temporary directory and the names sent
// in the CDDB greeting.
#pragma once

#include <cstdint>

#include "ui/settings/page.h"

class QComboBox;

class GeneralPage : public SettingsPage {
    Q_OBJECT
  public:
    explicit GeneralPage(QWidget* parent);

  protected:
    void Save(PageWriter& out) override;

  private:
    void FillDriveList();
    void Load();
    void UpdateTest();
    void Test();
    void Browse();
    QComboBox* Drives() const;

    int driveCount_ = 0;
    // "CD-ROM" as stored when it names no entry of the list; kept unless the user picks one.
    std::int32_t storedDrive_ = 0;
    bool keepStoredDrive_ = false;
};
