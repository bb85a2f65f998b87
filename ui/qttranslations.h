// Qt's own texts (the Yes and No of a message box, the file dialog) in the language of the
// program's texts, from Qt's translations where the system has them (Debian's
// qt6-translations-l10n).
#pragma once

// Installs the translation of Qt's texts for the locale the text store reads its library for
// (services/textstore.h); nothing for the C locale or a language Qt has no translation of.
// Returns whether one was installed. Once per program; a second call does nothing.
bool InstallQtTranslations();
