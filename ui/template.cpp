/*
 * Turns dialog and menu templates, held as JSON in the program's resources, into Qt widgets and
 * menus. Loading parses a template into plain structs and translates its texts; building then
 * walks those structs, looks up a factory by class name and applies text, font, colours, position
 * and state. The built objects carry their template identifier as a dynamic property, which is how
 * the finders reach them later. The parsed JSON, the table of window classes and the creation
 * counter are shared by all callers. A class has to be registered before a dialog that uses it is
 * built, or the build stops and returns false.
 */
#include "ui/template.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMutex>
#include <QMutexLocker>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>
#include <algorithm>

#include "services/textstore.h"
#include "ui/pictures.h"
#include "ui/templatetexts.h"
#include "ui/textspin.h"
#include "ui/tracklist.h"

namespace {

// An object without this property reads as identifier 0, so 0 means "not a template control"
// throughout the lookups.
constexpr const char* kIdProperty = "quillet.id";
// Sort key of ControlChildren; SetControlId writes it together with the identifier.
constexpr const char* kOrderProperty = "quillet.order";
constexpr std::uint32_t SS_GROUPBOX = 0x0005u;
// The low seven bits without the autosize bit, so a static that also carries SS_AUTOSIZE still
// compares equal to its plain kind.
constexpr std::uint32_t SS_KINDMASK = 0x007Fu & ~SS_AUTOSIZE;
constexpr std::uint32_t BS_KINDMASK = 0x000Fu;
constexpr std::uint32_t BS_CHECKBOX = 1, BS_AUTOCHECKBOX = 2, BS_RADIOBUTTON = 3,
                        BS_AUTORADIOBUTTON = 4;
// Text limit of an entry field that edits no key of its own.
constexpr int kDefaultTextLimit = 259;

// Style words may be written as text or as numbers. Base 0 lets the text's prefix choose the base:
// "0x10" gives 16 and "16" gives 16. Text that does not parse, and a missing key, give 0, that is,
// no style bits.
std::uint32_t ToUInt(const QJsonValue& v) {
    if (v.isString()) {
        bool ok = false;
        std::uint32_t n = v.toString().toUInt(&ok, 0);
        return ok ? n : 0;
    }
    // Through a double, because toInt() would not return a style with the top bit set: 2147483648
    // is more than an int holds.
    return static_cast<std::uint32_t>(v.toDouble());
}

// Takes exactly four numbers, in the order of LayoutRect's fields. A missing key arrives as an
// empty array and gives the default rectangle, as does an array of another length.
LayoutRect ToRect(const QJsonValue& v) {
    QJsonArray a = v.toArray();
    if (a.size() != 4)
        return LayoutRect{};
    return LayoutRect{a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()};
}

// A missing or non-numeric colour becomes kNoColour, which tells CreateControl and BuildControls
// to leave the palette alone.
int ToColour(const QJsonValue& v) {
    return v.isDouble() ? v.toInt() : kNoColour;
}

// The text store has precedence over the template: the template's own text is used when textId is
// 0 or the store returns null for it.
QString TextOf(const QString& text, int textId, bool strings) {
    if (textId != 0) {
        const char* stored = LoadText(ProgramTextStore(), textId, strings ? 1 : 0);
        if (stored != nullptr)
            return QString::fromUtf8(stored);
    }
    return text;
}

// Calls itself for submenus with the same menu number, so a nested item's translation is looked up
// by menu and item identifier, whatever its depth.
std::vector<MenuItemTemplate> ToMenuItems(int menu, const QJsonArray& array) {
    std::vector<MenuItemTemplate> items;
    for (const QJsonValue& v : array) {
        QJsonObject o = v.toObject();
        MenuItemTemplate item;
        item.id = o.value("id").toInt();
        item.text = o.value("text").toString();
        item.textId = o.value("textId").toInt();
        // The class name is empty because menu items have none; dialog controls pass theirs.
        if (TranslatableText(QString(), item.text, item.textId))
            item.text = TranslatedTemplateText(MenuItemPlace(menu, item.id), item.text);
        item.separator = o.value("separator").toBool();
        item.checked = o.value("checked").toBool();
        item.disabled = o.value("disabled").toBool();
        for (const QJsonValue& key : o.value("shortcuts").toArray())
            item.shortcuts << key.toString();
        item.items = ToMenuItems(menu, o.value("items").toArray());
        items.push_back(std::move(item));
    }
    return items;
}

// Gives the root object of a template file. A file that cannot be opened, does not parse or has an
// array at its root returns false, leaves out as it was and is not remembered, so the next call
// tries again.
bool ReadJson(const QString& path, QJsonObject& out) {
    // The templates are compiled in and never change, and the main window's and the menus'
    // are read several times while the program starts: each is parsed once.
    static QMutex mutex;
    static QHash<QString, QJsonObject> parsed;
    // Held across reading and parsing too, so that two threads asking for the same template at
    // once do not both parse it.
    QMutexLocker lock(&mutex);
    if (auto it = parsed.constFind(path); it != parsed.constEnd()) {
        out = *it;
        return true;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    out = doc.object();
    parsed.insert(path, out);
    return true;
}

// Standard controls.
Qt::Alignment TextAlignment(std::uint32_t style) {
    // Centre is tested before right, so a style with both bits is centred; with neither bit the
    // text stands at the left.
    Qt::Alignment h = (style & DT_CENTER) != 0  ? Qt::AlignHCenter
                      : (style & DT_RIGHT) != 0 ? Qt::AlignRight
                                                : Qt::AlignLeft;
    return h | Qt::AlignVCenter;
}

// A bitmap static's picture: its text is "#<id>".
int PictureOf(const ControlTemplate& c) {
    // "#12" gives picture 12; text without the leading # or without a number after it gives 0.
    return c.text.startsWith('#') ? c.text.mid(1).toInt() : 0;
}

// Statics become one of three things: a group box, a picture label or a text label. BuildControls
// later tells them apart by their Qt type, not by the style.
QWidget* MakeStatic(const ControlTemplate& c, QWidget* parent) {
    std::uint32_t kind = c.style & SS_KINDMASK;
    if (kind == SS_GROUPBOX) {
        auto* group = new QGroupBox(MnemonicText(c.text), parent);
        // The templates place a group's controls for a frame that runs through the middle of
        // its title, not below it: drawn below, the frame would cut through the first row.
        group->setStyleSheet(QStringLiteral(
            "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.5em; }"
            "QGroupBox::title { subcontrol-origin: margin; left: 0.5em; padding: 0 0.2em; }"));
        return group;
    }
    auto* label = new QLabel(parent);
    if (kind == SS_BITMAP) {
        int picture = PictureOf(c);
        label->setPixmap(LoadPicture(picture, QSize(), label->devicePixelRatioF()));
        label->setAlignment(Qt::AlignCenter);
    } else {
        // A mnemonic moves the focus to the control after the label (its buddy).
        label->setText((c.style & DT_MNEMONIC) != 0 ? MnemonicText(c.text) : c.text);
        label->setAlignment(TextAlignment(c.style));
    }
    return label;
}

QWidget* MakeEntryField(const ControlTemplate& c, QWidget* parent) {
    auto* edit = new QLineEdit(c.text, parent);
    // The first data value is the limit when it is above zero: data [512] allows 512 characters,
    // while [0] or no data allows 259. Qt cuts a text already in the field to the new limit.
    edit->setMaxLength(!c.controlData.empty() && c.controlData[0] > 0 ? c.controlData[0]
                                                                      : kDefaultTextLimit);
    edit->setReadOnly((c.style & ES_READONLY) != 0);
    if ((c.style & ES_MARGIN) != 0)
        SetFieldDecoration(edit, FieldDecoration::Margin);
    return edit;
}

QWidget* MakeButton(const ControlTemplate& c, QWidget* parent) {
    // The plain and the automatic styles make the same widget, as Qt's buttons toggle themselves.
    // Other values of the low four bits, 0 included, make a push button.
    switch (c.style & BS_KINDMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
            return new QCheckBox(MnemonicText(c.text), parent);
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return new QRadioButton(MnemonicText(c.text), parent);
        default:
            return new QPushButton(MnemonicText(c.text), parent);
    }
}

QWidget* MakeComboBox(const ControlTemplate& c, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    // With the CBS_DROPDOWNLIST bit the user can just choose from the list; without it the field
    // can also be typed in.
    combo->setEditable((c.style & CBS_DROPDOWNLIST) == 0);
    SetFieldDecoration(combo, FieldDecoration::ListBelow);
    return combo;
}

QWidget* MakeSpinButton(const ControlTemplate& c, QWidget* parent) {
    auto* spin = new TextSpin(parent);
    spin->SetReadOnlyField((c.style & SPBS_READONLY) != 0);
    return spin;
}

// The template goes unused here, but the parameter stays: all factories share one signature so
// that the class table can hold them.
QWidget* MakeListBox(const ControlTemplate&, QWidget* parent) {
    return new QListWidget(parent);
}

QWidget* MakeMle(const ControlTemplate& c, QWidget* parent) {
    auto* mle = new QPlainTextEdit(c.text, parent);
    // Read-only whatever the template's style says.
    mle->setReadOnly(true);
    return mle;
}

QWidget* MakeNotebook(const ControlTemplate&, QWidget* parent) {
    return new QTabWidget(parent);
}

QWidget* MakeContainer(const ControlTemplate& c, QWidget* parent) {
    return new TrackList(c.style, parent);
}

// The table is built on first use, so a registration made while other static objects are being set
// up still finds it filled. Callers get the table itself, not a copy, which is how
// RegisterWindowClass extends it.
QHash<QString, ControlFactory>& Classes() {
    static QHash<QString, ControlFactory> classes{
        {"WC_STATIC", MakeStatic},
        {"WC_ENTRYFIELD", MakeEntryField},
        {"WC_BUTTON", MakeButton},
        {"WC_COMBOBOX", MakeComboBox},
        {"WC_SPINBUTTON", MakeSpinButton},
        {"WC_LISTBOX", MakeListBox},
        {"WC_MLE", MakeMle},
        {"WC_NOTEBOOK", MakeNotebook},
        {"WC_CONTAINER", MakeContainer},
    };
    return classes;
}

}  // namespace

// Everything is gathered in a local template and moved to out at the end, so a false return leaves
// the caller's template unchanged.
bool LoadDialogTemplate(const QString& name, DialogTemplate& out) {
    QJsonObject o;
    if (!ReadJson(QStringLiteral(":/templates/%1.json").arg(name), o))
        return false;
    DialogTemplate t;
    t.id = o.value("id").toInt();
    t.title = o.value("title").toString();
    if (TranslatableText(QString(), t.title, 0))
        t.title = TranslatedTemplateText(DialogTitlePlace(t.id), t.title);
    t.font = o.value("font").toString();
    t.style = ToUInt(o.value("style"));
    t.pixels = o.value("units").toString() == "pixels";
    t.rect = ToRect(o.value("rect"));
    t.background = ToColour(o.value("background"));
    for (const QJsonValue& v : o.value("controls").toArray()) {
        QJsonObject c = v.toObject();
        ControlTemplate ct;
        ct.id = c.value("id").toInt();
        ct.cls = c.value("class").toString();
        ct.text = c.value("text").toString();
        ct.textId = c.value("textId").toInt();
        // The control is not in the list yet, so the list's size is its position in the template:
        // 0 for the first. Inserting or reordering controls in a template therefore shifts the
        // places under which later texts are translated.
        if (TranslatableText(ct.cls, ct.text, ct.textId))
            ct.text = TranslatedTemplateText(
                ControlPlace(t.id, static_cast<int>(t.controls.size())), ct.text);
        ct.style = ToUInt(c.value("style"));
        ct.rect = ToRect(c.value("rect"));
        for (const QJsonValue& d : c.value("data").toArray())
            ct.controlData.push_back(d.toInt());
        ct.font = c.value("font").toString();
        ct.foreground = ToColour(c.value("foreground"));
        ct.background = ToColour(c.value("background"));
        // One control without a class refuses the whole template, since no factory could be found
        // for it.
        if (ct.cls.isEmpty())
            return false;
        t.controls.push_back(std::move(ct));
    }
    for (const QJsonValue& v : o.value("toolbar").toArray()) {
        QJsonObject c = v.toObject();
        ToolItemTemplate item;
        item.id = c.value("id").toInt();
        item.kind = c.value("kind").toInt();
        item.group = c.value("group").toInt();
        QJsonArray size = c.value("size").toArray();
        // Both measures are taken or neither: a size that is not a pair gives 0 by 0.
        item.cx = size.size() == 2 ? size[0].toInt() : 0;
        item.cy = size.size() == 2 ? size[1].toInt() : 0;
        item.text = c.value("text").toString();
        item.hint = c.value("hint").toString();
        // Just the hint is translated; the item's text is kept as the template has it.
        if (TranslatableText(QString(), item.hint, 0))
            item.hint = TranslatedTemplateText(HintPlace(t.id, item.id), item.hint);
        t.toolItems.push_back(std::move(item));
    }
    // Tabs are translated by their position, so their order in the template is part of the lookup.
    const QJsonArray tabs = o.value("tabs").toArray();
    for (int i = 0; i < tabs.size(); ++i)
        t.tabs << TranslatedTemplateText(TabPlace(t.id, i), tabs[i].toString());
    QJsonObject button = o.value("toolbarButton").toObject();
    t.toolClass = button.value("class").toString();
    t.toolStyle = ToUInt(button.value("style"));
    out = std::move(t);
    return true;
}

// All menus live in one file, keyed by their number in decimal: menu 12 is the array under "12". A
// missing key or a value that is not an array returns false and leaves out untouched.
bool LoadMenuTemplate(int id, MenuTemplate& out) {
    QJsonObject o;
    if (!ReadJson(QStringLiteral(":/templates/menus.json"), o))
        return false;
    QJsonValue menu = o.value(QString::number(id));
    if (!menu.isArray())
        return false;
    out.id = id;
    out.items = ToMenuItems(id, menu.toArray());
    return true;
}

// A name registered before gets the new factory, the built-in classes included. A null factory is
// refused because CreateControl calls what it finds without testing it.
bool RegisterWindowClass(const QString& name, ControlFactory factory) {
    if (name.isEmpty() || factory == nullptr)
        return false;
    Classes().insert(name, factory);
    return true;
}

bool IsWindowClassRegistered(const QString& name) {
    return Classes().contains(name);
}

// Returns null for an unknown class or when the factory makes nothing. The widget belongs to
// parent. Position, visibility and enabling are left to the caller, as BuildControls does.
QWidget* CreateControl(const ControlTemplate& control, QWidget* parent) {
    auto it = Classes().constFind(control.cls);
    if (it == Classes().constEnd())
        return nullptr;
    // Works on a copy so that the factory sees the final text while the caller's template keeps
    // its own.
    ControlTemplate resolved = control;
    resolved.text = TextOf(control.text, control.textId, true);
    QWidget* widget = (*it)(resolved, parent);
    if (widget == nullptr)
        return nullptr;
    SetControlId(widget, control.id);
    if (!control.font.isEmpty())
        widget->setFont(PresentationFont(control.font));
    if (control.foreground != kNoColour) {
        SetForegroundRgb(widget, ColourIndexRgb(control.foreground));
    }
    if (control.background != kNoColour) {
        SetBackgroundRgb(widget, ColourIndexRgb(control.background));
    }
    // WS_TABSTOP gives focus by Tab and by click. Without it the widget keeps the policy of its Qt
    // class; the missing bit does not take the focus away.
    widget->setFocusPolicy((control.style & WS_TABSTOP) != 0 ? Qt::StrongFocus
                                                             : widget->focusPolicy());
    return widget;
}

// Picks the same statics that MakeStatic gives a picture, so both must keep testing the kind in
// the same way.
void DrawTemplatePicturesAhead(const DialogTemplate& dialog, qreal devicePixelRatio) {
    for (const ControlTemplate& c : dialog.controls) {
        if (c.cls == QLatin1String("WC_STATIC") && (c.style & SS_KINDMASK) == SS_BITMAP)
            DrawPictureAhead(PictureOf(c), devicePixelRatio);
    }
}

// Creates the controls in template order, which also decides label buddies and option groups. At
// the first control that cannot be created it returns false; those made before it remain children
// of parent.
bool BuildControls(QWidget* parent, const DialogTemplate& dialog) {
    if (!dialog.font.isEmpty())
        parent->setFont(PresentationFont(dialog.font));
    if (dialog.background != kNoColour) {
        SetBackgroundRgb(parent, ColourIndexRgb(dialog.background));
    }
    // Measured after the dialog's font is set, because dialog units follow the font; taken
    // earlier, they would size everything for the font the parent had before.
    DialogUnits units = DialogUnitsOf(parent->font());
    // A template without a positive size leaves the parent's size as it is, and so does one laid
    // out in pixels.
    if (!dialog.pixels && dialog.rect.cx > 0 && dialog.rect.cy > 0) {
        parent->resize(
            DialogRectToQt(LayoutRect{0, 0, dialog.rect.cx, dialog.rect.cy}, dialog.rect.cy, units)
                .size());
    }
    QLabel* pendingBuddy = nullptr;
    QButtonGroup* radios = nullptr;
    for (const ControlTemplate& c : dialog.controls) {
        QWidget* widget = CreateControl(c, parent);
        if (widget == nullptr)
            return false;
        auto* label = qobject_cast<QLabel*>(widget);
        // A label with a mnemonic waits for the next control that is neither a label nor a group
        // box. Plain labels in between are passed over; a second mnemonic label takes the first
        // one's place.
        if (label != nullptr && (c.style & DT_MNEMONIC) != 0) {
            pendingBuddy = label;
        } else if (pendingBuddy != nullptr && label == nullptr &&
                   qobject_cast<QGroupBox*>(widget) == nullptr) {
            pendingBuddy->setBuddy(widget);
            pendingBuddy = nullptr;
        }
        // Option buttons form one group from a button with WS_GROUP up to the next control
        // with WS_GROUP, as the window system groups them; siblings are not one group.
        if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            if (radios == nullptr || (c.style & WS_GROUP) != 0) {
                radios = new QButtonGroup(parent);
                radios->setExclusive(true);
            }
            radio->setAutoExclusive(false);
            radios->addButton(radio);
        } else if ((c.style & WS_GROUP) != 0 || label == nullptr) {
            // Another kind of control closes the group even without WS_GROUP; a plain label does
            // not. Option, label, option is one group, but option, check box, option is two.
            radios = nullptr;
        }
        widget->setEnabled((c.style & WS_DISABLED) == 0);
        if (dialog.pixels) {
            SetLayoutPos(widget, c.rect);
        } else {
            QRect r = DialogRectToQt(c.rect, dialog.rect.cy, units);
            if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                // The template's height includes the dropped list; the field sits on top.
                r.setHeight(combo->sizeHint().height());
            } else if (widget->property("quillet.decoration").toInt() ==
                       static_cast<int>(FieldDecoration::Margin)) {
                // The margin is added outside the template's rectangle: a field 100 wide becomes
                // 100 + 2 * kEntryMargin.
                r.adjust(-kEntryMargin, -kEntryMargin, kEntryMargin, kEntryMargin);
            }
            widget->setGeometry(r);
        }
        // Set explicitly in both cases: Qt would show an untouched child along with its parent,
        // and would not show one added to a parent already on the screen.
        widget->setVisible((c.style & WS_VISIBLE) != 0);
        widget->setEnabled((c.style & WS_DISABLED) == 0);
    }
    return true;
}

