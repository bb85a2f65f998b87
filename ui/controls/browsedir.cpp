/*
 * Runs Qt's directory chooser and hands the outcome back as local 8-bit text in the caller's
 * fixed-size record. An accepted path and the fallback after a cancel both go through the same
 * bounded copy, so the result ends in a zero byte whichever way the call went.
 */
#include "ui/controls/browsedir.h"

#include <QDir>
#include <QFileDialog>
#include <cstring>
#include <string>

#include "services/prompt.h"
#include "ui/programtext.h"

namespace {
// At most kBrowseResultSize - 1 bytes are taken, which leaves room for the terminator: of 600
// bytes, 511 are copied and the zero goes to index 511.
void CopyResult(BrowseDirInfo* info, const QByteArray& path) {
    std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(path.size()), kBrowseResultSize - 1);
    std::memcpy(info->result, path.constData(), n);
    info->result[n] = '\0';
}
}  // namespace

int BrowseForDirectory(int, QWidget* owner, BrowseDirInfo* info) {
    if (info == nullptr)
        return 0;
    QString start = info->currentDirectory != nullptr
                        ? QString::fromLocal8Bit(info->currentDirectory)
                        : QString();
    if (start.isEmpty() || !QDir(start).exists())
        start = QDir::currentPath();
    QString chosen =
        QFileDialog::getExistingDirectory(owner, QString(), start, QFileDialog::ShowDirsOnly);
    QByteArray path = QDir::toNativeSeparators(chosen).toLocal8Bit();
    // The size counts encoded bytes, not characters: 511 pass, 512 are refused.
    if (static_cast<std::size_t>(path.size()) >= kBrowseResultSize) {
        // Cut, it would name another directory: refused, and the start is given back.
        MessageBoxRequest box;
        box.caption = ProgramMessage(kMsgBrowseCaption);
        box.text =
            FormatProgramMessage(kMsgDirectoryTooLong, path.constData(), kBrowseResultSize - 1);
        box.style = MB_OK | MB_ERROR | MB_MOVEABLE;
        PromptMessageBox(box);
        chosen.clear();
    }
    if (chosen.isEmpty()) {
        CopyResult(info, info->currentDirectory != nullptr ? QByteArray(info->currentDirectory)
                                                           : QByteArray());
        return 0;
    }
    CopyResult(info, path);
    return 1;
}
