#include "ui/pictures.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace {

QString PathOf(const QString& name) {
    return QStringLiteral(":/pictures/%1.svg").arg(name);
}

QPixmap Render(const QString& name, QSize size, qreal ratio) {
    QSvgRenderer renderer(PathOf(name));
    QSize logical =
        size.isEmpty() ? (renderer.isValid() ? renderer.defaultSize() : QSize(32, 32)) : size;
    if (ratio <= 0)
        ratio = 1.0;
    // The pixmap is sized in device pixels: 16 by 16 at ratio 2 gives 32 by 32.
    QPixmap pixmap(logical * ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (renderer.isValid()) {
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    } else {
        // Stand-in: a framed square with the picture's name.
        painter.setPen(QPen(Qt::gray, ratio));
        // The pen is ratio wide and centred on the outline, so an inset of half that keeps the
        // frame inside. At ratio 2 and 64 pixels the outline runs from 1 to 63 and the stroke
        // covers 0 to 64.
        painter.drawRect(
            QRectF(0.5 * ratio, 0.5 * ratio, pixmap.width() - ratio, pixmap.height() - ratio));
        QFont font = painter.font();
        font.setPixelSize(std::max(6, static_cast<int>(pixmap.height() / 4)));
        painter.setFont(font);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, name);
    }
    painter.end();
    // Set only after painting: set earlier, it would make the painter scale coordinates that are
    // already in device pixels.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

QString PicturePath(int id) {
    return PathOf(QString::number(id));
}

bool PictureExists(int id) {
    return QFile::exists(PicturePath(id));
}

QSize PictureSize(int id) {
    QSvgRenderer renderer(PathOf(QString::number(id)));
    return renderer.isValid() ? renderer.defaultSize() : QSize(32, 32);
}

QPixmap LoadPicture(int id, QSize size, qreal devicePixelRatio) {
    return Render(QString::number(id), size, devicePixelRatio);
}

QPixmap LoadNamedPicture(const QString& name, QSize size, qreal devicePixelRatio) {
    return Render(name, size, devicePixelRatio);
}

QIcon LoadPictureIcon(int id, std::initializer_list<int> sizes) {
    if (PictureExists(id))
        return QIcon(PicturePath(id));
    QIcon icon;
    for (int s : sizes) {
        // Both pixmaps have the logical size s; for 16 they hold 16 and 32 pixels a side.
        icon.addPixmap(LoadPicture(id, QSize(s, s), 1.0));
        icon.addPixmap(LoadPicture(id, QSize(s, s), 2.0));
    }
    return icon;
}

QIcon ProgramIcon() {
    const QString path = PathOf(QStringLiteral("quillet"));
    if (QFile::exists(path))
        return QIcon(path);
    QIcon icon;
    for (int s : {16, 32, 48, 64})
        icon.addPixmap(LoadNamedPicture("quillet", QSize(s, s)));
    return icon;
}