// Also used for menu actions. Calling it again for a control gives it a new order number and so
// moves it to the end of ControlChildren.
void SetControlId(QObject* object, int id) {
    // Creation order, which raising and lowering a control does not change.
    static int created = 0;
    object->setProperty(kOrderProperty, ++created);
    object->setProperty(kIdProperty, id);
    object->setObjectName(QStringLiteral("id%1").arg(id));
}

int ControlId(const QObject* object) {
    return object != nullptr ? object->property(kIdProperty).toInt() : 0;
}

// Direct children are searched first, so a control of root wins over one with the same identifier
// deeper down. Ask for non-zero identifiers: 0 would match a child that was given none.
QWidget* FindControl(const QWidget* root, int id) {
    if (root == nullptr)
        return nullptr;
    for (QObject* child : root->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && ControlId(widget) == id)
            return widget;
    }
    // Not a direct child: the nearest descendant with the identifier.
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (ControlId(widget) == id)
            return widget;
    }
    return nullptr;
}

// Lists direct children with a non-zero identifier, in creation order. Root must not be null.
std::vector<QWidget*> ControlChildren(const QWidget* root) {
    std::vector<QWidget*> out;
    for (QObject* child : root->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && ControlId(widget) != 0)
            out.push_back(widget);
    }
    // Qt reorders the child list when a widget is raised: controls 1, 2, 3 become 2, 3, 1 after
    // raising the first, and the sort brings back 1, 2, 3.
    std::stable_sort(out.begin(), out.end(), [](const QWidget* a, const QWidget* b) {
        return a->property(kOrderProperty).toInt() < b->property(kOrderProperty).toInt();
    });
    return out;
}

