// The progress dialog "Writing track" (204): runs a whole grab through a GrabRun, shows the song
// being written with its sectors, speed, time, estimate, the read's corrections and a bar, and
// cancels. It only shows and cancels: the jobs, their threads and their order belong to the run.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "grab/grabrun.h"
#include "ui/postedevent.h"

class QLabel;
class ProgressBar;
class TrackList;
struct TrackRecord;

inline constexpr int kProgressDialogId = 204;
inline constexpr int kSongNameText = 456;
inline constexpr int kSectorText = 430;
inline constexpr int kSpeedText = 441;
inline constexpr int kTimeText = 442;
inline constexpr int kEtaText = 443;
// The program's own row: a secure read's corrections so far, or that reads are not verified.
inline constexpr int kCorrectionsText = 444;
inline constexpr int kGrabProgressBar = 6000;
// The run around the track: "Track i of N", the whole run's share, speed and estimate, its bar.
inline constexpr int kTrackOfTracksText = 445;
inline constexpr int kRunText = 446;
inline constexpr int kRunProgressBar = 6001;
// What the AccurateRip database says of the run: asked after the last track, then the run's line.
inline constexpr int kAccurateRipText = 447;
inline constexpr int kCancelButton = 2;

// The create parameters of the dialog: one process-wide block, filled by the commands that
// write tracks and read by the dialog while it is open.
struct WriteParams {
    const TrackRecord* first = nullptr;  // list mode: the first entry; single: the chosen one
    char directory[260] = {};
    bool makeDirectory = false;  // the per-disc subdirectory, made when the run starts
    std::string makeBase;        // the music directory, made when the run starts
    std::string discTitle;
    std::string artist;
    int genre = -1;
    int year = 0;
    bool single = false;
    // The disc's names beyond the fields (each track's artist, ids, front image); may be null.
    std::shared_ptr<const DiscNames> names;
    // Every setting of the write, read when it was asked for, with the toolbar's output type
    // and bit rate.
    RunSettings settings;
};
WriteParams& WriteParamBlock();

class ProgressDialog : public QDialog {
    Q_OBJECT
  public:
    // The tracks come from list, as the write block names them.
    ProgressDialog(const WriteParams& params, const TrackList* list, QWidget* owner);
    ~ProgressDialog() override;

    Hwnd Handle() const { return receiver_.Handle(); }
    const GrabRun& Run() const { return run_; }
    // Builds the jobs and starts the run. False when there is nothing to run (the dialog is
    // not shown then); a refusal has been shown to the user.
    bool Start();
    // The close request: cancels at once; the dialog ends when the run's threads have ended.
    void RequestClose();

    // The dialog open now (the program's signals cancel it), or null.
    static ProgressDialog* Active();

  protected:
    bool event(QEvent* e) override;
    void reject() override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void ShowProgress(const GrabProgress& progress);
    // The song's name and its place in the run, once per job.
    void ShowJob(std::uint32_t job);
    void SetText(int id, const QString& text);
    PostedEventReceiver receiver_{this};
    GrabRunParams runParams_;
    std::vector<GrabRunTrack> tracks_;
    GrabRun run_;
    GrabProgressMeter meter_{TextReader::User};
    GrabProgressMeter runMeter_{TextReader::User};
    std::uint32_t shownJob_ = 0xFFFFFFFFu;
    QString runText_;
    bool closing_ = false;
    bool built_ = false;
};

// What a write ended with, for a caller that has to answer for it (a drop target).
struct WriteOutcome {
    bool whole = false;              // every chosen track was written to its end
    std::vector<std::string> files;  // the file of each job that was started, in order
};

// Opens the dialog modally over owner for the write block and the list; returns when the run
// has ended or was cancelled and its last thread has ended.
WriteOutcome RunProgressDialog(QWidget* owner, const TrackList* list);
