// The program's pictures (bitmaps, pointers, icons) by identifier, from the compiled-in
// resources (":/pictures/<id>.svg"). While a picture is missing a plain stand-in is drawn.
// A large picture shown at start-up is also drawn at build time (quillet-pictureprep) at its
// own size and ratio 1 (":/pictures/<id>.argb"), which LoadPicture then takes as it is.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The picture's own size (for an SVG its default size); 32 by 32 for a missing picture.
QSize PictureSize(int id);
// size empty: the picture's own size. Rendered at the device pixel ratio, so it stays crisp.
QPixmap LoadPicture(int id, QSize size = QSize(), qreal devicePixelRatio = 1.0);
bool PictureExists(int id);
// Starts drawing a picture at its own size on a worker thread (after the application object
// exists), for the next LoadPicture of it at that ratio to take instead of drawing it then.
void DrawPictureAhead(int id, qreal devicePixelRatio);
// Waits for and drops whatever was drawn ahead and not taken.
void ForgetPicturesAhead();
// The same by resource name ("quillet" for the program icon).
QPixmap LoadNamedPicture(const QString& name, QSize size, qreal devicePixelRatio = 1.0);
// ":/pictures/<id>.svg".
QString PicturePath(int id);
// An icon drawn by Qt's SVG icon engine when it is painted, at the size and pixel ratio asked
// then (and cached); the file is read only when the icon is first drawn or measured, so
// building one costs nothing at start-up. A missing picture gives the
// stand-in, rendered at 1x and 2x for the given sizes.
QIcon LoadPictureIcon(int id, std::initializer_list<int> sizes = {16, 32});
QIcon ProgramIcon();
// What quillet-pictureprep compiles in for a picture: a header and the picture drawn at its own
// size and ratio 1, its rows as premultiplied ARGB32 in the host's byte order.
QByteArray PreparedPictureData(int id);
