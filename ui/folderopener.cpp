/*
 * Launches xdg-open and returns once it has started. A failed start is the return value; a bad end
 * shows up later on the status line, through the finished handler, which also releases the
 * process.
 */
#include "ui/folderopener.h"

#include <QProcess>

#include "resources/texts.h"
#include "services/status.h"

bool OpenFolderInFileManager(const QString& folder, QObject* owner) {
    auto* process = new QProcess(owner);
    process->setProgram(QStringLiteral("xdg-open"));
    process->setArguments({folder});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Captured by value, because the handler can run after this function has returned.
    const QByteArray name = folder.toLocal8Bit();
    QObject::connect(process, &QProcess::finished, process,
                     [process, name](int code, QProcess::ExitStatus how) {
                         if (how != QProcess::NormalExit || code != 0)
                             ReportStatusMessage(kMsgNoFileManager, name.constData());
                         process->deleteLater();
                     });
    process->start();
    if (!process->waitForStarted(5000)) {
        delete process;
        return false;
    }
    return true;
}
