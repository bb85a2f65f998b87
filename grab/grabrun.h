// A grab run: the tracks the user chose, turned into one GrabJob each and run through one
// pipeline. One reader thread (a drive reads one place at a time) reads the tracks in order;
// WAV and RAW it writes itself, and another thread flushes and names each finished file while
// the next track reads; for the encoded kinds (MP3, FLAC, Opus, Ogg Vorbis) it spools each
// track's audio to the spool directory and a pool of encoder threads encodes the spools as they
// grow, each track in pieces (its loudness, its encoder; a long FLAC track in a segment per
// thread). The progress dialog and quillet-grab both run their tracks through it; neither builds
// jobs itself. The run knows no window beyond the handle it posts to: UM_GRAB_PROGRESS before
// every burst (and a few times a second while the encoders finish), UM_GRAB_DONE with mp1 = job
// index + 1 as each track ends (in the jobs' order), and UM_GRAB_DONE with mp1 = 0 once every
// thread of the run has ended, for which the owner calls Finished(). The run keeps the rip log
// of its tracks in the output directory and, when it ends, says on the status line whether a
// track was read with uncorrected errors.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cdrom/discnames.h"
#include "grab/grab.h"
#include "grab/replaygain.h"
#include "grab/runfiles.h"
#include "grab/runsettings.h"
#include "grab/trackgrab.h"
#include "services/messages.h"
#include "services/textstore.h"

// One track the user chose.
struct GrabRunTrack {
    GrabRunTrack() = default;
    GrabRunTrack(std::uint32_t i, std::string s, std::string a = {})
        : index(i), song(std::move(s)), artist(std::move(a)) {}
    std::uint32_t index = 0;  // 0 for track 1
    std::string song;         // the name the track list shows for it
    // The track's own artist (DiscNames), empty for the disc's: the file pattern's %a and the
    // tag's artist.
    std::string artist;
};

struct GrabRunParams {
    Hwnd window = kNoWindow;  // receives every message of the run and owns its boxes
    std::uint32_t drive = 0;  // the drive whose disc state says which tracks hold data
    // Every key the run uses, read once (ReadRunSettings) with the output kind and bit rate the
    // caller chose.
    RunSettings settings;
    std::string directory;  // shared by every job (PlanOutputDirectory)
    // The directory is the per-disc subdirectory still to be made: Build makes it once a job's
    // file fits the path limit in it.
    bool makeDirectory = false;
    // The user's music directory, under the directory (or the directory itself), may not exist
    // yet: Build makes it once a job's file fits.
    std::string makeBase;
    std::string discTitle = "Unknown";
    std::string artist = "Unknown";
    int year = 0;
    int genre = -1;
    // The run's last word names what was written where; a caller that prints each file itself
    // (quillet-grab) leaves that part out.
    bool sayWritten = true;
    // The disc's names beyond the fields above (MusicBrainz ids, each track's artist, the
    // front image, which a run that wrote files leaves beside them as cover.jpg or cover.png);
    // may be null.
    std::shared_ptr<const DiscNames> names;
};

enum class GrabRunBuild {
    Ready,          // at least one job
    Empty,          // nothing to write (no track, data tracks only, or no output kind)
    DuplicateName,  // two jobs would write the same file: nothing is written
};

struct TrackTask;

// What the AccurateRip database said of one job's track (GrabRun::Check), known once the run
// has ended.
struct TrackCheck {
    // The first read's audio as the offset search needs it (fed when the lookup is on).
    ArOffsetScan scan;
    // The track was read to its end, so its checksums stand for it and were compared.
    bool compared = false;
    ArTrackVerdict first;  // the first read's verdict
    // Read again verified (Advanced/SecureMode 2), what that read gave and its verdict, and
    // whether its file replaced the first one.
    bool reread = false;
    TrackReport again;
    ArTrackVerdict second;
    bool replaced = false;
    std::string why;  // why the file kept is the one it is
    // The verdict of the file kept, and its line: "Track 2: Accurately ripped (confidence 4,
    // v1)", "Track 3: Not compared (not read to its end)".
    ArTrackVerdict verdict;
    std::string text;
};

class GrabRun {
  public:
    GrabRun();
    // A run still going is cancelled and its threads joined: a last resort, since the owner
    // should have waited for the last UM_GRAB_DONE (the reader may be asking the user something).
    ~GrabRun();
    GrabRun(const GrabRun&) = delete;
    GrabRun& operator=(const GrabRun&) = delete;

