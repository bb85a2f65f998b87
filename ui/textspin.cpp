#include "ui/textspin.h"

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

QString TextSpin::textFromValue(int value) const {
    return value >= 0 && value < texts_.size() ? texts_[value] : QString();
}

int TextSpin::valueFromText(const QString& text) const {
    int index = static_cast<int>(texts_.indexOf(text.trimmed()));
    return index >= 0 ? index : value();
}

QValidator::State TextSpin::validate(QString& input, int&) const {
    if (texts_.contains(input.trimmed()))
        return QValidator::Acceptable;
    for (const QString& t : texts_) {
        if (t.startsWith(input.trimmed()))
            return QValidator::Intermediate;
    }
    return QValidator::Invalid;
}
