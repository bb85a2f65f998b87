// Window geometry as the program's layout formulas and templates state it: rectangles counted in
// pixels from the parent's bottom-left corner, and dialog units. The conversion to Qt's
// top-left rectangles happens here and nowhere else.
#pragma once

#include <QRect>

class QFont;
class QWidget;

struct PmRect {
    int x = 0, y = 0, cx = 0, cy = 0;  // lower-left corner, width, height
    bool operator==(const PmRect&) const = default;
};

// How a control's reported rectangle differs from what it shows (set by the builder):
// entry fields with a margin report their 3-pixel margin as part of the control, drop-down
// lists and spin buttons report 100 pixels of list room along with the field.
enum class PmDecoration { None, Margin, ListBelow, ListAbove };
inline constexpr int kEntryMargin = 3;
inline constexpr int kListRoom = 100;
void SetPmDecoration(QWidget* widget, PmDecoration decoration);

QRect PmToQt(const PmRect& r, int parentHeight);
PmRect QtToPm(const QRect& r, int parentHeight);

// pos(w): where the child sits in its parent, as the window system reports it.
PmRect QueryPmPos(const QWidget* widget);
// Moves and sizes the child as the window system would for these values.
void SetPmPos(QWidget* widget, const PmRect& r);
// A top-level window's own area (without the window manager's decoration) against the screen
// it is on (the desktop).
PmRect QueryPmScreenPos(const QWidget* window);
void SetPmScreenPos(QWidget* window, const PmRect& r);
QRect DesktopRect(const QWidget* window);

// A dialog unit is a quarter of the font's average character width across and an eighth of
// its height down.
struct DialogUnits {
    double cx = 1.0;
    double cy = 1.0;
};
DialogUnits DialogUnitsOf(const QFont& font);
// A template rectangle in dialog units, inside a dialog of the given height in dialog units.
QRect DialogRectToQt(const PmRect& du, int dialogHeightDu, const DialogUnits& units);