    // Builds the jobs in the given order: file names from the settings' file pattern (the output
    // plan), ID3 tags from the disc values. A data track is left out with a status text. Two jobs
    // with the same file name refuse the whole run; Refusal() then says which.
    GrabRunBuild Build(const GrabRunParams& params, const std::vector<GrabRunTrack>& tracks);
    const std::string& Refusal() const { return refusal_; }
    // Tracks left out because they hold data.
    int Skipped() const { return skipped_; }

    std::size_t JobCount() const { return jobs_.size(); }
    // A job's name and track are fixed by Build; its result and report may be read once its
    // UM_GRAB_DONE has arrived.
    const GrabJob& Job(std::size_t i) const { return jobs_[i]; }

    // Opens the rip log and starts the run's reader. False, with nothing started, when there is
    // no job, the run was started before or cancelled, or the thread could not be started
    // (StartFailed()).
    bool Start();
    bool StartFailed() const { return startFailed_; }
    // For the last UM_GRAB_DONE (mp1 = 0): joins the reader, which has ended; names the tracks
    // that are not clean copies (and those kept as .partial files) on the status line.
    void Finished();
    // Started and Finished() not called yet.
    bool Running() const { return running_; }
    bool Done() const { return !running_ && (started_ || jobs_.empty()); }

    // Once the run is done: every job ran and each track was read without uncorrected errors
    // and written whole (an empty run is not good). Set when the log is closed.
    bool AllGood() const { return ended_ && allGood_; }
    // The rip log's path; empty when it could not be opened.
    const std::string& LogPath() const { return logPath_; }
    // Once the run is done: the cue sheet and the playlist it wrote (empty for none; only a run
    // whose every track is good writes them).
    const std::string& CueSheetPath() const { return cueSheetPath_; }
    const std::string& PlaylistPath() const { return playlistPath_; }

    // Once the run is done: what the AccurateRip database said of each job's track, the lines
    // the rip log has of it (each track's verdict, an offset at which tracks match, what each
    // verified re-read gave and which read a file is from; the lookup's line only when the run's
    // line does not say the same), and the run's line ("AccurateRip: every track accurate",
    // "AccurateRip: not checked (REASON)"). ArAsked: the lookup was on.
    const TrackCheck& Check(std::size_t i) const { return checks_[i]; }
    const std::vector<std::string>& ArLines() const { return arLines_; }
    // The run's line of the database's word, in the user's language ("AccurateRip: every track
    // accurate"), and the same without "AccurateRip: ". The rip log and ArLines have it in
    // English.
    const std::string& ArSummary() const { return arSummary_; }
    const std::string& ArSummaryWords() const { return arSummaryWords_; }
    // Every track compared is accurate: the database confirms the rip.
    bool ArEveryTrackAccurate() const { return arEveryTrackAccurate_; }
    bool ArAsked() const { return arAsked_; }
    // The database knows the disc and a track's file does not match it.
    bool ArNotAccurate() const;

    // Stops the reader at its next burst and the encoders at their next chunk; no track starts
    // after it. Never undone. Safe from a signal handler (a lock-free store).
    void Cancel() { cancel_.store(true); }
    bool Cancelled() const { return cancel_.load(); }
    std::atomic<bool>* CancelFlag() { return &cancel_; }

  private:
    void Reader();
    // The first read of job i, or (reread) its verified read again.
    void ReadJob(std::size_t i, class WorkQueue* encoders, class WorkQueue* finisher,
                 bool reread = false);
    // One piece of a track's work on an encoder thread: the loudness (piece 0 when it is
    // measured), then the encoder's pieces (the whole encoding, or one piece of a track split
    // for several threads); the piece that ends last ends the track.
    void Encode(TrackTask& task, std::uint32_t piece);
    struct EncodeEnd EncodeWhole(TrackTask& task);
    void EncodePiece(TrackTask& task, std::uint32_t piece);
    void MeasureLoudness(TrackTask& task);
    // After the encoding: the verdict, the stream's end, the tags and the commit.
    void EndEncoding(TrackTask& task, const struct EncodeEnd& end);
    void Commit(TrackTask& task);
    // After the last track (grab/runcheck.cpp): the AccurateRip lookup, each track's verdict,
    // the offsets at which tracks match, the verified re-reads of Advanced/SecureMode 2 and the
    // log's lines of it all; on the reader's thread, before the run's last message.
    void Check(class WorkQueue* encoders, class WorkQueue* finisher);
    // A re-read's file is kept in place of the first read's, or dropped.
    void EndReread(std::size_t i, class PendingFile& file, bool whole);
    // Waits until the jobs taken up have ended, with the run's share posted meanwhile.
    void WaitForJobs(std::uint32_t job);
    // For the run's end, on the owner's thread: a re-read's file kept becomes the job's.
    void TakeRereads();
    // A job has ended: its result is set; the jobs ended so far in order are logged and posted.
    void JobEnded(std::size_t i);
    void PostRunProgress(GrabProgress progress);
    // Whether the run measures its tracks' loudness: ReplayGain is on and the kind is tagged.
    bool MeasuresLoudness() const;
    // The job's tags with the track's ReplayGain, for its commit.
    const TrackTags* TagsOf(std::size_t i);
    // After the last track, when every track is good: the album's ReplayGain into each file, the
    // cue sheet and the playlist, the eject (grab/runfiles.h).
    void FinishRun();
    // The last line of the log and, when a track is not good, the run's status text.
    void End();

