// The lookup that follows a scan: the names kept on disk (a MusicBrainz reply, a CDDB record)
// and, with CDDB "AutoLookup" 1, MusicBrainz and the CDDB server, on the lookup job's thread,
// with no window and no box. It asks nobody: several MusicBrainz releases or inexact CDDB
// matches give no names (Search offers the choice), and a failure is a status-line text.
//
// What is kept answers at once on the GUI thread; only the servers are asked on a thread. While
// that runs the commands that would re-read, write or play the disc wait for it, as for any
// lookup (RefuseWhileLookupRuns). What it found is held while the user is editing a name (the
// title or artist field with unsaved typing, a track's name being renamed) or a dialog or a
// write is open, and applied when that has ended, unless the user changed a name meanwhile:
// then it is dropped, and the status line says so.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "services/messages.h"
#include "ui/postedevent.h"

struct CddbSession;

// What the lookup needs of the window whose names it finds.
struct NamesWindow {
    Hwnd handle = kNoWindow;  // where the names go, as the connection dialog forwards them
    // A name is being edited or a dialog or a write is open: the names wait.
    std::function<bool()> busy;
    // The user changed a name since the scan: the names are dropped.
    std::function<bool()> editedSinceScan;
};

class BackgroundLookup : public QObject {
    Q_OBJECT
  public:
    // Starts at once; online: the servers are asked when nothing is kept. A child of parent.
    BackgroundLookup(QObject* parent, NamesWindow window, bool online);
    // A lookup still running is abandoned (it runs on to its end and its late posts are
    // dropped), and whatever was held is released.
    ~BackgroundLookup() override;
    Hwnd Handle() const { return receiver_.Handle(); }
    // The thread has ended and everything held was applied or dropped.
    bool Ended() const { return ended_ && held_.empty(); }
    // A background lookup's thread runs (GUI thread only).
    static bool Running();

  signals:
    void Finished();

  protected:
    bool event(QEvent* e) override;

  private:
    void TryDeliver();
    void StartOnline();
    PostedEventReceiver receiver_{this};
    NamesWindow window_;
    bool online_;
    std::shared_ptr<CddbSession> session_;
    std::shared_ptr<std::atomic<bool>> said_;
    std::thread thread_;
    std::vector<PostedMessage> held_;
    std::uint32_t outcome_ = 0;
    bool ended_ = false;
    bool asked_ = false;  // the servers were asked
    QTimer retry_;
};
