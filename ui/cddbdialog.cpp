#include "ui/cddbdialog.h"

#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "cddb/lookup.h"
#include "cddb/session.h"
#include "resources/texts.h"
#include "services/status.h"
#include "ui/backgroundlookup.h"
#include "ui/namessource.h"
#include "ui/template.h"
#include "ui/windowplacement.h"

CddbConnectionDialog::CddbConnectionDialog(QWidget* owner, Hwnd client)
    : QDialog(owner), client_(client) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    SetControlId(this, kCddbDialogId);
    DialogTemplate t;
    if (!LoadDialogTemplate(QString::number(kCddbDialogId), t) || !BuildControls(this, t))
        return;
    setWindowTitle(t.title);
    auto* status = qobject_cast<QLabel*>(FindControl(this, kCddbStatusId));
    auto* cancel = qobject_cast<QPushButton*>(FindControl(this, kCddbCancelId));
    if (status == nullptr || cancel == nullptr)
        return;
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    status_ = status;
    CenterInParent(this);
    std::unique_ptr<CddbSession> session = CddbCreateSession();
    if (!session) {
        PostMsg(Handle(), WM_CLOSE, 0, 0);
        return;
    }
    // Dialog 206 is owned by the desktop, not by this dialog.
    session->owner = HWND_DESKTOP;
    session_ = std::move(session);
    // MusicBrainz first, then CDDB. A thread that cannot start posts the close request itself.
    CddbLookupStart start;
    start.dialog = Handle();
    start.session = session_;
    start.before = MusicBrainzNamesSource(session_, true);
    thread_ = StartCddbLookup(std::move(start));
}

CddbConnectionDialog::~CddbConnectionDialog() {
    // Ended some other way than by the close request (the program is quitting, say).
    Abandon();
}

void CddbConnectionDialog::Abandon() {
    if (ended_)
        return;
    ended_ = true;
    if (session_)
        session_->cancelled = true;
    AbandonCddbLookup(std::move(thread_));
    session_.reset();
}

void CddbConnectionDialog::reject() {
    Abandon();
    QDialog::reject();
}

bool CddbConnectionDialog::event(QEvent* e) {
    if (e->type() != ProgramMessageEvent::EventType())
        return QDialog::event(e);
    auto* message = static_cast<ProgramMessageEvent*>(e);
    if (ended_)
        return true;  // a cancelled lookup's late message: the event releases its text
    const PostedMessage& m = message->Message();
    switch (m.msg) {
        case UM_CDDB_STATUS: {
            // The dialog's foreground colour, which the status text takes; the Cancel button
            // keeps its own.
            QPalette p = palette();
            p.setColor(QPalette::WindowText, QColor(QRgb(0xFF000000u | m.mp2)));
            setPalette(p);
            if (auto text = message->TakePayload<std::string>())
                status_->setText(QString::fromStdString(*text));
            break;
        }
        case UM_SET_DISC_NAMES:
        case UM_NAMES_SOURCE:
        case UM_SET_TRACK_NAME:
        case UM_SET_ARTIST:
        case UM_SET_TITLE:
        case UM_SET_GENRE: {
            // Unchanged to the client, which releases the text; a client that is gone has it
            // released by the posting layer.
            ForwardMsg(client_, message->Take());
            break;
        }
        case WM_CLOSE:
            // The thread's last act: it ends right after posting.
            ended_ = true;
            if (thread_.joinable())
                thread_.join();
            session_.reset();
            accept();
            break;
        default:
            break;
    }
    return true;
}

int RunCddbConnectionDialog(QWidget* frame, Hwnd client) {
    CddbConnectionDialog dialog(frame, client);
    if (!dialog.Built())
        return -1;
    dialog.setModal(true);
    return dialog.exec();
}

bool RefuseWhileLookupRuns() {
    if (!CddbLookupRunning())
        return false;
    ReportStatusMessage(BackgroundLookup::Running() ? kMsgNamesLookupRunning
                                                    : kMsgLookupStillRunning);
    return true;
}

void WaitForCddbLookups() {
    if (!CddbLookupRunning())
        return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
        if (!CddbLookupRunning())
            loop.quit();
    });
    poll.start(50);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
