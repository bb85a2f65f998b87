// Bitmap button: a push button whose text names one or two pictures ("#5000\t": picture 5000;
// "#5003#5103\t": 5003, and 5103 while hovered or pressed) followed by a tab and an optional
// label, or is plain text ("WAV").
#pragma once

#include <QToolButton>
#include <cstdint>

// Style bit: flat until the pointer is over it.
inline constexpr std::uint32_t WBS_FLAT = 0x0040u;

struct WinButtonFace {
    int picture = 0;        // 0: none
    int activePicture = 0;  // 0: the same as picture
    QString label;
};
// "#5000\t" -> {5000, 0, ""}; "#5003#5103\tGo" -> {5003, 5103, "Go"}; "WAV" -> {0, 0, "WAV"}.
WinButtonFace ParseWinButtonText(const QString& text);

class WinButton : public QToolButton {
    Q_OBJECT
  public:
    WinButton(int id, std::uint32_t style, const QString& text, QWidget* parent = nullptr);
    // The text as given (what WinQueryWindowText would answer); the face follows it.
    void SetText(const QString& text);
    QString Text() const { return raw_; }
    const WinButtonFace& Face() const { return face_; }

  signals:
    void Command(int id);

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    void ApplyFace();
    QSize IconSide() const;
    int id_;
    QString raw_;
    WinButtonFace face_;
};
