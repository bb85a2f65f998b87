/*
 * Turns requests for a message box or a choice list into Qt dialogs, and their results into MBID_
 * codes or row numbers. A request made on the service's own thread is shown at once; one from
 * another thread is wrapped as a job, queued to the service's thread and waited for, with a
 * fallback answer if the job is dropped. Message boxes also stand in a list kept on the GUI thread
 * while they are up, through which CloseOpenPrompts can end them; choice dialogs do not enter that
 * list.
 */
#include "ui/qtprompt.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "ui/matchdialog.h"
#include "ui/postedevent.h"
#include "ui/template.h"

namespace {

QWidget* OwnerWidget(Hwnd owner) {
    QWidget* widget = WidgetOfHandle(owner);
    // The handle may belong to a child control, so the box is parented to the top-level window
    // around it; without a widget the dialog gets no parent.
    return widget != nullptr ? widget->window() : nullptr;
}

QMessageBox::Icon IconOf(std::uint32_t style) {
    switch (style & MB_ICONMASK) {
        case MB_QUERY:
            return QMessageBox::Question;
        case MB_WARNING:
            return QMessageBox::Warning;
        case MB_INFORMATION:
            return QMessageBox::Information;
        case MB_ERROR:
            return QMessageBox::Critical;
        default:
            return QMessageBox::NoIcon;
    }
}

struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    // The answer taken when the user presses Escape or closes the window without choosing a
    // button.
    QMessageBox::StandardButton escape;
};

ButtonSet ButtonsOf(std::uint32_t style) {
    switch (style & MB_BUTTONMASK) {
        case MB_OKCANCEL:
            return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel};
        case MB_RETRYCANCEL:
            return {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel};
        case MB_YESNO:
            return {QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
        case MB_YESNOCANCEL:
            return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel};
        // Escape means the plain No here, not NoToAll, so dismissing the box does not answer for
        // later questions.
        case MB_YESNOALL:
            return {
                QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll,
                QMessageBox::No};
        default:
            return {QMessageBox::Ok, QMessageBox::Ok};
    }
}

int AnswerOf(int button) {
    switch (button) {
        case QMessageBox::Ok:
            return MBID_OK;
        case QMessageBox::Cancel:
            return MBID_CANCEL;
        case QMessageBox::Retry:
            return MBID_RETRY;
        case QMessageBox::Yes:
            return MBID_YES;
        case QMessageBox::No:
            return MBID_NO;
        case QMessageBox::YesToAll:
            return MBID_YESTOALL;
        case QMessageBox::NoToAll:
            return MBID_NOTOALL;
        default:
            return MBID_ERROR;
    }
}

// The boxes shown now, the innermost last (GUI thread only).
std::vector<QPointer<QMessageBox>>& OpenBoxes() {
    static std::vector<QPointer<QMessageBox>> boxes;
    return boxes;
}

// A box is in OpenBoxes while it is shown.
class OpenBox {
  public:
    explicit OpenBox(QMessageBox* box) : box_(box) { OpenBoxes().push_back(box); }
    ~OpenBox() {
        auto& boxes = OpenBoxes();
        // The comparison works because ShowBox declares its OpenBox after the box: the OpenBox is
        // destroyed first, while the QPointer still holds the address. In the other order the
        // pointer would already be null and the entry would stay.
        boxes.erase(std::remove(boxes.begin(), boxes.end(), box_), boxes.end());
    }
    OpenBox(const OpenBox&) = delete;
    OpenBox& operator=(const OpenBox&) = delete;

  private:
    QMessageBox* box_;
};

}  // namespace

void CloseOpenPrompts() {
    // A copy: closing one ends its exec, which takes it off the list.
    const std::vector<QPointer<QMessageBox>> boxes = OpenBoxes();
    // Innermost first: nested boxes run nested event loops, and an outer exec cannot return before
    // the inner one has.
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
        // A box destroyed since the copy was made leaves a null QPointer here.
        if (!it->isNull())
            (*it)->close();
    }
}

QtPromptService::QtPromptService(QObject* parent) : QObject(parent) {}

int QtPromptService::MessageBox(const MessageBoxRequest& request) {
    // On the service's own thread the box must be shown directly: a queued job could not run while
    // that same thread waited for its answer.
    if (QThread::currentThread() == thread())
        return ShowBox(request);
    // The second lambda holds the request by reference, which relies on the caller staying blocked
    // until the job has run or been dropped.
    return AskOnOwnerThread([this](PromptJob job) { QueueOnGuiThread(std::move(job)); },
                            [&] { return ShowBox(request); }, DefaultAnswer(request.style));
}

int QtPromptService::Choose(const ChoiceRequest& request) {
    if (QThread::currentThread() == thread())
        return ShowChoice(request);
    // The fallback is -1, the same value ShowChoice returns for a cancelled dialog.
    return AskOnOwnerThread([this](PromptJob job) { QueueOnGuiThread(std::move(job)); },
                            [&] { return ShowChoice(request); }, -1);
}

// A job the service's thread has not run when the service goes is dropped with the queued
// call, and the waiting worker gets its fallback answer.
void QtPromptService::QueueOnGuiThread(PromptJob job) {
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

int QtPromptService::ShowBox(const MessageBoxRequest& request) {
    ButtonSet set = ButtonsOf(request.style);
    QMessageBox box(IconOf(request.style), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), set.buttons, OwnerWidget(request.owner));
    // Set explicitly because Qt cannot pick one by itself when a box has both No and NoToAll: it
    // would then ignore a close, and CloseOpenPrompts could not end the box.
    box.setEscapeButton(set.escape);
    SetControlId(&box, static_cast<int>(request.windowId));
    OpenBox shown(&box);
    int button = box.exec();
    return AnswerOf(button);
}

int QtPromptService::ShowChoice(const ChoiceRequest& request) {
    if (request.dialogId == kInexactMatchDialogId || request.dialogId == kReleaseChoiceId)
        return RunInexactMatchDialog(request, OwnerWidget(request.owner));
    QDialog dialog(OwnerWidget(request.owner));
    dialog.setWindowTitle(QString::fromStdString(request.caption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    for (const std::string& line : request.lines)
        list->addItem(QString::fromStdString(line));
    // Preselecting the first row lets a plain OK return 0. An empty list has no current row, so OK
    // on it returns -1, just as Cancel does.
    if (list->count() > 0)
        list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    return list->currentRow();
}
