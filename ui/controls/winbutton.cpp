#include "ui/controls/winbutton.h"

#include <QIcon>

#include "ui/pictures.h"
#include "ui/template.h"

WinButtonFace ParseWinButtonText(const QString& text) {
    WinButtonFace face;
    if (!text.startsWith('#')) {
        face.label = text;
        return face;
    }
    int tab = static_cast<int>(text.indexOf('\t'));
    QString pictures = tab >= 0 ? text.left(tab) : text;
    face.label = tab >= 0 ? text.mid(tab + 1) : QString();
    QStringList ids = pictures.split('#', Qt::SkipEmptyParts);
    if (!ids.isEmpty())
        face.picture = ids[0].toInt();
    if (ids.size() > 1)
        face.activePicture = ids[1].toInt();
    return face;
}

WinButton::WinButton(int id, std::uint32_t style, const QString& text, QWidget* parent)
    : QToolButton(parent), id_(id) {
    setAutoRaise((style & WBS_FLAT) != 0);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QToolButton::clicked, this, [this] { emit Command(id_); });
    SetText(text);
}

void WinButton::SetText(const QString& text) {
    raw_ = text;
    face_ = ParseWinButtonText(text);
    ApplyFace();
}

void WinButton::resizeEvent(QResizeEvent* e) {
    QToolButton::resizeEvent(e);
    if (face_.picture != 0)
        ApplyFace();
}

void WinButton::ApplyFace() {
    if (face_.picture == 0) {
        setIcon(QIcon());
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        QToolButton::setText(face_.label);
        return;
    }
    int side = std::max(8, std::min(width(), height()) - 6);
    QSize size(side, side);
    QIcon icon;
    for (qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(LoadPicture(face_.picture, size, ratio), QIcon::Normal);
        int active = face_.activePicture != 0 ? face_.activePicture : face_.picture;
        icon.addPixmap(LoadPicture(active, size, ratio), QIcon::Active);
        icon.addPixmap(LoadPicture(active, size, ratio), QIcon::Selected);
    }
    setIcon(icon);
    setIconSize(size);
    setToolButtonStyle(face_.label.isEmpty() ? Qt::ToolButtonIconOnly
                                             : Qt::ToolButtonTextBesideIcon);
    QToolButton::setText(face_.label);
}
