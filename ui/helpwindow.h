// The help index (menu item 705): the program's manual page, as installed for man(1), shown in
// a window of its own beside the main window.
#pragma once

#include <QString>

class QWidget;

// The manual as HTML (rendered from man/quillet.1 at build time); empty when the build has
// none.
QString ManualHtml();

// Opens the help window over owner, or raises it when it is open already. Returns the window.
QWidget* ShowHelpIndex(QWidget* owner);
