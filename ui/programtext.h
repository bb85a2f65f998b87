// Catalogue messages as the windows show them: UTF-8 texts of the message catalogue as QString.
#pragma once

#include <QString>
#include <cstdint>
#include <utility>

#include "resources/texts.h"
#include "services/textstore.h"

// The message with that number as it stands.
inline QString Message(std::int32_t number) {
    return QString::fromUtf8(ProgramMessage(number));
}

// The message with that number formatted printf-style with the arguments (the catalogue keeps a
// translation's conversions those of the English text).
template <typename... Args>
QString FormattedMessage(std::int32_t number, Args&&... args) {
    return QString::fromStdString(FormatProgramMessage(number, std::forward<Args>(args)...));
}
