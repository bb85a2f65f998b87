#include "ui/statusline.h"

#include <QThread>
#include <cstdio>

#include "services/messages.h"
#include "ui/controls/statuspanel.h"

StatusLine::StatusLine(StatusPanel* panel, QObject* parent) : QObject(parent), panel_(panel) {
    timer_.setInterval(kStatusClearPeriodMs);
    connect(&timer_, &QTimer::timeout, this, &StatusLine::Clear);
}

void StatusLine::SetColourAndText(std::uint32_t rgb, const std::string& text) {
    if (QThread::currentThread() != thread()) {
        // Widgets belong to the GUI thread: hand colour and text over without waiting.
        QMetaObject::invokeMethod(
            this, [this, rgb, text] { SetColourAndText(rgb, text); }, Qt::QueuedConnection);
        return;
    }
    Trace(text);
    panel_->SetForeground(rgb);
    panel_->SetText(QString::fromStdString(text));
}

void StatusLine::Trace(const std::string& text) const {
    if (!trace_ || text.empty())
        return;
    // One call per line, so lines of several threads do not mix.
    std::printf("status: %s\n", text.c_str());
    std::fflush(stdout);
}

void StatusLine::PostText(const std::string& text) {
    Trace(text);
    // A copy of our own: the caller's text may be gone before the panel takes it.
    PostOwned(panel_->Handle(), WM_SETWINDOWPARAMS, std::make_unique<std::string>(text));
}

void StatusLine::RestartClearTimer() {
    if (QThread::currentThread() == thread()) {
        timer_.start();
        return;
    }
    // The timer belongs to the GUI thread; the restart is queued behind the posted text.
    QMetaObject::invokeMethod(
        this, [this] { timer_.start(); }, Qt::QueuedConnection);
}

void StatusLine::StartTimer(int periodMs) {
    timer_.start(periodMs);
}

void StatusLine::StopTimer() {
    timer_.stop();
}

void StatusLine::Clear() {
    SetStatusText(kStatusBlack, "%s", "");
}
