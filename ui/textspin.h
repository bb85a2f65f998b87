// A spin button over a list of texts (the year field, bit rates): the value is the index into
// the list. Without a list it is a numeric spin button.
#pragma once

#include <QSpinBox>
#include <QStringList>

class TextSpin : public QSpinBox {
    Q_OBJECT
  public:
    explicit TextSpin(QWidget* parent = nullptr);
    // The list the spin button walks through; the first entry is shown.
    void SetArray(const char* const* texts, int count);
    void SetReadOnlyField(bool readOnly);
    QStringList Texts() const { return texts_; }

  protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;
    // A number outside the range stays shown when the focus leaves (hasAcceptableInput() false).
    void focusOutEvent(QFocusEvent* e) override;

  private:
    QStringList texts_;
};
