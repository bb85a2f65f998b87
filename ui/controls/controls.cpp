/*
 * Ties the class names that templates use to factory functions, so that the template builder can
 * create these controls by name. Registration has to come before a template or toolbar item that
 * names them is built.
 */
#include "ui/controls/controls.h"

#include "ui/controls/progressbar.h"
#include "ui/controls/statuspanel.h"
#include "ui/controls/toolbar.h"
#include "ui/controls/winbutton.h"
#include "ui/template.h"

namespace {
QWidget* MakeToolbar(const ControlTemplate& c, QWidget* parent) {
    return new Toolbar(c, parent);
}
QWidget* MakeStatus(const ControlTemplate& c, QWidget* parent) {
    return new StatusPanel(c.style, c.text, parent);
}
QWidget* MakeWinButton(const ControlTemplate& c, QWidget* parent) {
    return new WinButton(c.id, c.style, c.text, parent);
}
QWidget* MakeProgressBar(const ControlTemplate&, QWidget* parent) {
    return new ProgressBar(parent);
}
}  // namespace

bool RegisterCustomControls() {
    bool ok = RegisterWindowClass(WC_TOOLBAR, MakeToolbar);
    // The call stands left of &&, so a failed registration does not skip the later ones.
    ok = RegisterWindowClass(WC_STATUS, MakeStatus) && ok;
    ok = RegisterWindowClass(WC_WINBUTTON, MakeWinButton) && ok;
    ok = RegisterWindowClass(WC_PROGRESSBAR, MakeProgressBar) && ok;
    return ok;
}
