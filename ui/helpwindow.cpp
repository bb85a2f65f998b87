#include "ui/helpwindow.h"
#include "ui/programtext.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// One window at a time: the menu item raises it again.
QPointer<QDialog> g_help;

// Average characters of the desktop's font a line of the window holds, and its height in lines.
constexpr int kHelpColumns = 100;
constexpr int kHelpLines = 36;

}  // namespace

QString ManualHtml() {
    QFile file(QStringLiteral(":/help/quillet.html"));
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
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(Message(kMsgHelpTitle));
    auto* layout = new QVBoxLayout(window);
    auto* text = new QTextBrowser(window);
    // The manual flows in the window's width, in the font of the desktop's other windows.
    text->setFont(QApplication::font());
    text->setOpenExternalLinks(false);
    QString manual = ManualHtml();
    if (manual.isEmpty()) {
        text->setPlainText(Message(kMsgNoManual));
    } else {
        text->setHtml(manual);
    }
    text->setAccessibleName(Message(kMsgManualName));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
    layout->addWidget(buttons);
    const QFontMetrics metrics(text->font());
    const QMargins margins = layout->contentsMargins();
    const int frame = 2 * text->frameWidth() + text->verticalScrollBar()->sizeHint().width();
    window->resize(
        metrics.averageCharWidth() * kHelpColumns + frame + margins.left() + margins.right(),
        metrics.lineSpacing() * kHelpLines);
    g_help = window;
    window->show();
    return window;
}
