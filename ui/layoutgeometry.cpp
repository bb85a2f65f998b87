/*
 * Converts between rectangles counted from the parent's lower-left corner and Qt's, counted from
 * the upper left. A flip needs the parent's height, which comes from the parent widget, the screen
 * or the dialog template. Child positions also pass through a decoration stored as a widget
 * property, which SetLayoutPos works in before it moves the widget and QueryLayoutPos reports. The
 * decoration must therefore be set before the first placement.
 */
#include "ui/layoutgeometry.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {
constexpr const char* kDecorationProperty = "quillet.decoration";

FieldDecoration DecorationOf(const QWidget* widget) {
    // An unset property reads as 0, so None must stay the first value.
    return static_cast<FieldDecoration>(widget->property(kDecorationProperty).toInt());
}

int ParentHeight(const QWidget* widget) {
    return widget->parentWidget() != nullptr ? widget->parentWidget()->height() : 0;
}
}  // namespace

void SetFieldDecoration(QWidget* widget, FieldDecoration decoration) {
    widget->setProperty(kDecorationProperty, static_cast<int>(decoration));
}

QRect LayoutToQt(const LayoutRect& r, int parentHeight) {
    // With a parent 200 high, {10, 27, 50, 20} gets the top 200 - 27 - 20 = 153; QtToLayout turns
    // 153 back into 27.
    return QRect(r.x, parentHeight - r.y - r.cy, r.cx, r.cy);
}

LayoutRect QtToLayout(const QRect& r, int parentHeight) {
    return LayoutRect{r.x(), parentHeight - r.y() - r.height(), r.width(), r.height()};
}

LayoutRect QueryLayoutPos(const QWidget* widget) {
    LayoutRect shown = QtToLayout(widget->geometry(), ParentHeight(widget));
    switch (DecorationOf(widget)) {
        case FieldDecoration::Margin:
            return shown;  // the margin is drawn by the field and counted with it
        case FieldDecoration::ListBelow:
            // A field shown at y 150 and 24 high reports y 50 and height 124: the room hangs below
            // it.
            return LayoutRect{shown.x, shown.y - kListRoom, shown.cx, shown.cy + kListRoom};
        case FieldDecoration::ListAbove:
            return LayoutRect{shown.x, shown.y, shown.cx, shown.cy + kListRoom};
        case FieldDecoration::None:
            break;
    }
    return shown;
}

void SetLayoutPos(QWidget* widget, const LayoutRect& r) {
    LayoutRect shown = r;
    switch (DecorationOf(widget)) {
        case FieldDecoration::Margin:
            // Grows by the margin, and the query reports the grown size: {10, 10, 100, 20} reads
            // back as {7, 7, 106, 26}.
            shown = LayoutRect{r.x - kEntryMargin, r.y - kEntryMargin, r.cx + 2 * kEntryMargin,
                               r.cy + 2 * kEntryMargin};
            break;
        case FieldDecoration::ListBelow:
            shown = LayoutRect{r.x, r.y + kListRoom, r.cx, std::max(0, r.cy - kListRoom)};
            break;
        case FieldDecoration::ListAbove:
            shown = LayoutRect{r.x, r.y, r.cx, std::max(0, r.cy - kListRoom)};
            break;
        case FieldDecoration::None:
            break;
    }
    shown.cx = std::max(0, shown.cx);
    shown.cy = std::max(0, shown.cy);
    widget->setGeometry(LayoutToQt(shown, ParentHeight(widget)));
}

QRect DesktopRect(const QWidget* window) {
    QScreen* screen = window != nullptr && window->screen() != nullptr
                          ? window->screen()
                          : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect(0, 0, 0, 0);
}

// Top-level windows are placed by their own area: the decoration belongs to the desktop's
// window manager, differs between desktops and is unknown before the window is first shown.
LayoutRect QueryScreenPos(const QWidget* window) {
    QRect desktop = DesktopRect(window);
    // Made relative to its screen first: on a screen that starts at x 1920, a window at 2000
    // reports 80.
    return QtToLayout(window->geometry().translated(-desktop.topLeft()), desktop.height());
}

void SetScreenPos(QWidget* window, const LayoutRect& r) {
    QRect desktop = DesktopRect(window);
    QRect target = LayoutToQt(r, desktop.height()).translated(desktop.topLeft());
    target.setWidth(std::max(0, target.width()));
    target.setHeight(std::max(0, target.height()));
    window->setGeometry(target);
}

DialogUnits DialogUnitsOf(const QFont& font) {
    QFontMetricsF metrics(font);
    return DialogUnits{metrics.averageCharWidth() / 4.0, metrics.height() / 8.0};
}

QRect DialogRectToQt(const LayoutRect& du, int dialogHeightDu, const DialogUnits& units) {
    // Flips in dialog units before scaling: y 20 and height 8 in a dialog of 100 give top 72,
    // which is 144 at 2 pixels a unit.
    QRect r = LayoutToQt(du, dialogHeightDu);
    auto px = [](double v) { return static_cast<int>(std::lround(v)); };
    return QRect(px(r.x() * units.cx), px(r.y() * units.cy), px(r.width() * units.cx),
                 px(r.height() * units.cy));
}
