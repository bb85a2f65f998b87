/*
 * Translates between PmRect, whose y is the height of the lower edge above the parent's bottom,
 * and Qt's rectangles measured down from the top. PmToQt and QtToPm do the flip; the widget
 * functions feed them the parent's height and the screen functions the desktop's. A decoration
 * kept as a property on the widget makes its PM rectangle differ from its Qt geometry, so it has
 * to be set before SetPmPos is called. The flip uses the height of the moment, so a child's PM
 * position changes when its parent is resized.
 */
#include "ui/pmgeometry.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {
constexpr const char* kDecorationProperty = "quillet.decoration";

PmDecoration DecorationOf(const QWidget* widget) {
    // Without the property the QVariant is invalid and toInt() gives 0, so the enumerator of value
    // 0 is the default.
    return static_cast<PmDecoration>(widget->property(kDecorationProperty).toInt());
}

int ParentHeight(const QWidget* widget) {
    return widget->parentWidget() != nullptr ? widget->parentWidget()->height() : 0;
}
}  // namespace

void SetPmDecoration(QWidget* widget, PmDecoration decoration) {
    widget->setProperty(kDecorationProperty, static_cast<int>(decoration));
}

QRect PmToQt(const PmRect& r, int parentHeight) {
    // With a parent 100 high, y 10 and cy 20 give a Qt top of 70; QtToPm turns that back into 100
    // - 70 - 20 = 10.
    return QRect(r.x, parentHeight - r.y - r.cy, r.cx, r.cy);
}

PmRect QtToPm(const QRect& r, int parentHeight) {
    return PmRect{r.x(), parentHeight - r.y() - r.height(), r.width(), r.height()};
}

PmRect QueryPmPos(const QWidget* widget) {
    PmRect shown = QtToPm(widget->geometry(), ParentHeight(widget));
    switch (DecorationOf(widget)) {
        case PmDecoration::Margin:
            return shown;  // the margin is drawn by the field and counted with it
        case PmDecoration::ListBelow:
            // The room for the list lies under the visible part, so the lower edge moves down by
            // it while the top stays.
            return PmRect{shown.x, shown.y - kListRoom, shown.cx, shown.cy + kListRoom};
        case PmDecoration::ListAbove:
            return PmRect{shown.x, shown.y, shown.cx, shown.cy + kListRoom};
        case PmDecoration::None:
            break;
    }
    return shown;
}

void SetPmPos(QWidget* widget, const PmRect& r) {
    PmRect shown = r;
    switch (DecorationOf(widget)) {
        case PmDecoration::Margin:
            // Grows the rectangle by the margin on all four sides; QueryPmPos reports this grown
            // size.
            shown = PmRect{r.x - kEntryMargin, r.y - kEntryMargin, r.cx + 2 * kEntryMargin,
                           r.cy + 2 * kEntryMargin};
            break;
        case PmDecoration::ListBelow:
            // Raises the lower edge past the list's room. A height under kListRoom becomes 0, and
            // a later query then reports kListRoom instead of the height given.
            shown = PmRect{r.x, r.y + kListRoom, r.cx, std::max(0, r.cy - kListRoom)};
            break;
        case PmDecoration::ListAbove:
            shown = PmRect{r.x, r.y, r.cx, std::max(0, r.cy - kListRoom)};
            break;
        case PmDecoration::None:
            break;
    }
    // Clamped before the flip, so a negative height collapses onto the lower edge.
    shown.cx = std::max(0, shown.cx);
    shown.cy = std::max(0, shown.cy);
    widget->setGeometry(PmToQt(shown, ParentHeight(widget)));
}

QRect DesktopRect(const QWidget* window) {
    QScreen* screen = window != nullptr && window->screen() != nullptr
                          ? window->screen()
                          : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect(0, 0, 0, 0);
}

// Top-level windows are placed by their own area: the decoration belongs to the desktop's
// window manager, differs between desktops and is unknown before the window is first shown.
PmRect QueryPmScreenPos(const QWidget* window) {
    QRect desktop = DesktopRect(window);
    // Made relative to the screen's corner first: on a 1080 high screen starting at x 1920, a 300
    // high window at (2020, 100) gets x 100 and y 680.
    return QtToPm(window->geometry().translated(-desktop.topLeft()), desktop.height());
}

void SetPmScreenPos(QWidget* window, const PmRect& r) {
    QRect desktop = DesktopRect(window);
    QRect target = PmToQt(r, desktop.height()).translated(desktop.topLeft());
    target.setWidth(std::max(0, target.width()));
    target.setHeight(std::max(0, target.height()));
    window->setGeometry(target);
}

DialogUnits DialogUnitsOf(const QFont& font) {
    QFontMetricsF metrics(font);
    return DialogUnits{metrics.averageCharWidth() / 4.0, metrics.height() / 8.0};
}

QRect DialogRectToQt(const PmRect& du, int dialogHeightDu, const DialogUnits& units) {
    // Flipped while still in dialog units, then scaled. In a dialog 100 units high, y 10 and cy 14
    // give a top of 76, which is 152 pixels at 2 pixels a unit. Position and size are rounded
    // separately.
    QRect r = PmToQt(du, dialogHeightDu);
    auto px = [](double v) { return static_cast<int>(std::lround(v)); };
    return QRect(px(r.x() * units.cx), px(r.y() * units.cy), px(r.width() * units.cx),
                 px(r.height() * units.cy));
}
