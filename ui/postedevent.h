// Program messages in the desktop program: a window handle whose receiver posts a Qt event to
// its object. The event owns the message's payload; when nobody takes it (the object is gone,
// or its handler does not want it) the event releases it with ReleasePayload, once.
#pragma once

#include <QEvent>
#include <QPointer>
#include <memory>

#include "services/messages.h"

class QObject;
class QWidget;

class ProgramMessageEvent : public QEvent {
  public:
    static QEvent::Type EventType();
    explicit ProgramMessageEvent(const PostedMessage& message);
    ~ProgramMessageEvent() override;
    ProgramMessageEvent(const ProgramMessageEvent&) = delete;
    ProgramMessageEvent& operator=(const ProgramMessageEvent&) = delete;

    const PostedMessage& Message() const { return message_; }
    // The handler takes the whole message over, to forward it; the event then releases nothing.
    PostedMessage Take();
    // The handler takes the payload over as the type it was posted as (null when it is not
    // one); the event then releases nothing.
    template <typename T, typename D = std::default_delete<T>>
    std::unique_ptr<T, D> TakePayload() {
        return ::TakePayload<T, D>(message_);
    }

  private:
    PostedMessage message_;
    bool taken_ = false;
};

// A window handle for a Qt object. Registers on construction, unregisters on destruction; keep
// it as a member of the object it posts to, so no event is posted once the object is going.
class PostedEventReceiver : public MessageReceiver {
  public:
    explicit PostedEventReceiver(QObject* target);
    ~PostedEventReceiver() override;
    PostedEventReceiver(const PostedEventReceiver&) = delete;
    PostedEventReceiver& operator=(const PostedEventReceiver&) = delete;

    Hwnd Handle() const { return hwnd_; }
    void Deliver(const PostedMessage& message) override;

  private:
    QObject* target_;
    Hwnd hwnd_;
};

// The widget behind a handle of this layer (GUI thread), or null (HWND_DESKTOP, stale handles).
QWidget* WidgetOfHandle(Hwnd hwnd);