// The templates mark the mnemonic with ~, Qt with &: "~Save & exit" becomes "&Save && exit". One
// pass handles both, so a & made from ~ is not doubled. Apply it once to a raw text; a second pass
// would double the marks.
QString MnemonicText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        if (ch == '&') {
            out += QStringLiteral("&&");
        } else if (ch == '~') {
            out += '&';
        } else {
            out += ch;
        }
    }
    return out;
}

void BuildMenu(QMenu* menu, const std::vector<MenuItemTemplate>& items) {
    for (const MenuItemTemplate& item : items) {
        if (item.separator) {
            // Separators get no identifier and so cannot be found by FindMenuItem.
            menu->addSeparator();
            continue;
        }
        QString text = MnemonicText(TextOf(item.text, item.textId, true));
        QAction* action;
        if (!item.items.empty()) {
            QMenu* sub = menu->addMenu(text);
            BuildMenu(sub, item.items);
            // A submenu is represented by its menu action, so its identifier and enabled state go
            // there. Its tick and shortcuts, if a template gives them, are not used.
            action = sub->menuAction();
        } else {
            action = menu->addAction(text);
            // An item can be ticked if it starts ticked; one that should start without its tick is
            // built ticked and turned off afterwards.
            action->setCheckable(item.checked);
            action->setChecked(item.checked);
            // Portable text keeps the templates' key names independent of the user's language.
            QList<QKeySequence> keys;
            for (const QString& key : item.shortcuts)
                keys << QKeySequence(key, QKeySequence::PortableText);
            // The menu shows the first; the others (the keypad's Enter) work as well.
            action->setShortcuts(keys);
        }
        action->setEnabled(!item.disabled);
        SetControlId(action, item.id);
    }
}

