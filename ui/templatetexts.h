// The texts of the window templates that a translation replaces, and the place that names each
// one in a catalogue ("dialog 202 title", "dialog 300 control 4", "dialog 101 hint 506",
// "dialog 202 tab 2", "menu 6660 item 720"). The program's template loader and the catalogue
// tool read the templates through these, so both name a text the same way.
#pragma once

#include <QJsonObject>
#include <QString>
#include <vector>

struct TemplateText {
    QString place;
    QString english;
};

QString DialogTitlePlace(int dialog);
QString ControlPlace(int dialog, int index);  // index: the control's place in the template
QString HintPlace(int dialog, int item);
QString TabPlace(int dialog, int index);
QString MenuItemPlace(int menu, int item);

// Whether a control's text is one to translate: labels, buttons, titles; not the values an
// entry field starts with, not picture names ("#5000"), not codes without a lower-case letter
// ("WAV", "~OK", "32"), and not texts the string table holds (textId).
bool TranslatableText(const QString& controlClass, const QString& text, int textId);

// Every text to translate of one dialog template (its file's JSON) or of the menus (menus.json).
std::vector<TemplateText> DialogTexts(const QJsonObject& dialog);
std::vector<TemplateText> MenuTexts(const QJsonObject& menus);

// The translation the program's national-language library has for the text at that place, or
// the English text itself.
QString TranslatedTemplateText(const QString& place, const QString& english);
