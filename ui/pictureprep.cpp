// quillet-pictureprep ID OUTPUT: draws picture ID at its own size and ratio 1, as the program
// would at start-up, and writes it in the form the program compiles in (ui/pictures.h), so the
// start-up shows it without parsing and drawing its SVG file.
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "ui/pictures.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillet-pictureprep ID OUTPUT\n");
        return 2;
    }
    // Nothing is shown: the offscreen platform, so a build needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int id = std::atoi(argv[1]);
    if (!PictureExists(id)) {
        std::fprintf(stderr, "quillet-pictureprep: picture %s is not compiled in\n", argv[1]);
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    const QByteArray data = PreparedPictureData(id);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size() ||
        !out.flush()) {
        std::fprintf(stderr, "quillet-pictureprep: cannot write %s: %s\n", argv[2],
                     qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