// Top-level entries become menus even when they have no items; of their template, just text, items
// and identifier are used.
void BuildMenuBar(QMenuBar* bar, const MenuTemplate& menu) {
    for (const MenuItemTemplate& item : menu.items) {
        QMenu* sub = bar->addMenu(MnemonicText(TextOf(item.text, item.textId, true)));
        BuildMenu(sub, item.items);
        SetControlId(sub->menuAction(), item.id);
    }
}

// Looks first among the actions root owns, at any depth, then among those it shows. Gives null for
// a null root or an unknown identifier.
QAction* FindMenuItem(const QObject* root, int id) {
    if (root == nullptr)
        return nullptr;
    for (QAction* action : root->findChildren<QAction*>()) {
        if (ControlId(action) == id)
            return action;
    }
    // A menu or bar can show actions that belong to another object, which the search by ownership
    // misses; their submenus are searched the same way.
    if (auto* widget = qobject_cast<const QWidget*>(root)) {
        for (QAction* action : widget->actions()) {
            if (ControlId(action) == id)
                return action;
            if (action->menu() != nullptr) {
                if (QAction* found = FindMenuItem(action->menu(), id))
                    return found;
            }
        }
    }
    return nullptr;
}

// Takes the raw text with its ~ mark, as the templates do. For a submenu's identifier this changes
// the submenu's title. False means that no such item was found.
bool SetMenuItemText(const QObject* root, int id, const QString& text) {
    QAction* action = FindMenuItem(root, id);
    if (action == nullptr)
        return false;
    action->setText(MnemonicText(text));
    return true;
}

