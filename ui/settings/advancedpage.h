// The "Advanced" page (dialog 305): thread priorities and the grabbing options, the drive's read
// offset and the search that finds it from the disc in the drive.
#pragma once

#include <QTimer>
#include <memory>

#include "ui/settings/page.h"

class QProgressDialog;

class AdvancedPage : public SettingsPage {
    Q_OBJECT
  public:
    explicit AdvancedPage(QWidget* parent);
    // A search still running is stopped, and waited for.
    ~AdvancedPage() override;
    // "Find from disc" is running (its worker has not ended yet).
    bool Searching() const { return search_ != nullptr; }

  protected:
    void Save(PageWriter& out) override;

  private:
    struct Search;
    void Load();
    void SetAutomaticPriority(bool on);
    void ApplyJitter(bool on);
    // Starts the offset search on a thread of its own; the page shows its progress.
    void FindOffset();
    void ShowSearch();
    // The search has ended: says what it found and offers to put the offset in the field.
    void SearchEnded();

    std::unique_ptr<Search> search_;
    QProgressDialog* progress_ = nullptr;
    QTimer poll_;
};
