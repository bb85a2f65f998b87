// The desktop program's own message boxes that are not dialogs of their own: shown through the
// prompt service, so on the GUI thread whoever calls.
#pragma once

#include <cstdint>

#include "services/messages.h"

// The warning box of a write with no track selected.
void WarnNothingSelected();
// A message of the program's own table (not the text store) in a box with no caption; -1 (and
// the error alarm) when the table has no such message.
int ShowResourceMessage(Hwnd owner, std::int32_t number, std::uint32_t style, bool alarm);
