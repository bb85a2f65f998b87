// Dialog and window templates: the controls of a window as data (resources/templates/), with
// their identifiers, classes, texts, styles and rectangles, and the one builder that turns a
// template into widgets. Every control and menu item carries its identifier, so code and tests
// find it by number.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "ui/layoutgeometry.h"

class QAction;
class QFont;
class QMenu;
class QMenuBar;
class QObject;
class QWidget;

// Window styles the builder reads (the window system's values).
inline constexpr std::uint32_t WS_VISIBLE = 0x80000000u;
inline constexpr std::uint32_t WS_DISABLED = 0x04000000u;
inline constexpr std::uint32_t WS_GROUP = 0x00010000u;
inline constexpr std::uint32_t WS_TABSTOP = 0x00020000u;
inline constexpr std::uint32_t SS_TEXT = 0x0001u;
inline constexpr std::uint32_t SS_BITMAP = 0x0004u;
inline constexpr std::uint32_t SS_AUTOSIZE = 0x0040u;
inline constexpr std::uint32_t DT_CENTER = 0x0100u;
inline constexpr std::uint32_t DT_RIGHT = 0x0200u;
inline constexpr std::uint32_t DT_MNEMONIC = 0x2000u;
inline constexpr std::uint32_t ES_MARGIN = 0x0008u;
inline constexpr std::uint32_t ES_READONLY = 0x0040u;
inline constexpr std::uint32_t CBS_DROPDOWNLIST = 0x0004u;
inline constexpr std::uint32_t SPBS_READONLY = 0x0001u;
inline constexpr std::uint32_t SPBS_MASTER = 0x0010u;
inline constexpr int kNoColour = -100;

struct ControlTemplate {
    int id = 0;
    QString cls;  // "WC_STATIC", "WC_ENTRYFIELD", ..., or a registered class
    QString text;
    int textId = 0;  // a string of the text store that replaces text, when non-zero
    std::uint32_t style = 0;
    LayoutRect rect;  // dialog units, or pixels in a pixel template
    std::vector<int> controlData;
    QString font;                // a presentation font such as "8.Helv"; empty: the window's
    int foreground = kNoColour;  // colour index
    int background = kNoColour;
};

// An item of a toolbar table in a window template.
struct ToolItemTemplate {
    int id = 0;
    int kind = 0;
    int group = 0;
    int cx = 0, cy = 0;
    QString text;
    QString hint;
};

struct DialogTemplate {
    int id = 0;
    QString title;
    QString font;
    std::uint32_t style = 0;
    bool pixels = false;  // rectangles in pixels instead of dialog units
    LayoutRect rect;
    int background = kNoColour;
    std::vector<ControlTemplate> controls;
    std::vector<ToolItemTemplate> toolItems;  // the window's toolbar, when it has one
    QString toolClass;                        // the toolbar buttons' class and style
    std::uint32_t toolStyle = 0;
    QStringList tabs;  // a notebook's tab texts, in the order of its pages
};

struct MenuItemTemplate {
    int id = 0;
    QString text;
    int textId = 0;
    bool separator = false;
    bool checked = false;
    bool disabled = false;
    QStringList shortcuts;                // key sequences ("F5", "Ctrl+Return"), the first shown
    std::vector<MenuItemTemplate> items;  // a submenu when not empty
};

struct MenuTemplate {
    int id = 0;
    std::vector<MenuItemTemplate> items;
};

// ":/templates/<name>.json". False (and the record untouched) when missing or malformed.
bool LoadDialogTemplate(const QString& name, DialogTemplate& out);
bool LoadMenuTemplate(int id, MenuTemplate& out);

// Window classes by name: the standard controls are always known; the custom controls and the
// program's own windows are registered at start-up.
using ControlFactory = QWidget* (*)(const ControlTemplate& control, QWidget* parent);
bool RegisterWindowClass(const QString& name, ControlFactory factory);
bool IsWindowClassRegistered(const QString& name);
// Null when the class is unknown.
QWidget* CreateControl(const ControlTemplate& control, QWidget* parent);

// Creates every control of the template in order as children of parent, with its identifier,
// text, font, colours, visibility and rectangle (for a dialog-unit template, parent takes the
// template's size first). Returns false when a control could not be created.
bool BuildControls(QWidget* parent, const DialogTemplate& dialog);
// Starts drawing the template's bitmaps on worker threads (pictures.h: DrawPictureAhead), so that
// they are drawn while BuildControls measures the font, not after.
void DrawTemplatePicturesAhead(const DialogTemplate& dialog, qreal devicePixelRatio);

// Identifiers.
void SetControlId(QObject* object, int id);
int ControlId(const QObject* object);  // 0 when none
QWidget* FindControl(const QWidget* root, int id);
// The direct children of root that carry an identifier, in creation order (not z-order).
std::vector<QWidget*> ControlChildren(const QWidget* root);

// Menus: every item an action with its identifier; "~" marks the mnemonic.
QString MnemonicText(const QString& text);
void BuildMenu(QMenu* menu, const std::vector<MenuItemTemplate>& items);
void BuildMenuBar(QMenuBar* bar, const MenuTemplate& menu);
QAction* FindMenuItem(const QObject* root, int id);
bool SetMenuItemText(const QObject* root, int id, const QString& text);

// Presentation parameters. A font by its template name: "9.WarpSans", "8.Helv", "10.Tms Rmn
// Bold", ... The interface faces (WarpSans, Helv) are the application's font in its own size,
// with the name's bold or italic, so the main window and every dialog show one font; another
// face is that face in the size named.
QFont PresentationFont(const QString& name);
std::uint32_t ColourIndexRgb(int index);
// The colour of text while the widget is enabled; disabled, it is greyed as the style draws it.
void SetForegroundRgb(QWidget* widget, std::uint32_t rgb);
void SetBackgroundRgb(QWidget* widget, std::uint32_t rgb);
