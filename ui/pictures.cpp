#include "ui/pictures.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QResource>
#include <QSvgRenderer>
#include <cstdint>
#include <cstring>
#include <future>
#include <optional>
#include <system_error>
#include <vector>

namespace {

QString PathOf(const QString& name) {
    return QStringLiteral(":/pictures/%1.svg").arg(name);
}

// A picture drawn ahead at build time: its header, then its rows in place (uncompressed).
struct PreparedHeader {
    char magic[4];
    std::uint32_t width;
    std::uint32_t height;
};
constexpr char kPreparedMagic[4] = {'Q', 'P', 'I', 'C'};

// The picture drawn at build time at its own size and ratio 1, or a null image. The image
// reads the compiled-in data where it lies.
QImage PreparedImage(const QString& name) {
    QResource resource(QStringLiteral(":/pictures/%1.argb").arg(name));
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression ||
        resource.size() < static_cast<qint64>(sizeof(PreparedHeader))) {
        return QImage();
    }
    PreparedHeader header;
    std::memcpy(&header, resource.data(), sizeof header);
    const qint64 rowBytes = static_cast<qint64>(header.width) * 4;
    if (std::memcmp(header.magic, kPreparedMagic, sizeof header.magic) != 0 || header.width == 0 ||
        header.height == 0 ||
        resource.size() != static_cast<qint64>(sizeof header) + rowBytes * header.height) {
        return QImage();
    }
    return QImage(resource.data() + sizeof header, static_cast<int>(header.width),
                  static_cast<int>(header.height), static_cast<qsizetype>(rowBytes),
                  QImage::Format_ARGB32_Premultiplied);
}

// Drawn into an image, not a pixmap, so that it may also be drawn on a worker thread.
QImage RenderImage(const QString& name, QSize size, qreal ratio) {
    QSvgRenderer renderer(PathOf(name));
    QSize logical =
        size.isEmpty() ? (renderer.isValid() ? renderer.defaultSize() : QSize(32, 32)) : size;
    QImage image(logical * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (renderer.isValid()) {
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    } else {
        // Stand-in: a framed square with the picture's name.
        painter.setPen(QPen(Qt::gray, ratio));
        painter.drawRect(
            QRectF(0.5 * ratio, 0.5 * ratio, image.width() - ratio, image.height() - ratio));
        QFont font = painter.font();
        font.setPixelSize(std::max(6, static_cast<int>(image.height() / 4)));
        painter.setFont(font);
        painter.drawText(image.rect(), Qt::AlignCenter, name);
    }
    painter.end();
    image.setDevicePixelRatio(ratio);
    return image;
}

QPixmap Render(const QString& name, QSize size, qreal ratio) {
    return QPixmap::fromImage(RenderImage(name, size, ratio <= 0 ? 1.0 : ratio));
}

// An SVG file's own size (invalid when it does not parse), each file parsed once; GUI thread.
QSize SvgFileSize(const QString& path) {
    static QHash<QString, QSize> sizes;
    auto it = sizes.constFind(path);
    if (it == sizes.constEnd()) {
        QSvgRenderer renderer(path);
        it = sizes.insert(path, renderer.isValid() ? renderer.defaultSize() : QSize());
    }
    return *it;
}

// An icon whose picture files are read only when it is first drawn: making the icon
// of an SVG file parses the file (twice), which for the toolbar's buttons and the track entries
// would be start-up work, though they are painted only once the window is up. Everything is
// handed to the real icon, made then from the files in the order they were given.
class DeferredIconEngine : public QIconEngine {
  public:
    explicit DeferredIconEngine(const QString& path) {
        files_.push_back({path, QSize(), QIcon::Normal, QIcon::Off});
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Real().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    // An engine's sizes are device pixels: the real icon is asked at ratio 1.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Real().pixmap(size, 1.0, mode, state);
    }
    // Laying out a view measures every entry's icon, before the window is up: the SVG icon
    // engine would draw the picture to say its size. The size it would say, the picture's own
    // size fitted into the one asked for, comes from the file's size alone while nothing else
    // was given.
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (!real_ && files_.size() == 1 && files_[0].size.isEmpty() &&
            files_[0].name.endsWith(QLatin1String(".svg"))) {
            QSize own = SvgFileSize(files_[0].name);
            if (own.isValid() && !own.isNull())
                own.scale(size, Qt::KeepAspectRatio);
            return own.isEmpty() ? QSize() : own;
        }
        return Real().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Real().availableSizes(mode, state);
    }
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode,
                 QIcon::State state) override {
        if (real_)
            real_->addFile(fileName, size, mode, state);
        else
            files_.push_back({fileName, size, mode, state});
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override {
        Real().addPixmap(pixmap, mode, state);
    }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("deferred"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

  private:
    struct File {
        QString name;
        QSize size;
        QIcon::Mode mode;
        QIcon::State state;
    };

    DeferredIconEngine(const DeferredIconEngine&) = default;

    QIcon& Real() {
        if (!real_) {
            real_.emplace();
            for (const File& f : files_)
                real_->addFile(f.name, f.size, f.mode, f.state);
            files_.clear();
        }
        return *real_;
    }

    std::vector<File> files_;
    std::optional<QIcon> real_;
};

// Pictures being drawn ahead on worker threads, at their own size; GUI thread only.
struct AheadPicture {
    int id;
    qreal ratio;
    std::future<QImage> image;
};

std::vector<AheadPicture>& PicturesAhead() {
    static std::vector<AheadPicture> pictures;
    return pictures;
}

}  // namespace

