/*
 * Reads and sets a window's position and state for code that works with WindowRect, converting
 * through the layout coordinates of ui/layoutgeometry. Only QueryRect accepts a null window.
 */
#include "ui/windowgeometry.h"

#include <QWidget>

#include "ui/layoutgeometry.h"

namespace {
WindowRect ToWindowRect(const LayoutRect& r) {
    return WindowRect{r.x, r.y, r.cx, r.cy};
}
}  // namespace

bool QtWindowGeometry::QueryRect(WindowRect& rect) {
    if (window_ == nullptr)
        return false;
    rect = ToWindowRect(QueryScreenPos(window_));
    return true;
}

bool QtWindowGeometry::IsMinimized() {
    return window_->isMinimized();
}

bool QtWindowGeometry::IsMaximized() {
    return window_->isMaximized();
}

WindowRect QtWindowGeometry::RestoreRect() {
    // Where the window returns to from maximised or minimised.
    QRect normal = window_->normalGeometry();
    // Without a normal geometry to go by, the current position stands in.
    if (normal.isEmpty())
        return ToWindowRect(QueryScreenPos(window_));
    // Made relative to the desktop's corner first: x 110 on a desktop starting at 10 becomes 100.
    QRect desktop = DesktopRect(window_);
    return ToWindowRect(QtToLayout(normal.translated(-desktop.topLeft()), desktop.height()));
}

void QtWindowGeometry::Place(const WindowRect& rect, std::int32_t state, bool show) {
    Qt::WindowStates states = window_->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    // Back to normal before placing, so the rectangle applies to the normal window; maximising or
    // minimising follows.
    window_->setWindowState(states);
    SetScreenPos(window_, LayoutRect{rect.x, rect.y, rect.cx, rect.cy});
    if (state == kWindowMaximized) {
        window_->setWindowState(states | Qt::WindowMaximized);
    } else if (state == kWindowMinimized) {
        window_->setWindowState(states | Qt::WindowMinimized);
    }
    if (show)
        window_->show();
}
