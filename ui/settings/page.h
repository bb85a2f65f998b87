// A page of the settings notebook: a dialog template built into a widget that reads its keys
// when it is created and writes them all when the notebook sends UM_SAVE_PAGE.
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

// Writes the keys of one page through the key table: one open for the group, closed when it
// goes. The first failure is kept (its errno), the writes after it are still tried.
class PageWriter {
  public:
    PageWriter();
    ~PageWriter();
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    void Int(SettingId id, std::int32_t value);
    void Text(SettingId id, const std::string& text);
    // 0 when every write so far was stored; else the errno of the first that was not.
    int Error() const { return error_; }

  private:
    HINI hini_;
    int error_ = 0;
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

    // The page's answer to a message the notebook sends: for UM_SAVE_PAGE 0 when every key was
    // stored, else the errno of the first write that failed. Other messages: 0.
    int Send(std::uint32_t msg);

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
