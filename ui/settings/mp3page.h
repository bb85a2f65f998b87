// The "MP3 Options" page (dialog 307): the encoder plug-in and the options handed to it.
#pragma once

#include <QString>

#include "ui/settings/page.h"

// The longest plug-in path the loader reads whole (its buffer less the terminator).
inline constexpr int kMaxPluginPath = 259;

class Mp3Page : public SettingsPage {
    Q_OBJECT
  public:
    explicit Mp3Page(QWidget* parent);

    // Find (command 514) with the file the user chose; an empty path is a cancelled dialog.
    void FindChosen(const QString& path);
    void Stored() override;

  protected:
    void Save(PageWriter& out) override;

  private:
    void Load();
    void Find();
    // Field 924 and the enabling for a plug-in path; false when it is no usable plug-in.
    bool ShowPlugin(const std::string& path);
    void EnableMp3(bool enable);
    void EnableVbr(bool enable);
    void Tell(const std::string& text, std::uint32_t icon);
};
