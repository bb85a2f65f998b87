// The main window's layout: where the track list, the corner box, the status line and the
// title, artist, genre and year fields go for the client's size and the toolbar's side and size.
#pragma once

class QWidget;

void LayoutMainWindow(QWidget* client, bool vertical, int toolbarWidth, int toolbarHeight);
