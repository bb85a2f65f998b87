#include "ui/controls/browsedir.h"

#include <QDir>
#include <QFileDialog>
#include <cstring>

namespace {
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
    if (chosen.isEmpty()) {
        CopyResult(info, info->currentDirectory != nullptr ? QByteArray(info->currentDirectory)
                                                           : QByteArray());
        return 0;
    }
    CopyResult(info, QDir::toNativeSeparators(chosen).toLocal8Bit());
    return 1;
}
