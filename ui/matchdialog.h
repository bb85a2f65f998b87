// Dialog 206: the user side of the choice among the inexact matches a CDDB server listed. It
// runs on the GUI thread for the lookup thread, which waits in the prompt service meanwhile.
// There is no way to decline: closing it in any way takes the selected entry, the first one
// unless the user chose another. Dialog 208, the choice among the MusicBrainz releases of a
// disc, is the same list with a Cancel button (2): Cancel, Escape and the close button choose
// none there.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "services/prompt.h"

inline constexpr int kMatchDialogId = 206;
inline constexpr int kMatchListId = 1501;
inline constexpr int kMatchOkId = 1;
inline constexpr int kMatchCancelId = 2;
inline constexpr int kReleaseChoiceDialogId = 208;

class QListWidget;

class InexactMatchDialog : public QDialog {
    Q_OBJECT
  public:
    // owner null: owned by the desktop. Each line is one match as the server sent it.
    InexactMatchDialog(const std::vector<std::string>& lines, QWidget* owner,
                       int dialogId = kMatchDialogId);
    bool Built() const { return list_ != nullptr; }
    // The selected entry's index, -1 when the list is empty or the choice was cancelled.
    int Chosen() const;

  public slots:
    // Without a Cancel button Escape and the window's close button end it like OK.
    void reject() override;

  private:
    QListWidget* list_ = nullptr;
    bool cancellable_ = false;
    bool declined_ = false;
};

// Shows the dialog modally (GUI thread) and returns the chosen index, -1 for an empty list.
int RunInexactMatchDialog(const ChoiceRequest& request, QWidget* owner);
