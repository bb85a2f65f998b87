/*
 * Paints one line of text, optionally inside a frame, and keeps the corner grip as a child widget
 * when the style asks for it. Text posted as a program message ends up in SetText just as a direct
 * call does, and SetText repaints only when the text changes. TextFits and paintEvent allow for
 * the same 8 pixels of margin, so the tool tip appears for the texts that are drawn with an
 * ellipsis; change the two together.
 */
#include "ui/controls/statuspanel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QToolTip>
#include <QVBoxLayout>

#include "ui/template.h"

StatusPanel::StatusPanel(std::uint32_t style, const QString& text, QWidget* parent)
    : QFrame(parent), style_(style), text_(text) {
    if ((style_ & SPS_SIZEGRIP) != 0) {
        // The corner box lets the frame be resized from the bottom-right corner.
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QSizeGrip(this), 0, Qt::AlignRight | Qt::AlignBottom);
    }
    SetForeground(0x000000);
}

void StatusPanel::SetText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    update();
}

void StatusPanel::SetForeground(std::uint32_t rgb) {
    SetForegroundRgb(this, rgb);
    update();
}

std::uint32_t StatusPanel::Foreground() const {
    // QRgb carries alpha in its top byte; without the mask opaque black would read back as
    // 0xFF000000 instead of the 0 that was set.
    return palette().color(QPalette::WindowText).rgb() & 0xFFFFFFu;
}

bool StatusPanel::event(QEvent* e) {
    if (e->type() == ProgramMessageEvent::EventType()) {
        auto* message = static_cast<ProgramMessageEvent*>(e);
        if (message->Message().msg == WM_SETWINDOWPARAMS) {
            // When no text can be taken from the message, the panel keeps the one it shows.
            if (auto text = message->TakePayload<std::string>())
                SetText(QString::fromStdString(*text));
        }
        return true;  // the event releases a payload not taken
    }
    if (e->type() == QEvent::ToolTip) {
        // A text cut at the panel's edge is shown whole when the pointer rests on it.
        auto* help = static_cast<QHelpEvent*>(e);
        if (!text_.isEmpty() && !TextFits())
            QToolTip::showText(help->globalPos(), text_, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QFrame::event(e);
}

bool StatusPanel::TextFits() const {
    // Four pixels stay free on either side, as in paintEvent: a panel 200 wide has room for 192.
    return fontMetrics().horizontalAdvance(text_) <= width() - 8;
}

void StatusPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QRect r = rect();
    // A panel with the grip gets no frame, even when side bits are set as well.
    if ((style_ & SPS_FRAMEMASK) != 0 && (style_ & SPS_SIZEGRIP) == 0) {
        QColor dark = palette().color(QPalette::Dark);
        QColor light = palette().color(QPalette::Light);
        painter.setPen(dark);
        // Dark lines on the left and top with light ones on the bottom and right give the sunken
        // look.
        if (style_ & 0x1)
            painter.drawLine(r.topLeft(), r.bottomLeft());
        if (style_ & 0x8)
            painter.drawLine(r.topLeft(), r.topRight());
        painter.setPen(light);
        if (style_ & 0x2)
            painter.drawLine(r.bottomLeft(), r.bottomRight());
        if (style_ & 0x4)
            painter.drawLine(r.topRight(), r.bottomRight());
    }
    if (!text_.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(text_, Qt::ElideRight, r.width() - 8));
    }
}
