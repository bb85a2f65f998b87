// The "CD-ROM Info" dialog (203): what one CD-ROM drive can do and what state it is in, read
// from its device status word, with the drive's description above. Modal; its OK button closes
// it. The settings notebook's General page opens it for the drive chosen in its list.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <cstdint>

inline constexpr int kCdInfoDialogId = 203;
inline constexpr int kCdInfoDescriptionId = 400;
inline constexpr int kCdInfoCddaLineId = 409;
inline constexpr int kCdInfoOkId = 1;
// The capability lines 401 to 409 and their marks 418 to 426, in the same order.
inline constexpr int kCdInfoFirstLineId = 401;
inline constexpr int kCdInfoFirstMarkId = 418;
inline constexpr int kCdInfoCapabilities = 9;
// The state lines: playing, locked tray, door open, no disc.
inline constexpr int kCdInfoFirstStateId = 410;
inline constexpr int kCdInfoStates = 4;
// Marks: the capability is there, it is not, the status could not be read.
inline constexpr int kPictureYes = 1400;
inline constexpr int kPictureNo = 1401;
inline constexpr int kPictureUnknown = 1402;

class CdInfoDialog : public QDialog {
    Q_OBJECT
  public:
    // drive: the index in the CD layer's drive list.
    explicit CdInfoDialog(std::uint32_t drive, QWidget* parent = nullptr);
    bool Built() const { return built_; }
    // Shows a status word (read: the request answered) as the dialog does when it opens.
    void ShowStatusWord(bool read, std::uint32_t status);
    // The picture a mark (418 to 426) shows: 1400, 1401 or 1402; 0 for no mark.
    int MarkPicture(int markId) const;

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void SetMark(int markId, int picture);
    void ShowStatus(std::uint32_t drive);
    bool built_ = false;
    // Loaded when the dialog opens, released with it.
    QPixmap yes_, no_, unknown_;
};

// Opens the dialog for the drive, modal over owner (null: the desktop), centred on the desktop;
// returns when OK closed it.
int ShowCdInfoDialog(QWidget* owner, std::uint32_t drive);
