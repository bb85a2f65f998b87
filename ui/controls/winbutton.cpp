/*
 * Turns a button's text into a face of pictures and label and shows it on a QToolButton. SetText
 * is the way in, for the constructor too: it keeps the raw text, parses it and applies the face.
 * Clicks leave as Command with the button's id, and a resize rescales the icon.
 */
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
    // The leading # would give an empty first part, so empty parts are skipped: "#5003#5103"
    // splits into 5003 and 5103.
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
    // The icon draws itself at whatever size it is given; only the size follows the button.
    if (face_.picture != 0)
        setIconSize(IconSide());
}

QSize WinButton::IconSide() const {
    // Leaves 3 pixels around the icon but keeps at least 8: a 30 by 24 button gets 18, a 10 by 10
    // one gets 8.
    int side = std::max(8, std::min(width(), height()) - 6);
    return QSize(side, side);
}

void WinButton::ApplyFace() {
    if (face_.picture == 0) {
        setIcon(QIcon());
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        QToolButton::setText(MnemonicText(face_.label));
        return;
    }
    QIcon icon = LoadPictureIcon(face_.picture, {24});
    if (face_.activePicture != 0 && PictureExists(face_.activePicture)) {
        for (QIcon::Mode mode : {QIcon::Active, QIcon::Selected})
            icon.addFile(PicturePath(face_.activePicture), QSize(), mode);
    }
    setIcon(icon);
    setIconSize(IconSide());
    setToolButtonStyle(face_.label.isEmpty() ? Qt::ToolButtonIconOnly
                                             : Qt::ToolButtonTextBesideIcon);
    QToolButton::setText(MnemonicText(face_.label));
}
