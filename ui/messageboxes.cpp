/*
 * Fills a MessageBoxRequest from message numbers and passes it to the prompt service.
 */
#include "ui/messageboxes.h"

#include <QApplication>
#include <cstdio>

#include "resources/texts.h"
#include "services/prompt.h"
#include "services/textstore.h"

namespace {

constexpr std::size_t kResourceMessageBuffer = 50;

}  // namespace

void WarnNothingSelected() {
    MessageBoxRequest box;
    box.owner = HWND_DESKTOP;
    box.caption = ProgramMessage(kMsgWarningCaption);
    box.text = ProgramMessage(kMsgNothingSelected);
    box.style = MB_OK | MB_NOICON;
    PromptMessageBox(box);
}

int ShowResourceMessage(Hwnd owner, std::int32_t number, std::uint32_t style, bool alarm) {
    char text[kResourceMessageBuffer] = "";
    // At most 49 bytes and the terminator fit, so a longer message is cut. The "%s" keeps a
    // percent sign in the message from being read as a format.
    std::snprintf(text, sizeof text, "%s", FindBuiltInText(number, 0));
    if (text[0] == '\0') {
        QApplication::beep();
        return -1;
    }
    if (alarm)
        QApplication::beep();
    MessageBoxRequest box;
    box.owner = owner;
    box.text = text;
    box.style = style;
    box.windowId = 0;
    return PromptMessageBox(box);
}
