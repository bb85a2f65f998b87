// The product information dialog (207): the product picture with an author line and a rights
// line beneath it. It is the start-up picture and, later, a modal dialog.
#pragma once

#include <QDialog>

inline constexpr int kProductDialogId = 207;
inline constexpr int kProductPictureId = 461;
inline constexpr int kAuthorLineId = 463;
inline constexpr int kRightsLineId = 462;

class ProductInfoDialog : public QDialog {
    Q_OBJECT
  public:
    // parent null: owned by the desktop.
    explicit ProductInfoDialog(QWidget* parent = nullptr);
    bool Built() const { return built_; }

  protected:
    void mousePressEvent(QMouseEvent* e) override;

  private:
    bool built_ = false;
};

// Start-up picture: shown modeless, dismissed by the start-up (or earlier by a click).
ProductInfoDialog* ShowStartupPicture();
// Command 700: modal. The dialog is centred on the desktop in both uses.
int ShowProductInfo(QWidget* owner);
