// Where a window is put when it opens: centred on the desktop or over its parent. The stored
// position of the main window and the notebook is ui/windowgeometry's.
#pragma once

class QWidget;

// A top-level window on the desktop it is on.
void CenterOnDesktop(QWidget* window);
// A top-level window over its parent's window, a child inside its parent; with no parent, on
// the desktop.
void CenterInParent(QWidget* window);
// Sizes a top-level window and puts it in the middle of the desktop (the main window's first
// run).
void PlaceCentredOnDesktop(QWidget* window, int width, int height);
