#include "ui/productinfo.h"

#include <QLabel>
#include <QMouseEvent>

#include "ui/layoutgeometry.h"
#include "ui/pictures.h"
#include "ui/template.h"
#include "ui/windowplacement.h"

ProductInfoDialog::ProductInfoDialog(QWidget* parent) : QDialog(parent) {
    // No title bar, a dialog border.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    SetControlId(this, kProductDialogId);
    DialogTemplate t;
    if (!LoadDialogTemplate(QString::number(kProductDialogId), t))
        return;
    // The product picture is drawn on another thread while the font is loaded for the controls.
    DrawTemplatePicturesAhead(t, devicePixelRatioF());
    const bool built = BuildControls(this, t);
    ForgetPicturesAhead();
    if (!built)
        return;
    auto* picture = qobject_cast<QLabel*>(FindControl(this, kProductPictureId));
    if (picture == nullptr)
        return;
    // 1.-2. The picture's size gives the dialog's.
    QSize p = picture->pixmap().deviceIndependentSize().toSize();
    int w = p.width(), h = p.height();
    resize(w + 20, h + 60);
    for (const ControlTemplate& c : t.controls) {
        QWidget* control = FindControl(this, c.id);
        if (control == nullptr)
            continue;
        if (c.id == kProductPictureId) {
            SetLayoutPos(control, LayoutRect{c.rect.x, c.rect.y, w, h});
        } else {
            // 3. The lines keep their position and span the picture's width.
            SetLayoutPos(control, LayoutRect{c.rect.x, c.rect.y, w - c.rect.x, 16});
        }
    }
    built_ = true;
}

void ProductInfoDialog::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        // A click closes it the default way.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    QDialog::mousePressEvent(e);
}

ProductInfoDialog* ShowStartupPicture() {
    auto* dialog = new ProductInfoDialog(nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setModal(false);
    // 4. Centred in its parent, the desktop.
    CenterInParent(dialog);
    dialog->show();
    CenterInParent(dialog);
    return dialog;
}

int ShowProductInfo(QWidget* owner) {
    ProductInfoDialog dialog(owner);
    dialog.setModal(true);
    // Owned by the frame, but centred on the desktop like the start-up picture.
    CenterOnDesktop(&dialog);
    return dialog.exec();
}
