// Status panel: one line of text in a sunken frame. Its text is set directly or by a posted
// WM_SETWINDOWPARAMS (from any thread, through the panel's window handle); colours and font
// are its presentation parameters.
#pragma once

#include <QFrame>
#include <QString>
#include <cstdint>

#include "ui/postedevent.h"

// Style bits: the sides framed sunken (left, bottom, right, top) and the corner grip.
inline constexpr std::uint32_t SPS_FRAMEMASK = 0x000Fu;
inline constexpr std::uint32_t SPS_SIZEGRIP = 0x0800u;

class StatusPanel : public QFrame {
    Q_OBJECT
  public:
    StatusPanel(std::uint32_t style, const QString& text, QWidget* parent = nullptr);

    Hwnd Handle() const { return receiver_.Handle(); }
    void SetText(const QString& text);
    QString Text() const { return text_; }
    void SetForeground(std::uint32_t rgb);
    std::uint32_t Foreground() const;
    // Whether the text is shown whole (else it is cut with an ellipsis, and its tool tip shows it).
    bool TextFits() const;

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    std::uint32_t style_;
    QString text_;
    PostedEventReceiver receiver_{this};
};
