/*
 * Carries messages posted to a window handle over to a Qt object as events. A receiver registers
 * for a handle and notes its target in a map shared under a mutex; Deliver queues an event holding
 * the message. A handler that calls Take becomes the payload's owner, otherwise the event's
 * destructor releases it.
 */
#include "ui/postedevent.h"

#include <QCoreApplication>
#include <QHash>
#include <QWidget>
#include <mutex>

namespace {
std::mutex g_lock;
QHash<Hwnd, QObject*>& Targets() {
    static QHash<Hwnd, QObject*> targets;
    return targets;
}
}  // namespace

QEvent::Type ProgramMessageEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

ProgramMessageEvent::ProgramMessageEvent(const PostedMessage& message)
    : QEvent(EventType()), message_(message) {}

ProgramMessageEvent::~ProgramMessageEvent() {
    if (!taken_)
        ReleasePayload(message_);
}

PostedMessage ProgramMessageEvent::Take() {
    taken_ = true;
    return message_;
}

PostedEventReceiver::PostedEventReceiver(QObject* target) : target_(target) {
    hwnd_ = RegisterWindow(this);
    std::lock_guard guard(g_lock);
    Targets().insert(hwnd_, target_);
}

PostedEventReceiver::~PostedEventReceiver() {
    UnregisterWindow(hwnd_);
    std::lock_guard guard(g_lock);
    Targets().remove(hwnd_);
}

void PostedEventReceiver::Deliver(const PostedMessage& message) {
    // postEvent is thread-safe; the queue owns the event (and so the payload) from here on.
    QCoreApplication::postEvent(target_, new ProgramMessageEvent(message));
}

// An unregistered handle and a target that is not a widget both give null, since qobject_cast
// passes null through.
QWidget* WidgetOfHandle(Hwnd hwnd) {
    std::lock_guard guard(g_lock);
    return qobject_cast<QWidget*>(Targets().value(hwnd, nullptr));
}
