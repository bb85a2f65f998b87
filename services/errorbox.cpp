/*
 * Builds a message box from two catalogue numbers and printf-style arguments, and hands it to the
 * prompt service.
 */
#include "services/errorbox.h"

#include <cstdarg>
#include <string>

#include "services/prompt.h"
#include "services/textstore.h"

int ShowErrorBox(Hwnd owner, std::int32_t captionNumber, std::int32_t textNumber, ...) {
    const char* caption = LoadText(ProgramTextStore(), captionNumber, 0);
    va_list args;
    va_start(args, textNumber);
    std::string text = FormatProgramMessageV(textNumber, args);
    va_end(args);
    // The limit applies to the formatted text, so long arguments count towards it too.
    if (text.size() > kMaxErrorBoxText)
        text.resize(kMaxErrorBoxText);
    MessageBoxRequest request;
    request.owner = owner;
    // A null caption from the catalogue becomes an empty one.
    request.caption = caption != nullptr ? caption : "";
    request.text = text;
    request.style = MB_OK | MB_ERROR | MB_MOVEABLE;
    request.windowId = kErrorBoxId;
    PromptMessageBox(request);
    return 1;
}
