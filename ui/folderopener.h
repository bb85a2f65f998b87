// Shows a folder in the desktop's file manager through xdg-open (Debian's xdg-utils).
#pragma once

#include <QString>

class QObject;

// Starts xdg-open on the folder; the process belongs to owner. False when it cannot be started.
// When it ends without opening anything (no file manager for folders, a desktop it does not
// know), the status line says so, naming the folder: a menu item that seems to do nothing
// would leave the user guessing.
bool OpenFolderInFileManager(const QString& folder, QObject* owner);
