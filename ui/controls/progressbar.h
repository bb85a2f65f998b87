// Progress bar: the share done in percent.
#pragma once

#include <QProgressBar>
#include <cstdint>

inline constexpr std::uint32_t PBM_SETPOS = 0x1010;

class ProgressBar : public QProgressBar {
    Q_OBJECT
  public:
    explicit ProgressBar(QWidget* parent = nullptr);
    // PBM_SETPOS: 0 to 100; values outside are held at the nearer end.
    void SetPos(int percent);
};
