/*
 * Loads Qt's qtbase translation for the locale named by the text library and installs it in the
 * application. Only success is remembered, so a call made before the application object exists can
 * be repeated later.
 */
#include "ui/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <string>

#include "services/textstore.h"

bool InstallQtTranslations() {
    static bool installed = false;
    if (installed || QCoreApplication::instance() == nullptr)
        return installed;
    // The same locale as the program's own texts: "de_DE" of "de_DE.DLL".
    std::string name = NationalLibraryName();
    // Four characters are the extension; a name no longer than that holds no locale.
    if (name.size() <= 4)
        return false;
    name.resize(name.size() - 4);
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QString::fromStdString(name)), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Otherwise the application, its parent, would keep the unused translator until exit.
        delete translator;
        return false;
    }
    installed = QCoreApplication::installTranslator(translator);
    return installed;
}
