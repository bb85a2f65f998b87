/*
 * Takes a drop target's selection requests for direct save and URI lists out of Qt's event stream
 * and answers them over raw XCB. Begin puts the suggested name on the drag's source window, the
 * event filter queues matching requests, and Serve answers them from the event loop once the drag
 * is over. One bridge, made on first use, holds the current drop, the queue and two flags without
 * locking, so all calls belong on the GUI thread. The drop is a bare pointer, so it must be
 * forgotten before it is destroyed.
 */
#include "ui/xdirectsave.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "services/fileuri.h"
#include "ui/trackdrag.h"

namespace {

// The XdndDirectSave0 value a target leaves is a URI; far more than any path needs.
constexpr std::uint32_t kMaxPropertyLongs = 4096;

// Holds a copy of the event's fields, since the event is only valid during the filter call and the
// answer goes out later.
struct Request {
    xcb_window_t owner = XCB_NONE;
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t selection = XCB_NONE;
    xcb_atom_t target = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
};

// Null without an application object or when Qt runs on another platform than X11.
xcb_connection_t* Connection() {
    auto* x11 =
        qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Waits for the server's reply; the 0 lets the server create a missing atom, so XCB_NONE means the
// request failed.
xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

class XdsBridge : public QAbstractNativeEventFilter {
  public:
    explicit XdsBridge(xcb_connection_t* c)
        : c_(c),
          xdndSelection_(Intern(c, "XdndSelection")),
          directSave_(Intern(c, "XdndDirectSave0")),
          textPlain_(Intern(c, "text/plain")),
          uriList_(Intern(c, "text/uri-list")) {
        qApp->installNativeEventFilter(this);
    }

    void Begin(TrackDrop* drop, const std::string& name) {
        // Must come before drop_ changes, or requests meant for the earlier drop would be answered
        // with the new one's tracks.
        RefuseWaiting();
        drop_ = drop;
        dragging_ = true;
        // Qt owns XdndSelection from the drag's start on, with the window the target reads.
        QTimer::singleShot(0, qApp, [this, name] { Announce(name); });
    }
    // After a successful drop drop_ stays set, so requests arriving later are still served, until
    // Forget or the next Begin.
    void End(bool dropped) {
        dragging_ = false;
        if (!dropped) {
            drop_ = nullptr;
            RefuseWaiting();
        }
        Serve();
    }
    void Forget(const TrackDrop* drop) {
        // A late call for an older drop must not cut off the one that replaced it.
        if (drop_ != drop)
            return;
        drop_ = nullptr;
        RefuseWaiting();
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing.
        if ((event->response_type & 0x7F) != XCB_SELECTION_REQUEST)
            return false;
        auto* r = reinterpret_cast<xcb_selection_request_event_t*>(event);
        if (r->selection != xdndSelection_ || drop_ == nullptr ||
            (r->target != directSave_ && r->target != uriList_))
            return false;
        // Answered once the tracks are written, from the event loop: a write runs under the
        // modal progress dialog, which must not run inside Qt's own event handling.
        waiting_.push_back({r->owner, r->requestor, r->selection, r->target, r->property, r->time});
        // During a drag this call returns at once and the request stays queued for End to serve.
        QTimer::singleShot(0, qApp, [this] { Serve(); });
        // Keeps Qt from answering the same request a second time.
        return true;
    }

  private:
    void Announce(const std::string& name) {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, xdndSelection_), nullptr);
        const xcb_window_t owner = reply != nullptr ? reply->owner : XCB_NONE;
        std::free(reply);
        if (owner == XCB_NONE)
            return;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, owner, directSave_, textPlain_, 8,
                            static_cast<std::uint32_t>(name.size()), name.data());
        xcb_flush(c_);
    }

    // Empty when the request fails, the property is missing or its items are not 8 bits wide. The
    // limit counts 4-byte units, so at most 4096 * 4 = 16384 bytes are read.
    std::string ReadProperty(xcb_window_t window, xcb_atom_t property) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c_,
            xcb_get_property(c_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             kMaxPropertyLongs),
            nullptr);
        std::string value;
        if (reply != nullptr && reply->format == 8) {
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return value;
    }

    // The data in the requestor's property and the notification; no data is a refusal.
    void Reply(const Request& q, xcb_atom_t type, const std::string* data) {
        // Older clients may leave the property unset; by X convention the target atom then names
        // it.
        const xcb_atom_t property = q.property != XCB_NONE ? q.property : q.target;
        // The data must be in place before the notification, which tells the requestor to read it.
        if (data != nullptr) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, q.requestor, property, type, 8,
                                static_cast<std::uint32_t>(data->size()), data->data());
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = q.time;
        notify.requestor = q.requestor;
        notify.selection = q.selection;
        notify.target = q.target;
        notify.property = data != nullptr ? property : XCB_NONE;
        xcb_send_event(c_, 0, q.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(c_);
    }

    // A direct-save request is refused with a one-byte Failed answer, a URI list request with a
    // notification that names no property.
    void RefuseWaiting() {
        while (!waiting_.empty()) {
            Request q = waiting_.front();
            waiting_.pop_front();
            if (q.target == directSave_) {
                const std::string failed(1, static_cast<char>(RenderAnswer::Failed));
                Reply(q, XCB_ATOM_STRING, &failed);
            } else {
                Reply(q, q.target, nullptr);
            }
        }
    }

    // One request at a time, in order: a request that comes while a write runs waits for it and
    // is then answered from it.
    void Serve() {
        // A write runs its own event loop, where the filter's timers can call this again. The
        // nested call returns, and the outer loop picks up the new request.
        if (dragging_ || serving_)
            return;
        serving_ = true;
        // drop_ is checked again each round because Forget may clear it during a write.
        while (!waiting_.empty() && drop_ != nullptr) {
            // Copied and removed before the write, which can add to the queue or empty it.
            Request q = waiting_.front();
            waiting_.pop_front();
            if (q.target == directSave_) {
                // By now the target has replaced the suggested name on the source window with the
                // URI to save to, so it is read here and not when the request arrives.
                const std::string target = ReadProperty(q.owner, directSave_);
                const std::string answer(1, static_cast<char>(drop_->RenderFile(target)));
                Reply(q, XCB_ATOM_STRING, &answer);
            } else {
                std::vector<std::string> files;
                if (drop_->RenderToOwnFolder(&files)) {
                    // Each URI ends in CRLF, the last one too: two files give "uri1\r\nuri2\r\n".
                    std::string list;
                    for (const std::string& file : files)
                        list += FileUri(file) + "\r\n";
                    Reply(q, uriList_, &list);
                } else {
                    Reply(q, q.target, nullptr);
                }
            }
        }
        RefuseWaiting();
        serving_ = false;
    }

    xcb_connection_t* c_;
    xcb_atom_t xdndSelection_, directSave_, textPlain_, uriList_;
    // Not owned; while null, the filter leaves requests to Qt.
    TrackDrop* drop_ = nullptr;
    bool dragging_ = false;
    bool serving_ = false;
    std::deque<Request> waiting_;
};

// Without a connection nothing is stored, so a call made before the application exists does not
// stop a later one from succeeding.
XdsBridge* Bridge() {
    static std::unique_ptr<XdsBridge> bridge;
    if (bridge == nullptr) {
        if (xcb_connection_t* c = Connection())
            bridge = std::make_unique<XdsBridge>(c);
    }
    return bridge.get();
}

}  // namespace

// The first successful call also creates the bridge and installs its event filter.
bool XdsAvailable() {
    return Bridge() != nullptr;
}

void XdsBeginDrag(TrackDrop* drop, const std::string& suggestedName) {
    if (XdsBridge* bridge = Bridge())
        bridge->Begin(drop, suggestedName);
}

void XdsEndDrag(bool dropped) {
    if (XdsBridge* bridge = Bridge())
        bridge->End(dropped);
}

// The pointer is only compared, never followed, so the drop's destructor may call this.
void XdsForgetDrop(const TrackDrop* drop) {
    if (XdsBridge* bridge = Bridge())
        bridge->Forget(drop);
}
