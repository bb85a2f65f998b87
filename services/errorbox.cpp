/*
 * Looks up a caption and a printf format by number, fills in the caller's arguments and passes the
 * finished text to the prompt service.
 */
#include "services/errorbox.h"

#include <cstdarg>
#include <cstdio>

#include "services/prompt.h"
#include "services/textstore.h"

int ShowErrorBox(Hwnd owner, std::int32_t captionNumber, std::int32_t textNumber, ...) {
    TextStore* store = ProgramTextStore();
    const char* caption = LoadText(store, captionNumber, 0);
    const char* format = LoadText(store, textNumber, 0);
    // Starts empty, so a format that is not found gives a box without text.
    char text[kMaxErrorBoxText + 1] = "";
    if (format != nullptr) {
        va_list args;
        va_start(args, textNumber);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // Cuts a longer result to 255 bytes plus the terminator.
        std::vsnprintf(text, sizeof text, format, args);
#pragma GCC diagnostic pop
        va_end(args);
    }
    MessageBoxRequest request;
    request.owner = owner;
    request.caption = caption != nullptr ? caption : "";
    request.text = text;
    request.style = MB_OK | MB_ERROR | MB_MOVEABLE;
    request.windowId = kErrorBoxId;
    PromptMessageBox(request);
    return 1;
}