// Splits "8.Helv Bold" into 8 points, the face "Helv" and bold. A name without a dot, or with one
// in front, is taken whole as the face and sets no size.
QFont PresentationFont(const QString& name) {
    int dot = name.indexOf('.');
    int points = dot > 0 ? name.left(dot).toInt() : 0;
    QString face = dot > 0 ? name.mid(dot + 1) : name;
    // Attributes follow the face's name: "8.Helv Bold", "10.Tms Rmn Bold Italic".
    bool bold = false, italic = false;
    // Strips one attribute from the end per round until none is left, so either order works: "Tms
    // Rmn Bold Italic" loses Italic, then Bold. The lengths cut, 5 and 7, include the space.
    for (bool found = true; found;) {
        found = false;
        if (face.endsWith(QStringLiteral(" Bold"), Qt::CaseInsensitive)) {
            bold = found = true;
            face.chop(5);
        } else if (face.endsWith(QStringLiteral(" Italic"), Qt::CaseInsensitive)) {
            italic = found = true;
            face.chop(7);
        }
    }
    QFont font;
    if (face.compare("WarpSans", Qt::CaseInsensitive) == 0 ||
        face.compare("Helv", Qt::CaseInsensitive) == 0) {
        // The desktop's interface font in the desktop's size, wherever a template names one of
        // the interface faces: the main window and the dialogs are one font, the user's.
        font = QApplication::font();
        // Drops the template's size but not its attributes: "8.Helv Bold" is the desktop font at
        // its own size, in bold.
        points = 0;
    } else if (face.compare("Tms Rmn", Qt::CaseInsensitive) == 0) {
        font = QFont(QStringLiteral("Times"));
        // Lets Qt choose another serif face where Times is not installed.
        font.setStyleHint(QFont::Serif);
    } else {
        font = QFont(face);
    }
    if (points > 0)
        font.setPointSize(points);
    if (bold)
        font.setBold(true);
    if (italic)
        font.setItalic(true);
    return font;
}

