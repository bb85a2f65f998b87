#include "ui/textspin.h"

#include <QFocusEvent>
#include <QLineEdit>

TextSpin::TextSpin(QWidget* parent) : QSpinBox(parent) {
    setRange(0, 0);
    setWrapping(true);
}

void TextSpin::SetArray(const char* const* texts, int count) {
    texts_.clear();
    for (int i = 0; i < count && texts != nullptr; ++i) {
        texts_ << QString::fromUtf8(texts[i] != nullptr ? texts[i] : "");
    }
    setRange(0, std::max(0, static_cast<int>(texts_.size()) - 1));
    setValue(0);
    lineEdit()->setText(textFromValue(0));
}

void TextSpin::SetReadOnlyField(bool readOnly) {
    lineEdit()->setReadOnly(readOnly);
}

// Without a list it is a plain numeric spin button.
QString TextSpin::textFromValue(int value) const {
    if (texts_.isEmpty())
        return QSpinBox::textFromValue(value);
    return value >= 0 && value < texts_.size() ? texts_[value] : QString();
}

int TextSpin::valueFromText(const QString& text) const {
    if (texts_.isEmpty())
        return QSpinBox::valueFromText(text);
    int index = static_cast<int>(texts_.indexOf(text.trimmed()));
    return index >= 0 ? index : value();
}

QValidator::State TextSpin::validate(QString& input, int& pos) const {
    if (texts_.isEmpty())
        return QSpinBox::validate(input, pos);
    if (texts_.contains(input.trimmed()))
        return QValidator::Acceptable;
    for (const QString& t : texts_) {
        if (t.startsWith(input.trimmed()))
            return QValidator::Intermediate;
    }
    return QValidator::Invalid;
}

void TextSpin::focusOutEvent(QFocusEvent* e) {
    // A number below the range would quietly turn back into the last value as the focus leaves
    // (to the OK button, say); it stays shown, so that whoever takes the value can say so.
    const bool keep = texts_.isEmpty() && !hasAcceptableInput();
    const QString typed = lineEdit()->text();
    QSpinBox::focusOutEvent(e);
    if (keep)
        lineEdit()->setText(typed);
}
