// The "FLAC, Opus and Ogg Vorbis" page (dialog 308): the options of the encoders built into the
// program, FLAC's compression level, Opus's bit rate and Vorbis's quality.
#pragma once

#include "ui/settings/page.h"

class EncodersPage : public SettingsPage {
    Q_OBJECT
  public:
    explicit EncodersPage(QWidget* parent);

  protected:
    void Save(PageWriter& out) override;
};
