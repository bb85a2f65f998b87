// The "CDDB" page (dialog 301): MusicBrainz and the Cover Art Archive (each with its address,
// the address enabled while it is used) and the lookup after each scan; the cddbp and HTTP
// servers, the proxy and the local cache.
#pragma once

#include "ui/settings/page.h"

// Ports a connection can use; the page offers no other.
inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 65535;

class CddbPage : public SettingsPage {
    Q_OBJECT
  public:
    explicit CddbPage(QWidget* parent);

  protected:
    void Save(PageWriter& out) override;

  private:
    void Load();
    void ApplyProxy(bool on);
    void ApplyOnline();
    void Browse();
};
