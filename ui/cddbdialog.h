// Dialog 205 "CDDB Connection...": runs one CDDB lookup. It starts the lookup thread, shows its
// status texts in their colours, forwards the results (genre, track names, artist, title) to the
// main window's client and closes on the thread's close request.
//
// Cancel (the button, Escape, the window's close button) ends the dialog at once. The thread
// cannot be stopped in its socket calls, so it runs on to its end: it is handed to the lookup
// job (AbandonCddbLookup), asks the user nothing more, its late messages are dropped with their
// texts, and its session goes when it ends. Until then CddbLookupRunning() is true.
#pragma once

#include <QDialog>
#include <memory>
#include <thread>

#include "ui/postedevent.h"

struct CddbSession;
class QLabel;

inline constexpr int kCddbDialogId = 205;
inline constexpr int kCddbStatusId = 431;
inline constexpr int kCddbCancelId = 2;

class CddbConnectionDialog : public QDialog {
    Q_OBJECT
  public:
    // owner: the main frame; client: where the results go. Starts the lookup.
    CddbConnectionDialog(QWidget* owner, Hwnd client);
    ~CddbConnectionDialog() override;
    bool Built() const { return status_ != nullptr; }
    Hwnd Handle() const { return receiver_.Handle(); }

  public slots:
    void reject() override;

  protected:
    bool event(QEvent* e) override;

  private:
    // The thread goes on without the dialog.
    void Abandon();

    PostedEventReceiver receiver_{this};
    Hwnd client_;
    QLabel* status_ = nullptr;
    std::shared_ptr<CddbSession> session_;
    std::thread thread_;
    bool ended_ = false;
};

// Command 509: runs the dialog modally, owned by the frame. Returns QDialog's result, -1 when
// the dialog could not be built.
int RunCddbConnectionDialog(QWidget* frame, Hwnd client);

// The commands that would re-read, write or play the disc (and a new lookup) call this first:
// while a cancelled lookup still runs it says so on the status line and returns true.
bool RefuseWhileLookupRuns();

// Shutdown: waits, with the event loop running, until no lookup thread runs any more.
void WaitForCddbLookups();
