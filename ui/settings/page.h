// A page of the settings notebook: a dialog template built into a widget that reads its keys
// when it is created and hands them all to the notebook's batch when it sends UM_SAVE_PAGE.
#pragma once

#include <QWidget>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "services/messages.h"
#include "settings/keys.h"
#include "ui/postedevent.h"

class QCheckBox;
class QLineEdit;
class TextSpin;

// Room of every text key on the pages, terminator included. An entry field holds as many
// characters as its key may hold here, so an OK stores back what was read, uncut.
inline constexpr std::uint32_t kPageTextRoom = 512;

// Where a page puts the keys it stores: the batch the notebook writes for all pages at once, in
// one replacement of the profile. A key of the wrong form refuses the whole batch.
class PageWriter {
  public:
    explicit PageWriter(SettingsBatch& batch) : batch_(batch) {}
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    void Int(SettingId id, std::int32_t value) { AddIntSetting(batch_, id, value); }
    void Text(SettingId id, const std::string& text) { AddTextSetting(batch_, id, text); }

  private:
    SettingsBatch& batch_;
};

class SettingsPage : public QWidget {
    Q_OBJECT
  public:
    // Builds the page from the dialog template templateId.
    SettingsPage(int templateId, QWidget* parent);
    bool Built() const { return built_; }
    int TemplateId() const { return templateId_; }
    QString Title() const { return title_; }
    Hwnd Handle() const { return receiver_.Handle(); }

    // The page's own check before OK stores anything: true when every field holds what can be
    // stored; else it shows itself and the field, says which range the field takes, and is false,
    // which stops the OK. This one checks the page's number fields; a page may check more.
    virtual bool Validate();
    // The page's answer to a message the notebook sends: for UM_SAVE_PAGE it adds every key it
    // stores to batch. Other messages do nothing.
    void Send(std::uint32_t msg, SettingsBatch& batch);
    // Once the notebook has stored the batch: what a page shows or says only of stored keys.
    virtual void Stored() {}

  protected:
    virtual void Save(PageWriter& out) = 0;

    QWidget* Control(int id) const;
    QLineEdit* Field(int id) const;
    QCheckBox* Check(int id) const;
    TextSpin* Spin(int id) const;
    void EnableControls(std::initializer_list<int> ids, bool enable);

    // Entry fields edit their key's whole text: the limit is set before the text is put in.
    void SetFieldText(int id, const std::string& text);
    std::string FieldText(int id) const;
    // Browse: the directory browser starts from the field's text; a chosen directory replaces
    // it, a cancelled browser leaves it as it was.
    void BrowseIntoField(int id);
    bool Checked(int id) const;
    void SetChecked(int id, bool checked);
    // A numeric spin button with its range.
    void SetSpinRange(int id, int min, int max);
    int SpinValue(int id) const;
    void SetSpinValue(int id, int value);

  private:
    int templateId_;
    QString title_;
    bool built_ = false;
    PostedEventReceiver receiver_{this};
};