    GrabRunParams params_;
    std::vector<GrabJob> jobs_;  // owned here, freed once with the run
    std::thread thread_;
    bool started_ = false;
    bool running_ = false;
    bool startFailed_ = false;
    std::atomic<bool> cancel_{false};
    std::string refusal_;
    int skipped_ = 0;
    std::vector<std::uint32_t> dataTracks_;  // left out, numbered from 1
    RipLog* log_ = nullptr;
    bool logTried_ = false;
    std::string logPath_;
    bool ended_ = false;
    bool allGood_ = false;
    RunListing listing_;  // the cue sheet's and the playlist's texts, one track per job
    std::vector<LoudnessMeter> loudness_;  // one per job; started by the reader, filled by a piece
    std::string cueSheetPath_;
    std::string playlistPath_;
    std::vector<TrackCheck> checks_;  // one per job
    std::vector<std::string> arLines_;
    std::string arSummary_;
    std::string arSummaryWords_;
    bool arEveryTrackAccurate_ = false;
    bool arAsked_ = false;
    // The reader's: what the offset search hands from one track to the next.
    ScanCarry scanCarry_;
    // The disc and the database's answer, set before the re-reads and only read during them.
    ArDisc arDisc_;
    ArLookup arLookup_;

    // The reader's and the encoders' shared account.
    std::mutex mutex_;
    std::condition_variable jobEnded_;
    std::vector<bool> jobDone_;
    std::size_t jobsRead_ = 0;    // jobs the reader took up
    std::size_t jobsEnded_ = 0;   // of those, ended
    std::size_t nextToPost_ = 0;  // the first job whose end is not posted yet
    std::uint64_t runTotal_ = 0;
    std::atomic<std::uint64_t> readDone_{0};
    std::atomic<std::uint64_t> encodedDone_{0};
    std::int64_t runStart_ = 0;
    // The overwrite question's "to all" answers, for the reader's later tracks.
    OverwriteAll overwriteAll_ = OverwriteAll::Ask;
};

// What the progress dialog shows for one progress report.
struct GrabProgressTexts {
    std::string sectors;  // "%d/%d"
    int percent = 0;      // 0 to 100
    bool timed = false;   // speed and time below are new (at most once a second)
    std::string speed;    // "%.0f KB/s (%.1fx)"
    std::string time;     // "%02d:%02d:%02d", elapsed
    // Test and copy: "test read" or "copy"; "verified re-read" for a track read again because
    // the AccurateRip database did not confirm it; empty for a track read once.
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
// The speed, time and estimate after ms milliseconds (always timed): the estimate is at least a
// second while sectors are left.
GrabProgressTexts GrabProgressViewMs(std::uint32_t done, std::uint32_t total, std::int64_t ms);
// The same with the pass and the corrections of the report, in English for a tool's own lines,
// in the catalogue's language for the window.
GrabProgressTexts GrabProgressView(const GrabProgress& progress, std::int64_t elapsed,
                                   TextReader reader = TextReader::Log);

// Times the tracks of a run on a steady clock, so a change of the wall clock does not bend the
// speed or the estimate. A track's time starts at its first report (posted just before its
// first burst); the speed, time and estimate are shown from that report on and change at most
// once per second after it.
class GrabProgressMeter {
  public:
    using Clock = std::chrono::steady_clock;
    // reader: who reads the pass and the corrections.
    explicit GrabProgressMeter(TextReader reader = TextReader::Log) : reader_(reader) {}
    // A new track starts.
    void StartTrack() {
        started_ = false;
        lastMs_ = 0;
    }
    GrabProgressTexts Update(const GrabProgress& progress, Clock::time_point now = Clock::now());

  private:
    TextReader reader_;
    bool started_ = false;
    Clock::time_point start_{};
    std::int64_t lastUpdate_ = -1;  // the whole second of the clock of the last timed update
    std::int64_t lastMs_ = 0;       // the track's time at the last timed update
};