// Gives 0xRRGGBB for an index from -2 to 15, and black for others. The callers here test for
// kNoColour first, so a colour left out of a template is not looked up.
std::uint32_t ColourIndexRgb(int index) {
    // The window system's default colour table.
    switch (index) {
        case -2:
            return 0xFFFFFF;  // white
        case -1:
            return 0x000000;  // black
        case 0:
            return 0xFFFFFF;  // background (white on the default table)
        case 1:
            return 0x0000FF;  // blue
        case 2:
            return 0xFF0000;  // red
        case 3:
            return 0xFF00FF;  // pink
        case 4:
            return 0x00FF00;  // green
        case 5:
            return 0x00FFFF;  // cyan
        case 6:
            return 0xFFFF00;  // yellow
        case 7:
            return 0x000000;  // neutral
        case 8:
            return 0x808080;  // dark grey
        case 9:
            return 0x000080;  // dark blue
        case 10:
            return 0x800000;  // dark red
        case 11:
            return 0x800080;  // dark pink
        case 12:
            return 0x008000;  // dark green
        case 13:
            return 0x008080;  // dark cyan
        case 14:
            return 0x808000;  // brown
        case 15:
            return 0xCCCCCC;  // pale grey
        default:
            return 0x000000;
    }
}

void SetForegroundRgb(QWidget* widget, std::uint32_t rgb) {
    QPalette palette = widget->palette();
    QColor colour(QRgb(0xFF000000u | rgb));
    // The disabled group is left out, so a disabled control keeps its greyed text. Three roles are
    // set because labels, entry fields and buttons each draw their text with a different one.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::Text, colour);
        palette.setColor(group, QPalette::ButtonText, colour);
    }
    widget->setPalette(palette);
}

void SetBackgroundRgb(QWidget* widget, std::uint32_t rgb) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(QRgb(0xFF000000u | rgb)));
    widget->setPalette(palette);
    // Qt does not paint a child's own background by default; without this the new colour would not
    // show on a plain widget or label.
    widget->setAutoFillBackground(true);
}
