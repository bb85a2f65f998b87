/*
 * Shows the built-in manual in a single window that does not block the rest. ShowHelpIndex either
 * brings the existing dialog forward or builds one from ManualText, sizes it by the font and
 * records it in g_help. Closing deletes the dialog, and the QPointer then turns null by itself, so
 * the next call builds a new one.
 */
#include "ui/helpwindow.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// One window at a time: the menu item raises it again.
QPointer<QDialog> g_help;

}  // namespace

QString ManualText() {
    QFile file(QStringLiteral(":/help/quillet.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QWidget* ShowHelpIndex(QWidget* owner) {
    if (g_help != nullptr) {
        g_help->show();
        g_help->raise();
        g_help->activateWindow();
        return g_help;
    }
    auto* window = new QDialog(owner);
    // Without this, closing would only hide the dialog and g_help would keep pointing to it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Quillet Help"));
    auto* layout = new QVBoxLayout(window);
    auto* text = new QPlainTextEdit(window);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The manual is laid out in columns for a terminal.
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QString manual = ManualText();
    if (manual.isEmpty())
        manual = QStringLiteral("This build has no manual. Read it with: man quillet");
    text->setPlainText(manual);
    text->setAccessibleName(QStringLiteral("Manual"));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    // The Close button has the reject role, so its click arrives as rejected.
    QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
    layout->addWidget(buttons);
    // Wide enough for the manual's 80 columns, 40 lines high.
    const QFontMetrics metrics(text->font());
    const QMargins margins = layout->contentsMargins();
    // Width the text cannot use: the frame and document margin on both sides, and the vertical
    // scroll bar.
    const int frame = 2 * text->frameWidth() +
                      2 * static_cast<int>(text->document()->documentMargin()) +
                      text->verticalScrollBar()->sizeHint().width();
    window->resize(metrics.horizontalAdvance(QString(80, QLatin1Char('m'))) + frame +
                       margins.left() + margins.right(),
                   metrics.lineSpacing() * 40);
    g_help = window;
    window->show();
    return window;
}
