/*
 * Walks the JSON of dialog and menu templates and collects the texts worth translating, each
 * paired with a place string that serves as its lookup key. Extraction and lookup meet only in
 * that string, so a change to its wording or numbering must reach both. TranslatableText filters
 * what is collected; TranslatedTemplateText does not apply it and looks up whatever it is given.
 */
#include "ui/templatetexts.h"

#include <QJsonArray>

#include "services/textstore.h"

QString DialogTitlePlace(int dialog) {
    return QStringLiteral("dialog %1 title").arg(dialog);
}

QString ControlPlace(int dialog, int index) {
    return QStringLiteral("dialog %1 control %2").arg(dialog).arg(index);
}

// Keyed by the item's identifier, not its position, so reordering the toolbar keeps the key;
// controls and tabs are keyed by position.
QString HintPlace(int dialog, int item) {
    return QStringLiteral("dialog %1 hint %2").arg(dialog).arg(item);
}

QString TabPlace(int dialog, int index) {
    return QStringLiteral("dialog %1 tab %2").arg(dialog).arg(index);
}

QString MenuItemPlace(int menu, int item) {
    return QStringLiteral("menu %1 item %2").arg(menu).arg(item);
}

bool TranslatableText(const QString& controlClass, const QString& text, int textId) {
    if (textId != 0 || text.isEmpty() || text.startsWith('#') ||
        controlClass == QLatin1String("WC_ENTRYFIELD"))
        return false;
    for (QChar c : text) {
        // Only ASCII a to z count: "~Open" passes at "p", while "~OK" runs through the loop and is
        // refused.
        if (c >= 'a' && c <= 'z')
            return true;
    }
    return false;
}

std::vector<TemplateText> DialogTexts(const QJsonObject& dialog) {
    std::vector<TemplateText> texts;
    const int id = dialog.value("id").toInt();
    auto add = [&texts](const QString& place, const QString& english) {
        texts.push_back({place, english});
    };
    const QString title = dialog.value("title").toString();
    if (TranslatableText(QString(), title, 0))
        add(DialogTitlePlace(id), title);
    const QJsonArray controls = dialog.value("controls").toArray();
    // The index counts skipped controls too: if control 0 is an entry field, a label after it is
    // still "control 1".
    for (int i = 0; i < controls.size(); ++i) {
        const QJsonObject c = controls[i].toObject();
        const QString text = c.value("text").toString();
        if (TranslatableText(c.value("class").toString(), text, c.value("textId").toInt()))
            add(ControlPlace(id, i), text);
    }
    for (const QJsonValue& v : dialog.value("toolbar").toArray()) {
        const QJsonObject item = v.toObject();
        const QString hint = item.value("hint").toString();
        if (TranslatableText(QString(), hint, 0))
            add(HintPlace(id, item.value("id").toInt()), hint);
    }
    const QJsonArray tabs = dialog.value("tabs").toArray();
    for (int i = 0; i < tabs.size(); ++i) {
        if (TranslatableText(QString(), tabs[i].toString(), 0))
            add(TabPlace(id, i), tabs[i].toString());
    }
    return texts;
}

namespace {

// Submenu items keep the top menu's number, whatever their depth. An item without "items" yields
// an empty array, which ends the recursion.
void AddMenuItems(int menu, const QJsonArray& items, std::vector<TemplateText>& texts) {
    for (const QJsonValue& v : items) {
        const QJsonObject item = v.toObject();
        const QString text = item.value("text").toString();
        if (TranslatableText(QString(), text, item.value("textId").toInt()))
            texts.push_back({MenuItemPlace(menu, item.value("id").toInt()), text});
        AddMenuItems(menu, item.value("items").toArray(), texts);
    }
}

}  // namespace

std::vector<TemplateText> MenuTexts(const QJsonObject& menus) {
    std::vector<TemplateText> texts;
    for (auto it = menus.begin(); it != menus.end(); ++it)
        AddMenuItems(it.key().toInt(), it.value().toArray(), texts);
    return texts;
}

QString TranslatedTemplateText(const QString& place, const QString& english) {
    // Named arrays keep the UTF-8 bytes alive while the raw pointers are in use.
    const QByteArray where = place.toUtf8();
    const QByteArray text = english.toUtf8();
    const char* translated =
        LoadTemplateText(ProgramTextStore(), where.constData(), text.constData());
    // Only null falls back to English; an empty translation is returned as empty.
    return translated != nullptr ? QString::fromUtf8(translated) : english;
}
