// Dragging tracks out of the track list onto a folder. A drag hands out names only; the tracks
// are written when the target asks for them: where it names a file (X Direct Save), or into a
// folder of the program's own whose files it then copies (delayed rendering).
#pragma once

#include <QPixmap>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/progressdialog.h"

class QWidget;
class TrackList;

// The answer to a target that named where to write (X Direct Save's answer byte).
enum class RenderAnswer : char {
    Saved = 'S',    // every selected track was written whole there
    Refused = 'F',  // nothing was written (the place is not acceptable): the target may fall back
    Failed = 'E',   // the write ran but is not whole (a track failed, was skipped or cancelled)
};

// The names a drag offers: for each selected entry in list order, numbered from 1, the file
// pattern expanded with its number, its name, the disc title and the artist, and the extension of
// the output type (the toolbar's text, cut to three characters).
std::vector<std::string> DragFileNames(const TrackList* list, const std::string& type,
                                       const std::string& artist, const std::string& title);

// What a drop needs of the window the tracks were dragged from.
struct DropWriter {
    // Writes every selected track into the directory, with the names the window shows then.
    std::function<WriteOutcome(const std::string& directory)> write;
    // A fresh folder of the program's own for a drop rendered before the copy; empty (with a
    // status text) when none can be made.
    std::function<std::string()> newFolder;
};

// One drop. However many requests its target sends, the selection is written once: the first
// request that can be served writes, and every later one is answered from that write.
class TrackDrop {
  public:
    TrackDrop(DropWriter writer, std::vector<std::string> names);

    const std::vector<std::string>& Names() const { return names_; }
    // The render-file request: target is the path or file URI the target names; the tracks go
    // into its folder, under the progress dialog.
    RenderAnswer RenderFile(const std::string& target);
    // The delayed-rendering request: the tracks go into a fresh folder of the program's own;
    // true with the files when they were all written whole.
    bool RenderToOwnFolder(std::vector<std::string>* files);
    // Writes so far: 0 or 1.
    int Writes() const { return writes_; }

  private:
    bool Write(const std::string& directory);
    DropWriter writer_;
    std::vector<std::string> names_;
    bool busy_ = false;
    int writes_ = 0;
    std::string directory_;  // where the write went
    WriteOutcome outcome_;
};

// Starts the file drag of the drop's tracks from the source widget and serves the drop's
// requests.
void DragTracks(QWidget* source, const std::shared_ptr<TrackDrop>& drop, const QPixmap& pointer);
