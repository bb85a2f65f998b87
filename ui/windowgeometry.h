// What the stored window position needs of a top-level window, over a Qt window: rectangles on
// the desktop from its bottom-left corner, the outer frame included.
#pragma once

#include "settings/windowpos.h"

class QWidget;

class QtWindowGeometry : public WindowGeometry {
  public:
    explicit QtWindowGeometry(QWidget* window) : window_(window) {}
    bool QueryRect(WindowRect& rect) override;
    bool IsMinimized() override;
    bool IsMaximized() override;
    WindowRect RestoreRect() override;
    // Size and position always; minimised or maximised as the state says, shown only when asked.
    void Place(const WindowRect& rect, std::int32_t state, bool show) override;

  private:
    QWidget* window_;
};
