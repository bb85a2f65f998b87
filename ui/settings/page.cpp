/*
 * Gives the settings pages their common base: building the controls from a dialog template,
 * checking number fields, and reading and writing controls by their numeric id. Derived pages fill
 * their fields through the setters here, and on OK the notebook calls Validate and then Send,
 * which passes the page's Save a writer on the shared batch. Lookups by id tolerate a control that
 * is missing or of another kind: setters then do nothing, and getters return an empty or zero
 * value.
 */
#include "ui/settings/page.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QValidator>
#include <QVariant>

#include "services/prompt.h"
#include "ui/controls/browsedir.h"
#include "ui/programtext.h"
#include "ui/template.h"
#include "ui/textspin.h"

namespace {

// The key's room counts bytes of UTF-8, not characters: a field refuses what would not be read
// back whole, so names in other scripts are not cut at the next opening.
class KeyRoomValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // The comparison is strict, which leaves one byte of the room free. A letter such as é
        // takes two bytes, so a text within the field's character limit can still be too long.
        // Invalid, unlike Intermediate, makes the field reject the keystroke at once.
        return static_cast<std::uint32_t>(input.toUtf8().size()) < kPageTextRoom ? Acceptable
                                                                                 : Invalid;
    }
};

}  // namespace

SettingsPage::SettingsPage(int templateId, QWidget* parent)
    : QWidget(parent), templateId_(templateId) {
    SetControlId(this, templateId);
    DialogTemplate t;
    // On failure built_ stays false, which derived constructors test before they touch any
    // control.
    if (!LoadDialogTemplate(QString::number(templateId), t) || !BuildControls(this, t))
        return;
    title_ = t.title;
    setMinimumSize(size());
    built_ = true;
}

// A spin button keeps its last value while it shows a number below its range: storing that
// would not be what the user sees.
bool SettingsPage::Validate() {
    for (TextSpin* spin : findChildren<TextSpin*>()) {
        // A disabled spin button is skipped, so an option that is switched off cannot block the
        // OK.
        if (!spin->isEnabled() || spin->hasAcceptableInput())
            continue;
        QString name;
        for (QLabel* label : findChildren<QLabel*>()) {
            // The field is named in the message by the label attached to it: "&Quality:" becomes
            // "Quality". Without such a label a general wording is used.
            if (label->buddy() == spin)
                name = label->text().remove('&').remove(':').trimmed();
        }
        // Inside a tab widget the page's direct parent is an inner container, so the search climbs
        // until it meets the tab widget. The page has to be in front before its field can take the
        // focus.
        for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
                tabs->setCurrentWidget(this);
                break;
            }
        }
        spin->setFocus();
        spin->selectAll();
        MessageBoxRequest box;
        box.owner = Handle();
        box.caption = ProgramMessage(kMsgSettingsCaption);
        const std::string what =
            name.isEmpty() ? std::string(ProgramMessage(kMsgANumber))
                           : FormatProgramMessage(kMsgQuotedName, name.toStdString().c_str());
        box.text = FormatProgramMessage(kMsgValueOutOfRange, what.c_str(),
                                        spin->text().toStdString().c_str(), spin->minimum(),
                                        spin->maximum());
        box.style = MB_OK | MB_ERROR | MB_MOVEABLE;
        PromptMessageBox(box);
        return false;
    }
    return true;
}

void SettingsPage::Send(std::uint32_t msg, SettingsBatch& batch) {
    if (msg != UM_SAVE_PAGE)
        return;
    // The writer only fills the batch; the notebook stores it after all pages have been asked.
    PageWriter out(batch);
    Save(out);
}

QWidget* SettingsPage::Control(int id) const {
    return FindControl(this, id);
}

QLineEdit* SettingsPage::Field(int id) const {
    return qobject_cast<QLineEdit*>(Control(id));
}

QCheckBox* SettingsPage::Check(int id) const {
    return qobject_cast<QCheckBox*>(Control(id));
}

TextSpin* SettingsPage::Spin(int id) const {
    return qobject_cast<TextSpin*>(Control(id));
}

void SettingsPage::EnableControls(std::initializer_list<int> ids, bool enable) {
    for (int id : ids) {
        if (QWidget* w = Control(id))
            w->setEnabled(enable);
    }
}

void SettingsPage::SetFieldText(int id, const std::string& text) {
    if (QLineEdit* field = Field(id)) {
        // This limit counts characters and the validator counts bytes, so both are needed. The
        // validator is created on the first fill only, and the field owns it.
        field->setMaxLength(static_cast<int>(kPageTextRoom - 1));
        if (field->validator() == nullptr)
            field->setValidator(new KeyRoomValidator(field));
        field->setText(QString::fromStdString(text));
    }
}

std::string SettingsPage::FieldText(int id) const {
    QLineEdit* field = Field(id);
    return field != nullptr ? field->text().toStdString() : std::string();
}

void SettingsPage::BrowseIntoField(int id) {
    std::string start = FieldText(id);
    BrowseDirInfo info;
    // The structure keeps a bare pointer into start, which must therefore live until the dialog
    // returns. Any result other than 1 leaves the field as it was.
    info.currentDirectory = start.c_str();
    if (BrowseForDirectory(1, window(), &info) == 1)
        SetFieldText(id, info.result);
}

bool SettingsPage::Checked(int id) const {
    // The cast is to the common button class and not to QCheckBox, so option buttons can be read
    // by the same method.
    auto* box = qobject_cast<QAbstractButton*>(Control(id));
    return box != nullptr && box->isChecked();
}

void SettingsPage::SetChecked(int id, bool checked) {
    if (auto* box = qobject_cast<QAbstractButton*>(Control(id)))
        box->setChecked(checked);
}

void SettingsPage::SetSpinRange(int id, int min, int max) {
    if (TextSpin* spin = Spin(id)) {
        spin->setWrapping(false);
        // The range has to be set before the value, because a spin box forces a value into the
        // range it has at that moment.
        spin->setRange(min, max);
    }
}

int SettingsPage::SpinValue(int id) const {
    TextSpin* spin = Spin(id);
    // A missing control reads as 0, which a caller cannot tell from an entered 0.
    return spin != nullptr ? spin->value() : 0;
}

void SettingsPage::SetSpinValue(int id, int value) {
    if (TextSpin* spin = Spin(id))
        spin->setValue(value);
}
