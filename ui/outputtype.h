// The toolbar's output type and bit rate: the two buttons, the menus that set them, and the
// choice kept in the profile.
#pragma once

class QWidget;
class Toolbar;
class WinButton;

// The main window's toolbar while the client that built it lives; else null.
extern Toolbar* g_toolbar;
WinButton* ToolbarButton(int id);

void SetOutputType(QWidget* client, int command);
void SetBitrateText(const char* text);
void SaveOutputChoice();
