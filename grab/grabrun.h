// A grab run: the tracks the user chose, turned into one GrabJob each and run one after the
// other, each in a grab thread of its own. The progress dialog and quillet-grab both run their
// tracks through it; neither builds jobs itself. The run knows no window beyond the handle its
// jobs post to: whoever owns that handle calls Finished() for every UM_GRAB_DONE. The run keeps
// the rip log of its tracks in the output directory and, when it ends, says on the status line
// whether a track was read with uncorrected errors.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "grab/grab.h"
#include "services/messages.h"

// One track the user chose.
struct GrabRunTrack {
    std::uint32_t index = 0;  // 0 for track 1
    std::string song;         // the name the track list shows for it
};

struct GrabRunParams {
    Hwnd window = kNoWindow;  // receives every job's messages and owns its boxes
    std::uint32_t drive = 0;  // the drive whose disc state says which tracks hold data
    std::string directory;    // shared by every job
    // The directory is the per-disc subdirectory still to be made (PrepareOutputDirectory):
    // Build makes it once a job's file fits the path limit in it.
    bool makeDirectory = false;
    std::string discTitle = "Unknown";
    std::string artist = "Unknown";
    int year = 0;
    int genre = -1;
};

enum class GrabRunBuild {
    Ready,          // at least one job
    Empty,          // nothing to write (no track, or data tracks only)
    DuplicateName,  // two jobs would write the same file: nothing is written
};

class GrabRun {
  public:
    GrabRun() = default;
    // A run still going is cancelled and its thread joined: a last resort, since the owner
    // should have waited for UM_GRAB_DONE (the thread may be asking the user something).
    ~GrabRun();
    GrabRun(const GrabRun&) = delete;
    GrabRun& operator=(const GrabRun&) = delete;

    // Builds the jobs in the given order: file names from Files/FilePattern (the notebook's
    // pattern when the key is absent), ID3 tags from the disc values. A data track is left out
    // with a status text. Two jobs with the same file name refuse the whole run; Refusal() then
    // says which.
    GrabRunBuild Build(const GrabRunParams& params, const std::vector<GrabRunTrack>& tracks);
    const std::string& Refusal() const { return refusal_; }
    // Tracks left out because they hold data.
    int Skipped() const { return skipped_; }

    std::size_t JobCount() const { return jobs_.size(); }
    const GrabJob& Job(std::size_t i) const { return jobs_[i]; }
    // The job started last; null before the first start.
    const GrabJob* Current() const;

    // Starts a grab thread on the next job. False, with nothing started, once the run is
    // cancelled, when no job is left, while a thread still runs, or when the thread could not
    // be started (StartFailed()). The first start opens the run's rip log (one that cannot be
    // written is said on the status line; the tracks are written all the same).
    bool StartNext();
    bool StartFailed() const { return startFailed_; }
    // For the UM_GRAB_DONE of the current job: joins its thread, which has posted its last
    // message and is ending; the last one of a run names the tracks that are not clean copies
    // (and those kept as .partial files) on the status line.
    void Finished();
    // A thread was started and Finished() has not been called for it yet.
    bool Running() const { return running_; }
    bool Done() const { return !running_ && (cancel_.load() || next_ >= jobs_.size()); }

    // Once the run is done: every job ran and each track was read without uncorrected errors
    // and written whole (an empty run is not good). Set when the log is closed.
    bool AllGood() const { return ended_ && allGood_; }
    // The rip log's path; empty when it could not be opened.
    const std::string& LogPath() const { return logPath_; }

    // Stops the current track before its next burst; no job starts after it. Never undone.
    // Safe from a signal handler (a lock-free store).
    void Cancel() { cancel_.store(true); }
    bool Cancelled() const { return cancel_.load(); }
    std::atomic<bool>* CancelFlag() { return &cancel_; }

  private:
    // The last line of the log and, when a track is not good, the run's status text.
    void End();
    GrabRunParams params_;
    std::string directory_;
    std::vector<GrabJob> jobs_;  // owned here, freed once with the run
    std::size_t next_ = 0;
    std::thread thread_;
    bool running_ = false;
    bool startFailed_ = false;
    std::atomic<bool> cancel_{false};
    std::string refusal_;
    int skipped_ = 0;
    RipLog* log_ = nullptr;
    bool logTried_ = false;
    std::string logPath_;
    bool ended_ = false;
    bool allGood_ = false;
};

// What the progress dialog shows for one progress report.
struct GrabProgressTexts {
    std::string sectors;  // "%d/%d"
    int percent = 0;      // 0 to 100
    bool timed = false;   // speed and time below are new (at most once a second)
    std::string speed;    // "%.0f KB/s (%.1fx)"
    std::string time;     // "%02d:%02d:%02d", elapsed
    // Test and copy: "test read" or "copy"; empty for a track read once.
    std::string pass;
    // A secure read's corrections so far, "jitter fixes 2, re-reads 5, skipped 0"; empty for a
    // plain read, which verifies nothing.
    std::string corrections;
    bool hasEta = false;  // with timed, when some sectors are done
    std::string eta;      // "%02d:%02d:%02d", left
};

// The texts for d of t sectors after e whole seconds (timed when e is not 0), in 64-bit
// arithmetic: a zero-length track shows 100 %, never a division by zero.
GrabProgressTexts GrabProgressView(std::uint32_t done, std::uint32_t total, std::int64_t elapsed);
// The same with the pass and the corrections of the report.
GrabProgressTexts GrabProgressView(const GrabProgress& progress, std::int64_t elapsed);

// Times the tracks of a run on a steady clock, so a change of the wall clock does not bend the
// speed or the estimate. A track's time starts at its first report (posted just before its
// first burst), and the speed, time and estimate change at most once per second.
class GrabProgressMeter {
  public:
    using Clock = std::chrono::steady_clock;
    // A new track starts.
    void StartTrack() { started_ = false; }
    GrabProgressTexts Update(const GrabProgress& progress, Clock::time_point now = Clock::now());

  private:
    bool started_ = false;
    Clock::time_point start_{};
    std::int64_t lastUpdate_ = -1;  // the whole second of the clock of the last timed update
};
