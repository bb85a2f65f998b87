// The error box of start-up and of hard failures: a modal OK box with the error icon, its
// caption and its printf-style text taken from the message catalogue.
#pragma once

#include <cstdint>

#include "services/messages.h"

inline constexpr std::uint32_t kErrorBoxId = 1000;
inline constexpr std::size_t kMaxErrorBoxText = 255;

// Shown through the prompt service (so on the GUI thread, whoever calls). Returns 1.
int ShowErrorBox(Hwnd owner, std::int32_t captionNumber, std::int32_t textNumber, ...);
