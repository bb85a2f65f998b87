// Window geometry as the program's layout formulas and templates state it: rectangles counted in
// pixels from the parent's bottom-left corner, and dialog units. The conversion to Qt's
// top-left rectangles happens here and nowhere else.
#pragma once

#include <QRect>

class QFont;
class QWidget;

struct LayoutRect {
    int x = 0, y = 0, cx = 0, cy = 0;  // lower-left corner, width, height
    bool operator==(const LayoutRect&) const = default;
};

// How a control's reported rectangle differs from what it shows (set by the builder):
// entry fields with a margin report their 3-pixel margin as part of the control, drop-down
// lists and spin buttons report 100 pixels of list room along with the field.
enum class FieldDecoration { None, Margin, ListBelow, ListAbove };
inline constexpr int kEntryMargin = 3;
inline constexpr int kListRoom = 100;
void SetFieldDecoration(QWidget* widget, FieldDecoration decoration);

QRect LayoutToQt(const LayoutRect& r, int parentHeight);
LayoutRect QtToLayout(const QRect& r, int parentHeight);

// pos(w): where the child sits in its parent, as the window system reports it.
LayoutRect QueryLayoutPos(const QWidget* widget);
// Moves and sizes the child as the window system would for these values.
void SetLayoutPos(QWidget* widget, const LayoutRect& r);
// A top-level window's own area (without the window manager's decoration) against the screen
// it is on (the desktop).
LayoutRect QueryScreenPos(const QWidget* window);
void SetScreenPos(QWidget* window, const LayoutRect& r);
QRect DesktopRect(const QWidget* window);

// A dialog unit is a quarter of the font's average character width across and an eighth of
// its height down.
struct DialogUnits {
    double cx = 1.0;
    double cy = 1.0;
};
DialogUnits DialogUnitsOf(const QFont& font);
// A template rectangle in dialog units, inside a dialog of the given height in dialog units.
QRect DialogRectToQt(const LayoutRect& du, int dialogHeightDu, const DialogUnits& units);
