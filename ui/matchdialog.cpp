/*
 * Shows the lines of a choice request as a modal list and hands back the index of the one picked.
 * Rows are added in the order of the request's lines, so a row number is an index into those lines
 * however the drawn text differs from them. The constructor stops at the first step that fails,
 * and the list pointer, set last, tells the runner whether there is a dialog to show.
 */
#include "ui/matchdialog.h"

#include <QListWidget>
#include <QPushButton>

#include "cddb/session.h"
#include "services/textstore.h"
#include "ui/template.h"
#include "ui/windowplacement.h"

QString MatchLineText(const std::string& line) {
    QString whole = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    // The server's carriage return stays in the line the lookup parses; it is not drawn.
    if (whole.endsWith('\r'))
        whole.chop(1);
    CddbMatch match;
    const std::string text = whole.toStdString();
    const std::size_t titleAt = CddbParseMatchLine(text.c_str(), &match);
    // With nothing after the title offset, or no category parsed, the line is not in the expected
    // form and is shown whole.
    if (titleAt >= text.size() || match.category[0] == '\0')
        return whole;
    // The whole title from the line: the match record keeps only its first 79 bytes.
    const QString title = QString::fromUtf8(text.c_str() + titleAt).trimmed();
    // Number 0 and a null word from the catalogue both fall back to the category as the server
    // spelled it.
    const std::int32_t number = CddbCategoryMessage(match.category);
    const char* word = number != 0 ? LoadText(ProgramTextStore(), number, 0) : nullptr;
    const QString category =
        QString::fromUtf8(word != nullptr ? word : static_cast<const char*>(match.category));
    // Both places are filled in one call: with chained calls a title containing "%1" would have
    // the category put into it.
    return QStringLiteral("%1 (%2)").arg(title, category);
}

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
    auto* cancel = qobject_cast<QPushButton*>(FindControl(this, kMatchCancelId));
    if (list == nullptr || ok == nullptr || cancel == nullptr)
        return;
    for (const std::string& line : lines) {
        auto* item = new QListWidgetItem(MatchLineText(line), list);
        // The server's line, with the disc identifier, for whoever wants to see it.
        item->setToolTip(
            QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).trimmed());
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(list, &QListWidget::itemActivated, this, &QDialog::accept);
    list->setFocus();
    // Set only after everything is connected, since Built() takes a non-null list as a finished
    // dialog.
    list_ = list;
}

int InexactMatchDialog::Chosen() const {
    if (list_ == nullptr || list_->count() == 0 || result() != QDialog::Accepted)
        return -1;
    int row = list_->currentRow();
    // An accepted dialog without a current row counts as the first line.
    return row >= 0 ? row : 0;
}

int RunInexactMatchDialog(const ChoiceRequest& request, QWidget* owner) {
    const int id = static_cast<int>(request.dialogId);
    InexactMatchDialog dialog(request.lines, owner, id);
    // The condition covers both tests before "?": an empty request or a release choice gives -1,
    // and other matches fall back to the first line, index 0, without the user being asked.
    if (!dialog.Built())
        return request.lines.empty() || id == kReleaseChoiceDialogId ? -1 : 0;
    dialog.setModal(true);
    CenterOnDesktop(&dialog);
    dialog.exec();
    return dialog.Chosen();
}
