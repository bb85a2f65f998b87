// Dialog 206: the user side of the choice among the inexact matches a CDDB server listed. It
// runs on the GUI thread for the lookup thread, which waits in the prompt service meanwhile.
// Each match shows as "Artist / Title (Category)", the category in words. OK (or a double
// click) takes the selected entry, the first one unless the user chose another; Cancel, Escape
// and the close button decline, and the lookup then ends with nothing applied. Dialog 208, the
// choice among the MusicBrainz releases of a disc, is the same list of release lines.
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
class QString;

// What the list shows for one line of the server's list of matches: "title (Category)", the
// category in words from the catalogue (a category outside CDDB's eleven as the server wrote
// it); a line without category and identifier as it came.
QString MatchLineText(const std::string& line);

class InexactMatchDialog : public QDialog {
    Q_OBJECT
  public:
    // owner null: owned by the desktop. Each line is one match as the server sent it.
    InexactMatchDialog(const std::vector<std::string>& lines, QWidget* owner,
                       int dialogId = kMatchDialogId);
    bool Built() const { return list_ != nullptr; }
    // The selected entry's index; -1 when the list is empty or the user declined.
    int Chosen() const;

  private:
    QListWidget* list_ = nullptr;
};

// Shows the dialog modally (GUI thread) and returns the chosen index, -1 for an empty list and
// when the user declined.
int RunInexactMatchDialog(const ChoiceRequest& request, QWidget* owner);
