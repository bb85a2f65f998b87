/*
 * Centres a window on the desktop or within its parent, working in desktop coordinates for
 * top-level windows and in the parent's for children.
 */
#include "ui/windowplacement.h"

#include <QWidget>

#include "ui/layoutgeometry.h"

namespace {

// Keeps the size. A 200 by 100 child in an 800 by 600 parent gets x = 300, y = 250.
void CenterWithin(QWidget* window, const LayoutRect& outer) {
    LayoutRect r = window->isWindow() ? QueryScreenPos(window) : QueryLayoutPos(window);
    r.x = (outer.cx - r.cx) / 2;
    r.y = (outer.cy - r.cy) / 2;
    if (window->isWindow()) {
        // A window's parent rectangle counts from the desktop's corner.
        r.x += outer.x;
        r.y += outer.y;
        SetScreenPos(window, r);
    } else {
        SetLayoutPos(window, r);
    }
}

}  // namespace

void CenterOnDesktop(QWidget* window) {
    QRect desktop = DesktopRect(window);
    CenterWithin(window, LayoutRect{0, 0, desktop.width(), desktop.height()});
}

void CenterInParent(QWidget* window) {
    QWidget* parent = window->parentWidget();
    if (parent == nullptr) {
        CenterOnDesktop(window);
        return;
    }
    if (window->isWindow()) {
        // The parent may itself be a child, so its top-level window is used.
        CenterWithin(window, QueryScreenPos(parent->window()));
    } else {
        CenterWithin(window, LayoutRect{0, 0, parent->width(), parent->height()});
    }
}

void PlaceCentredOnDesktop(QWidget* window, int width, int height) {
    QRect desktop = DesktopRect(window);
    // Each half is rounded alone: width 641 on 1920 gives 960 - 320 = 640.
    SetScreenPos(window, LayoutRect{desktop.width() / 2 - width / 2,
                                    desktop.height() / 2 - height / 2, width, height});
}
