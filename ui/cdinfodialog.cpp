#include "ui/cdinfodialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVariant>
#include <algorithm>

#include "cdrom/cdutils.h"
#include "ui/controls/statuspanel.h"
#include "ui/controls/winbutton.h"
#include "ui/pictures.h"
#include "ui/template.h"
#include "ui/windowplacement.h"

namespace {

constexpr const char* kPictureProperty = "quillet.picture";
// Room for the description: the layer's descriptions are at most 28 characters.
constexpr std::uint32_t kDescriptionRoom = 30;

// The status-word bit each capability line shows, in line order.
constexpr std::uint32_t kCapabilityBits[kCdInfoCapabilities] = {
    CDS_RAW_READ,       CDS_WRITE,    CDS_PLAY_AUDIO, CDS_INTERLEAVE, CDS_PREFETCH,
    CDS_AUDIO_CHANNELS, CDS_RED_BOOK, CDS_XA,         CDS_CDDA};

// Colour indexes of line 409.
constexpr int kDarkGreen = 12;
constexpr int kRed = 2;
constexpr int kBlack = -1;

// Whether each state line is drawn in its colour.
bool StateHolds(int index, std::uint32_t status) {
    switch (index) {
        case 0:
            return (status & CDS_PLAYING) != 0;
        case 1:
            return (status & CDS_DOOR_UNLOCKED) == 0;
        case 2:
            return (status & CDS_DOOR_OPEN) != 0;
        default:
            return (status & CDS_NO_DISC) != 0;
    }
}

}  // namespace

CdInfoDialog::CdInfoDialog(std::uint32_t drive, QWidget* parent) : QDialog(parent) {
    SetControlId(this, kCdInfoDialogId);
    DialogTemplate t;
    if (!LoadDialogTemplate(QString::number(kCdInfoDialogId), t) || !BuildControls(this, t)) {
        return;
    }
    setWindowTitle(t.title);
    setModal(true);
    // 1. Centred on the desktop.
    CenterOnDesktop(this);
    // 2. The three marks.
    qreal ratio = devicePixelRatioF();
    QSize side = FindControl(this, kCdInfoFirstMarkId)->size();
    int edge = std::min(side.width(), side.height());
    yes_ = LoadPicture(kPictureYes, QSize(edge, edge), ratio);
    no_ = LoadPicture(kPictureNo, QSize(edge, edge), ratio);
    unknown_ = LoadPicture(kPictureUnknown, QSize(edge, edge), ratio);
    // 3. The description box takes the dialog's own background.
    if (QWidget* box = FindControl(this, kCdInfoDescriptionId)) {
        SetBackgroundRgb(box, palette().color(QPalette::Window).rgb() & 0xFFFFFFu);
    }
    if (auto* ok = qobject_cast<WinButton*>(FindControl(this, kCdInfoOkId))) {
        connect(ok, &WinButton::Command, this, &QDialog::accept);
        ok->setFocus();
    }
    ShowStatus(drive);
    built_ = true;
}

void CdInfoDialog::keyPressEvent(QKeyEvent* e) {
    // OK is the dialog's default button: Enter closes the dialog as a click on it does.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CdInfoDialog::SetMark(int markId, int picture) {
    auto* mark = qobject_cast<QLabel*>(FindControl(this, markId));
    if (mark == nullptr)
        return;
    mark->setPixmap(picture == kPictureYes ? yes_ : picture == kPictureNo ? no_ : unknown_);
    mark->setProperty(kPictureProperty, picture);
}

int CdInfoDialog::MarkPicture(int markId) const {
    QWidget* mark = FindControl(this, markId);
    return mark != nullptr ? mark->property(kPictureProperty).toInt() : 0;
}

void CdInfoDialog::ShowStatus(std::uint32_t drive) {
    // 4. The status word.
    std::uint32_t status = 0;
    bool read = _CduGetCDROMStatus(drive, &status) == CDU_OK;
    ShowStatusWord(read, status);
    // 7. The description, in both cases; empty when the drive has none or is not listed.
    char text[kDescriptionRoom + 1] = "";
    std::uint32_t length = kDescriptionRoom;
    if (_CduGetCDROMDesc(drive, text, &length) != CDU_OK)
        text[0] = '\0';
    if (auto* box = qobject_cast<StatusPanel*>(FindControl(this, kCdInfoDescriptionId)))
        box->SetText(QString::fromLocal8Bit(text));
}

void CdInfoDialog::ShowStatusWord(bool read, std::uint32_t status) {
    QWidget* cdda = FindControl(this, kCdInfoCddaLineId);
    if (read) {
        // 5. A mark per capability, the CD-DA line green or red, the state lines enabled
        // (in colour) or greyed.
        for (int i = 0; i < kCdInfoCapabilities; ++i) {
            SetMark(kCdInfoFirstMarkId + i,
                    (status & kCapabilityBits[i]) != 0 ? kPictureYes : kPictureNo);
        }
        if (cdda != nullptr)
            SetForegroundRgb(cdda, ColourIndexRgb((status & CDS_CDDA) != 0 ? kDarkGreen : kRed));
        for (int i = 0; i < kCdInfoStates; ++i) {
            if (QWidget* line = FindControl(this, kCdInfoFirstStateId + i)) {
                line->setVisible(true);
                line->setEnabled(StateHolds(i, status));
            }
        }
    } else {
        // 6. Nothing known: every mark "unknown", the CD-DA line black, no state lines.
        for (int i = 0; i < kCdInfoCapabilities; ++i)
            SetMark(kCdInfoFirstMarkId + i, kPictureUnknown);
        if (cdda != nullptr)
            SetForegroundRgb(cdda, ColourIndexRgb(kBlack));
        for (int i = 0; i < kCdInfoStates; ++i) {
            if (QWidget* line = FindControl(this, kCdInfoFirstStateId + i))
                line->setVisible(false);
        }
    }
}

int ShowCdInfoDialog(QWidget* owner, std::uint32_t drive) {
    CdInfoDialog dialog(drive, owner);
    if (!dialog.Built())
        return QDialog::Rejected;
    CenterOnDesktop(&dialog);
    return dialog.exec();
}
