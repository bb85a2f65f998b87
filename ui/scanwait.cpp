#include "ui/scanwait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QWidget>
#include <atomic>
#include <thread>

#include "cdrom/cdutils.h"
#include "ui/postedevent.h"
#include "ui/template.h"
#include "ui/tracklist.h"

namespace {
int g_scansRunning = 0;  // GUI thread only
}  // namespace

bool ScanRunning() {
    return g_scansRunning > 0;
}

void RunScan(Hwnd client) {
    ++g_scansRunning;
    // The old entries go before the scan starts, so a rescan never shows them again.
    if (QWidget* widget = WidgetOfHandle(client)) {
        if (auto* list = qobject_cast<TrackList*>(FindControl(widget, kTrackListId))) {
            ClearTrackList(list);
        }
    }
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        StartScan(client);
        done.store(true);
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    if (!done.load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    waiter.join();
    // What the scan posted last is handled before the caller goes on.
    QCoreApplication::sendPostedEvents();
    --g_scansRunning;
}
