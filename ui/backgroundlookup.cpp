#include "ui/backgroundlookup.h"

#include "cddb/lookup.h"
#include "cddb/session.h"
#include "resources/texts.h"
#include "services/status.h"
#include "ui/namessource.h"

namespace {
constexpr int kRetryMs = 300;
int g_running = 0;  // threads of background lookups not ended (GUI thread only)
}  // namespace

bool BackgroundLookup::Running() {
    return g_running > 0;
}

BackgroundLookup::BackgroundLookup(QObject* parent, NamesWindow window, bool online)
    : QObject(parent), window_(std::move(window)), online_(online) {
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &BackgroundLookup::TryDeliver);
    said_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<CddbSession> session = CddbCreateSession();
    if (!session) {
        ended_ = true;
        QMetaObject::invokeMethod(this, &BackgroundLookup::TryDeliver, Qt::QueuedConnection);
        return;
    }
    // What is kept on disk answers at once, on this thread: no network, no wait for a thread
    // that would hold the disc meanwhile. Its posts arrive through the event loop.
    session->owner = HWND_DESKTOP;
    session->unattended = true;
    std::shared_ptr<CddbSession> kept = std::move(session);
    CddbLookupStart start;
    start.dialog = Handle();
    start.session = kept;
    start.before = MusicBrainzNamesSource(kept, false, said_);
    start.cachesFirst = true;
    start.online = false;
    CddbLookupThread(std::move(start));
}

void BackgroundLookup::StartOnline() {
    std::unique_ptr<CddbSession> session = CddbCreateSession();
    if (!session)
        return;
    session->owner = HWND_DESKTOP;
    session->unattended = true;
    session_ = std::move(session);
    CddbLookupStart start;
    start.dialog = Handle();
    start.session = session_;
    start.before = MusicBrainzNamesSource(session_, false, said_);
    start.online = true;
    ended_ = false;
    online_ = false;  // asked once
    asked_ = true;
    ++g_running;
    thread_ = StartCddbLookup(std::move(start));
}

BackgroundLookup::~BackgroundLookup() {
    if (!ended_ && session_) {
        session_->cancelled = true;
        --g_running;
        AbandonCddbLookup(std::move(thread_));
    }
    for (const PostedMessage& m : held_)
        ReleasePayload(m);
}

bool BackgroundLookup::event(QEvent* e) {
    if (e->type() != ProgramMessageEvent::EventType())
        return QObject::event(e);
    auto* message = static_cast<ProgramMessageEvent*>(e);
    switch (message->Message().msg) {
        case UM_NAMES_SOURCE:
        case UM_SET_DISC_NAMES:
        case UM_SET_TRACK_NAME:
        case UM_SET_ARTIST:
        case UM_SET_TITLE:
        case UM_SET_GENRE:
            held_.push_back(message->Take());
            break;
        case WM_CLOSE:
            outcome_ = static_cast<std::uint32_t>(message->Message().mp1);
            if (session_)
                --g_running;
            ended_ = true;
            if (thread_.joinable())
                thread_.join();
            session_.reset();
            if (held_.empty() && online_) {
                StartOnline();  // nothing kept: the servers
                break;
            }
            TryDeliver();
            break;
        default:
            break;  // the status texts of the connection dialog: nobody shows them
    }
    return true;
}

void BackgroundLookup::TryDeliver() {
    if (window_.busy()) {
        retry_.start();
        return;
    }
    retry_.stop();
    const bool found = !held_.empty();
    if (found && window_.editedSinceScan()) {
        for (const PostedMessage& m : held_)
            ReleasePayload(m);
        held_.clear();
        ReportStatusMessage(kMsgNamesNotApplied);
    } else {
        // A genre alone (an empty CDDB record) is no find either, but it is what CDDB has.
        // To the window as the connection dialog forwards them; a window gone releases them.
        for (const PostedMessage& m : held_)
            ForwardMsg(window_.handle, m);
        held_.clear();
        if (!found && asked_ &&
            outcome_ == static_cast<std::uint32_t>(CddbLookupOutcome::NotFound) && !said_->load()) {
            ReportStatusMessage(kMsgNobodyKnowsDisc);
        }
    }
    emit Finished();
}
