// The "CDDB" page (dialog 301): the cddbp and HTTP servers, the proxy and the local cache.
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
    void Browse();
};
