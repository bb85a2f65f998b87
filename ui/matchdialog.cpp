#include "ui/matchdialog.h"

#include <QListWidget>
#include <QPushButton>

#include "ui/mainwindow.h"
#include "ui/template.h"

InexactMatchDialog::InexactMatchDialog(const std::vector<std::string>& lines, QWidget* owner,
                                       int dialogId)
    : QDialog(owner) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    SetControlId(this, dialogId);
    DialogTemplate t;
    if (!LoadDialogTemplate(QString::number(dialogId), t))
        return;
    // The desktop's interface font, which this platform always has.
    t.font = QStringLiteral("9.WarpSans");
    if (!BuildControls(this, t))
        return;
    setWindowTitle(t.title);
    auto* list = qobject_cast<QListWidget*>(FindControl(this, kMatchListId));
    auto* ok = qobject_cast<QPushButton*>(FindControl(this, kMatchOkId));
    if (list == nullptr || ok == nullptr)
        return;
    for (const std::string& line : lines) {
        QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
        // The server's carriage return stays in the line the lookup parses; it is not drawn.
        if (text.endsWith('\r'))
            text.chop(1);
        list->addItem(text);
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(list, &QListWidget::itemActivated, this, &QDialog::accept);
    if (auto* cancel = qobject_cast<QPushButton*>(FindControl(this, kMatchCancelId))) {
        cancellable_ = true;
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }
    list->setFocus();
    list_ = list;
}

int InexactMatchDialog::Chosen() const {
    if (list_ == nullptr || list_->count() == 0 || declined_)
        return -1;
    int row = list_->currentRow();
    return row >= 0 ? row : 0;
}

void InexactMatchDialog::reject() {
    if (!cancellable_) {
        accept();
        return;
    }
    declined_ = true;
    QDialog::reject();
}

int RunInexactMatchDialog(const ChoiceRequest& request, QWidget* owner) {
    const int id = static_cast<int>(request.dialogId);
    InexactMatchDialog dialog(request.lines, owner, id);
    if (!dialog.Built())
        return request.lines.empty() || id == kReleaseChoiceDialogId ? -1 : 0;
    dialog.setModal(true);
    CenterOnDesktop(&dialog);
    dialog.exec();
    return dialog.Chosen();
}
