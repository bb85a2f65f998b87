/*
 * Keeps a 0 to 100 bar, clamping positions because QProgressBar ignores values outside its range.
 */
#include "ui/controls/progressbar.h"

#include <algorithm>

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
}

void ProgressBar::SetPos(int percent) {
    setValue(std::clamp(percent, 0, 100));
}