QString PicturePath(int id) {
    return PathOf(QString::number(id));
}

bool PictureExists(int id) {
    return QFile::exists(PicturePath(id));
}

QSize PictureSize(int id) {
    QImage prepared = PreparedImage(QString::number(id));
    if (!prepared.isNull())
        return prepared.size();
    QSvgRenderer renderer(PathOf(QString::number(id)));
    return renderer.isValid() ? renderer.defaultSize() : QSize(32, 32);
}

QPixmap LoadPicture(int id, QSize size, qreal devicePixelRatio) {
    if (devicePixelRatio <= 0)
        devicePixelRatio = 1.0;
    std::vector<AheadPicture>& ahead = PicturesAhead();
    for (auto it = ahead.begin(); size.isEmpty() && it != ahead.end(); ++it) {
        if (it->id == id && it->ratio == devicePixelRatio) {
            QImage image = it->image.get();
            ahead.erase(it);
            return QPixmap::fromImage(std::move(image));
        }
    }
    // At its own size and ratio 1 the picture drawn at build time is taken as it is.
    if (size.isEmpty() && devicePixelRatio == 1.0) {
        QImage prepared = PreparedImage(QString::number(id));
        if (!prepared.isNull())
            return QPixmap::fromImage(prepared);
    }
    return Render(QString::number(id), size, devicePixelRatio);
}

void DrawPictureAhead(int id, qreal devicePixelRatio) {
    if (!PictureExists(id))
        return;
    const qreal ratio = devicePixelRatio <= 0 ? 1.0 : devicePixelRatio;
    // Drawn at build time already: nothing to draw.
    if (ratio == 1.0 && !PreparedImage(QString::number(id)).isNull())
        return;
    try {
        PicturesAhead().push_back({id, ratio, std::async(std::launch::async, [id, ratio] {
                                       return RenderImage(QString::number(id), QSize(), ratio);
                                   })});
    } catch (const std::system_error&) {
        // No thread to be had: LoadPicture draws it when it is asked for.
    }
}

void ForgetPicturesAhead() {
    // Each one's thread is waited for.
    PicturesAhead().clear();
}

QByteArray PreparedPictureData(int id) {
    const QImage image = RenderImage(QString::number(id), QSize(), 1.0)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    PreparedHeader header;
    std::memcpy(header.magic, kPreparedMagic, sizeof header.magic);
    header.width = static_cast<std::uint32_t>(image.width());
    header.height = static_cast<std::uint32_t>(image.height());
    QByteArray data(reinterpret_cast<const char*>(&header), sizeof header);
    for (int y = 0; y < image.height(); ++y)
        data.append(reinterpret_cast<const char*>(image.constScanLine(y)),
                    qsizetype{image.width()} * 4);
    return data;
}

QPixmap LoadNamedPicture(const QString& name, QSize size, qreal devicePixelRatio) {
    return Render(name, size, devicePixelRatio);
}

QIcon LoadPictureIcon(int id, std::initializer_list<int> sizes) {
    if (PictureExists(id))
        return QIcon(new DeferredIconEngine(PicturePath(id)));
    QIcon icon;
    for (int s : sizes) {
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
