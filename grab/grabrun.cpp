// The run of a whole grab: jobs built once from the chosen tracks, one grab thread at a time.
#include "grab/grabrun.h"

#include <fcntl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <system_error>

#include "cdrom/cdutils.h"
#include "grab/audioencoder.h"
#include "grab/coverfile.h"
#include "grab/spool.h"
#include "grab/trackgrab.h"
#include "grab/wavfile.h"
#include "resources/texts.h"
#include "services/pendingfile.h"
#include "services/status.h"
#include "services/textstore.h"
#include "settings/patterns.h"

namespace {

constexpr std::uint64_t kKilobyteShift = 10;
constexpr float kSingleSpeedKilobytes = 150.0f;  // 1x: 75 sectors of 2352 bytes a second

std::string Clock(std::int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds % 3600 / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

// A track that ran and was read and written whole without uncorrected errors.
bool JobIsGood(const GrabJob& job) {
    return job.started && job.result == 0 && job.complete;
}

// The number of the disc's last audio track, what a tag counts the tracks to.
std::uint32_t LastAudioTrack(const DiscInfo& disc) {
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < disc.tracks.size(); ++i) {
        if ((disc.tracks[i].control & kDataTrack) == 0)
            last = i + 1;
    }
    return last;
}

// "2", "2 and 5", "2, 5 and 7".
std::string TrackList(const std::vector<std::uint32_t>& tracks) {
    std::vector<std::string> numbers;
    for (std::uint32_t track : tracks)
        numbers.push_back(std::to_string(track));
    return JoinedList(TextReader::User, numbers);
}

// The message for one track or for several, with the list of their numbers put in.
std::string AboutTracks(const std::vector<std::uint32_t>& tracks, std::int32_t one,
                        std::int32_t several) {
    return FormatProgramMessage(tracks.size() == 1 ? one : several, TrackList(tracks).c_str());
}

}  // namespace

// A few threads that take tasks in the order they come; Close lets them finish what is queued
// and end. A task may come in pieces: those that take a whole track in order go before every
// other piece, so the run's last track does not wait behind pieces that any thread may take.
class WorkQueue {
  public:
    using Work = std::function<void(TrackTask&, std::uint32_t piece)>;
    WorkQueue(std::size_t threads, int priorityClass, int delta, Work work)
        : work_(std::move(work)) {
        for (std::size_t i = 0; i < threads; ++i) {
            try {
                threads_.emplace_back([this, priorityClass, delta] {
                    SetThreadPriority(priorityClass, delta);
                    Serve();
                });
            } catch (const std::system_error&) {
                break;  // fewer threads do the same work
            }
        }
    }
    ~WorkQueue() { Close(); }
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;
    // False when no thread could be started: the caller does the work itself. pieces 0 to
    // pieces - 1 of the task, the first serial of them ahead of the rest.
    bool Submit(std::shared_ptr<TrackTask> task, std::uint32_t pieces = 1,
                std::uint32_t serial = 1) {
        if (threads_.empty())
            return false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::uint32_t i = 0; i < pieces; ++i)
                (i < serial ? serial_ : tasks_).push_back({task, i});
        }
        if (pieces == 1)
            ready_.notify_one();
        else
            ready_.notify_all();
        return true;
    }
    void Close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_) {
            if (t.joinable())
                t.join();
        }
    }

  private:
    struct Entry {
        std::shared_ptr<TrackTask> task;
        std::uint32_t piece = 0;
    };
    void Serve() {
        while (true) {
            Entry entry;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return closed_ || !serial_.empty() || !tasks_.empty(); });
                std::deque<Entry>& from = !serial_.empty() ? serial_ : tasks_;
                if (from.empty())
                    return;
                entry = std::move(from.front());
                from.pop_front();
            }
            work_(*entry.task, entry.piece);
        }
    }
    Work work_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Entry> serial_;
    std::deque<Entry> tasks_;
    bool closed_ = false;
    std::vector<std::thread> threads_;
};

// How an encoding ended, for its track's end.
struct EncodeEnd {
    bool started = false;
    bool cancelled = false;
    bool writeFailed = false;
    bool readFailed = false;
    bool stopped = false;
    std::uint32_t encoded = 0;  // sectors
};

// One track between the reader and the thread that ends it.
struct TrackTask {
    std::size_t job = 0;
    PendingFile file;
    std::unique_ptr<AudioEncoder> encoder;  // an encoded kind's, used by its encoder thread
    Spool spool;
    bool whole = false;   // WAV and RAW: the reader read and wrote it to its end
    bool reread = false;  // the verified read again of a track the database did not confirm
    // A track encoded in pieces (AudioEncoder::Pieces): those not ended yet, the audio encoded,
    // and how the pieces ended.
    std::atomic<std::uint32_t> piecesLeft{0};
    std::atomic<std::uint64_t> encodedBytes{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> spoolFailed{false};
    std::atomic<int> readError{0};
    // One piece more measures the track's loudness from the spool (ReplayGain).
    bool measure = false;
    EncodeEnd single;  // how the encoding of a track in one piece ended
};

namespace {

// The reader posts a copy of each report; the receiver owns it.
void PostProgressCopy(Hwnd owner, const GrabProgress& progress) {
    PostOwned(owner, UM_GRAB_PROGRESS, std::make_unique<GrabProgress>(progress));
}

}  // namespace

GrabRun::GrabRun() = default;

GrabRun::~GrabRun() {
    if (thread_.joinable()) {
        Cancel();
        thread_.join();
    }
    running_ = false;
    End();
}

void GrabRun::End() {
    if (!logTried_ || ended_)
        return;
    ended_ = true;
    TakeRereads();
    if (log_ != nullptr) {
        CloseRipLog(log_, static_cast<std::uint32_t>(jobs_.size()));
        log_ = nullptr;
    }
    // A track is good when it ran and was read and written whole without uncorrected errors;
    // one a cancel kept from starting is not. One whose existing file the user chose to keep is
    // not good either, but no bad copy; one that stopped before its file was begun (no drive, no
    // encoder) was not written at all.
    WriteCoverBeside(jobs_, params_.names.get(), params_.directory);
    std::vector<std::uint32_t> bad, partial, kept, unwritten;
    std::size_t written = 0;
    allGood_ = true;
    for (const GrabJob& job : jobs_) {
        // Stopped before its file was begun: no drive, no encoder (a cancel that kept a track
        // from starting counts as not clean, as it always has).
        const bool unbegun = job.started && job.report.verdict == TrackVerdict::NotRead;
        if (JobIsGood(job)) {
            ++written;
            continue;
        }
        allGood_ = false;
        if (job.started && job.result == kGrabDeclined)
            kept.push_back(job.track + 1);
        else if (unbegun)
            unwritten.push_back(job.track + 1);
        else
            bad.push_back(job.track + 1);
        if (job.started && OutputIsPartial(job.report))
            partial.push_back(job.track + 1);
    }
    // The database's word goes with it, when it was asked.
    const std::string checked = arAsked_ ? arSummary_ : std::string();
    // The tracks' own texts may have gone by: the run's last word says what was written where,
    // names the tracks that are not clean copies, those whose audio is kept under a partial
    // name, and the log.
    std::vector<std::string> parts;
    if (written > 0 && params_.sayWritten) {
        const std::string where = params_.directory.empty() ? "." : params_.directory;
        parts.push_back(written == 1
                            ? FormatProgramMessage(kMsgRunOneWritten, where.c_str())
                            : FormatProgramMessage(kMsgRunWritten, static_cast<unsigned>(written),
                                                   where.c_str()));
    }
    if (!bad.empty()) {
        std::string text = AboutTracks(bad, kMsgRunOneNotClean, kMsgRunNotClean);
        std::string notes;
        if (partial == bad)
            notes = ProgramMessage(partial.size() == 1 ? kMsgRunKeptPartial : kMsgRunKeptPartials);
        else if (!partial.empty())
            notes = AboutTracks(partial, kMsgRunOneKeptPartial, kMsgRunSomeKeptPartial);
        if (!logPath_.empty())
            notes = notes.empty()
                        ? FormatProgramMessage(kMsgRunSeeLog, logPath_.c_str())
                        : FormatProgramMessage(kMsgRunNoteAndLog, notes.c_str(), logPath_.c_str());
        if (!notes.empty())
            text = FormatProgramMessage(kMsgRunWithNotes, text.c_str(), notes.c_str());
        parts.push_back(text);
    }
    if (!unwritten.empty())
        parts.push_back(AboutTracks(unwritten, kMsgRunOneNotWritten, kMsgRunNotWritten));
    if (!dataTracks_.empty())
        parts.push_back(AboutTracks(dataTracks_, kMsgRunOneDataTrack, kMsgRunDataTracks));
    if (!kept.empty())
        parts.push_back(AboutTracks(kept, kMsgRunOneKept, kMsgRunKept));
    // The parts are worded to follow a "; ", so the whole text starts with a capital (of a
    // letter of ASCII: a translation's parts that start otherwise are written as they stand).
    const auto say = [](std::string text) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        ReportStatus("%s", text.c_str());
    };
    // A run that kept every existing file and read nothing says so; the database's "not
    // checked" would be all the status line showed of it.
    if (written == 0 && bad.empty() && unwritten.empty() && !kept.empty() && params_.sayWritten) {
        say(AboutTracks(kept, kMsgRunOneKept, kMsgRunKept));
        return;
    }
    // A run that wrote without a word of its own (a drop, the tool) and failed nothing says no
    // more than the tracks' own texts did.
    if (parts.empty() || (written == 0 && bad.empty() && unwritten.empty()) ||
        (!params_.sayWritten && bad.empty() && unwritten.empty())) {
        if (!checked.empty())
            ReportStatus("%s", checked.c_str());
        return;
    }
    if (!checked.empty())
        parts.push_back(checked);
    std::string text = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        text = FormatProgramMessage(kMsgRunParts, text.c_str(), parts[i].c_str());
    say(text);
}

GrabRunBuild GrabRun::Build(const GrabRunParams& params, const std::vector<GrabRunTrack>& tracks) {
    End();
    ended_ = false;
    allGood_ = false;
    logTried_ = false;
    logPath_.clear();
    cueSheetPath_.clear();
    playlistPath_.clear();
    params_ = params;
    jobs_.clear();
    refusal_.clear();
    skipped_ = 0;
    dataTracks_.clear();

    if (params.settings.kind < 0) {
        ReportStatusMessage(kMsgNoOutputType);
        return GrabRunBuild::Empty;
    }
    std::vector<TrackName> names;
    std::vector<std::uint32_t> sectors;
    std::shared_ptr<const std::vector<unsigned char>> cover;  // one copy for every track
    for (const GrabRunTrack& track : tracks) {
        TrackEntry entry;
        const bool known = _CduGetTrack(params.drive, track.index, &entry) == CDU_OK;
        if (known && (entry.control & kDataTrack) != 0) {
            // Its sectors are no sound: written as audio they would be noise.
            ReportStatusMessage(kMsgDataTrackNotWritten, track.index + 1);
            ++skipped_;
            dataTracks_.push_back(track.index + 1);
            continue;
        }
        names.push_back({track.index, track.song, track.artist});
        sectors.push_back(known ? entry.endFrame - entry.startFrame : 0);
    }
    const RunSettings& settings = params.settings;
    DiscInfo disc;
    if (_CduGetDiscInfo(params.drive, &disc) != CDU_OK)
        disc = DiscInfo{};
    listing_ = StartRunListing(settings.kind, params.discTitle, params.artist, params.year,
                               params.genre, disc.discId);
    const OutputPlan plan = PlanOutput(settings.naming, GrabExtension(settings.kind),
                                       params.discTitle, params.artist, names);
    jobs_.reserve(names.size());
    bool fits = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        GrabJob job;
        job.track = names[i].index;
        job.sectors = sectors[i];
        std::snprintf(job.name, sizeof job.name, "%s", plan.files[i].name.c_str());
        char path[kPathBuffer];
        const bool joined =
            JoinOutputPath(params.directory.c_str(), plan.files[i].file.c_str(), path);
        fits = fits || joined;
        job.path = joined ? path : std::string();
        const std::string& artist = names[i].artist.empty() ? params.artist : names[i].artist;
        FillId3Tag(&job.tag, settings.id3, names[i].song.c_str(), artist.c_str(),
                   params.discTitle.c_str(), params.year, params.genre);
        // A track of its own artist (a various-artists disc) names that artist; the disc's
        // names give the set's disc number and the MusicBrainz ids.
        FillTrackTags(&job.tags, settings.id3, names[i].song.c_str(),
                      names[i].artist.empty() ? nullptr : names[i].artist.c_str(),
                      params.artist.c_str(), params.discTitle.c_str(), params.year, params.genre);
        job.tags.trackNumber = job.track + 1;
        job.tags.trackTotal = LastAudioTrack(disc);
        if (const DiscNames* known = params.names.get()) {
            job.tags.discNumber = known->discNumber;
            job.tags.musicBrainzAlbumId = known->releaseId;
            job.tags.musicBrainzDiscId = known->discId;
            if (!known->cover.empty()) {
                if (cover == nullptr)
                    cover = std::make_shared<const std::vector<unsigned char>>(known->cover);
                job.tags.cover = cover;
                job.tags.coverMimeType = known->coverMimeType;
            }
            if (job.track < known->tracks.size()) {
                job.tags.musicBrainzReleaseTrackId = known->tracks[job.track].trackId;
                job.tags.musicBrainzArtistId = known->tracks[job.track].artistId;
            }
        }
        listing_.tracks.push_back(
            {job.track + 1, job.sectors, names[i].song, params.artist, job.path});
        // Two tracks into one file: the second would ask to overwrite the first, or replace it.
        // Compared without case, since the targets include FAT and SMB shares.
        for (const GrabJob& earlier : jobs_) {
            if (::strcasecmp(earlier.name, job.name) == 0) {
                refusal_ = FormatProgramMessage(kMsgSameFileName, earlier.track + 1, job.track + 1,
                                                job.name);
                jobs_.clear();
                listing_.tracks.clear();
                return GrabRunBuild::DuplicateName;
            }
        }
        jobs_.push_back(job);
    }
    if (!params.makeBase.empty() && fits)
        MakeOutputDirectories(params.makeBase);
    if (params.makeDirectory && fits)
        MakeOutputDirectory(params_.directory.c_str());
    const std::uint64_t passes =
        (settings.testCopy ? 2 : 1) + (GrabKindIsEncoded(settings.kind) ? 1 : 0);
    runTotal_ = 0;
    for (const GrabJob& job : jobs_)
        runTotal_ += passes * job.sectors;
    jobDone_.assign(jobs_.size(), false);
    loudness_.clear();
    loudness_.resize(jobs_.size());
    checks_.assign(jobs_.size(), TrackCheck{});
    ApplySecureMode(&params_.settings);
    return jobs_.empty() ? GrabRunBuild::Empty : GrabRunBuild::Ready;
}

bool GrabRun::Start() {
    if (started_ || cancel_.load() || jobs_.empty())
        return false;
    logTried_ = true;
    // One log for the run, opened before its first file: a run built and never started leaves
    // nothing behind.
    log_ = OpenRipLog(params_.directory.c_str(), params_.drive, params_.settings);
    if (log_ != nullptr)
        logPath_ = RipLogPath(params_.directory.c_str());
    try {
        thread_ = std::thread(&GrabRun::Reader, this);
    } catch (const std::system_error&) {
        startFailed_ = true;
        return false;
    }
    started_ = true;
    running_ = true;
    return true;
}

void GrabRun::Finished() {
    if (thread_.joinable())
        thread_.join();
    if (!running_)
        return;
    running_ = false;
    End();
}

void GrabRun::PostRunProgress(GrabProgress p) {
    p.job = static_cast<std::uint32_t>(p.job);
    p.jobs = static_cast<std::uint32_t>(jobs_.size());
    p.runTotal = runTotal_;
    p.runStartTime = runStart_;
    p.runDone = std::min(runTotal_, readDone_.load() + encodedDone_.load());
    PostProgressCopy(params_.window, p);
}

void GrabRun::JobEnded(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    GrabJob& job = jobs_[i];
    job.report.result = job.result;
    job.complete =
        job.result == 0 && VerdictIsGood(job.report.verdict) && job.report.file == job.path;
    jobDone_[i] = true;
    ++jobsEnded_;
    // The log and the owner hear of the tracks in the run's order.
    while (nextToPost_ < jobs_.size() && jobDone_[nextToPost_]) {
        RipLogTrack(log_, jobs_[nextToPost_].report);
        PostMsg(params_.window, UM_GRAB_DONE, static_cast<MsgParam>(nextToPost_ + 1), 0);
        ++nextToPost_;
    }
    jobEnded_.notify_all();
}

void GrabRun::Reader() {
    const RunSettings& settings = params_.settings;
    SetThreadPriority(settings.priorities.grabClass, settings.priorities.grabDelta);
    runStart_ = static_cast<std::int64_t>(std::time(nullptr));
    const bool encoded = GrabKindIsEncoded(settings.kind);
    // As many encoder threads as there are pieces to encode at once, at most one per core.
    std::size_t pieces = 0;
    for (const GrabJob& job : jobs_) {
        if (encoded)
            pieces += TrackEncoderPieces(settings, job.sectors, EncoderThreads(settings)) +
                      (MeasuresLoudness() ? 1 : 0);
    }
    {
        // The pool and the finisher end (joined) before the run's last message.
        WorkQueue encoders(std::min<std::size_t>(EncoderThreads(settings), pieces),
                           settings.priorities.encClass, settings.priorities.encDelta,
                           [this](TrackTask& task, std::uint32_t piece) { Encode(task, piece); });
        WorkQueue finisher(encoded ? 0 : 1, kPriorityNoChange, 0,
                           [this](TrackTask& task, std::uint32_t) { Commit(task); });
        for (std::size_t i = 0; i < jobs_.size() && !cancel_.load(); ++i)
            ReadJob(i, &encoders, &finisher);
        // Tracks a cancel kept from starting end here, unread and unlogged.
        WaitForJobs(static_cast<std::uint32_t>(jobsRead_ > 0 ? jobsRead_ - 1 : 0));
        Check(&encoders, &finisher);
    }
    FinishRun();
    PostMsg(params_.window, UM_GRAB_DONE, 0, 0);
}

bool GrabRun::MeasuresLoudness() const {
    return params_.settings.replayGain && TagFormatOfKind(params_.settings.kind) != TagFormat::None;
}

const TrackTags* GrabRun::TagsOf(std::size_t i) {
    GrabJob& job = jobs_[i];
    if (MeasuresLoudness())
        job.tags.trackGain = loudness_[i].Track();
    return &job.tags;
}

void GrabRun::FinishRun() {
    if (cancel_.load() || jobs_.empty() || !std::all_of(jobs_.begin(), jobs_.end(), JobIsGood))
        return;
    const RunSettings& settings = params_.settings;
    if (MeasuresLoudness())
        WriteAlbumGain(jobs_, loudness_, settings.kind);
    loudness_.clear();
    WriteRunListings(listing_, settings, params_.directory, params_.discTitle, params_.artist,
                     &cueSheetPath_, &playlistPath_);
    if (settings.eject)
        EjectAfterRun(params_.drive);
}

void GrabRun::WaitForJobs(std::uint32_t job) {
    GrabProgress last;
    last.job = job;
    std::unique_lock<std::mutex> lock(mutex_);
    while (jobsEnded_ < jobsRead_) {
        if (!jobEnded_.wait_for(lock, std::chrono::milliseconds(250),
                                [&] { return jobsEnded_ >= jobsRead_; })) {
            lock.unlock();
            PostRunProgress(last);
            lock.lock();
        }
    }
}

void GrabRun::ReadJob(std::size_t i, WorkQueue* encoders, WorkQueue* finisher, bool reread) {
    // A re-read is verified whatever the first read was.
    RunSettings verified;
    if (reread) {
        verified = params_.settings;
        verified.secureRead = true;
    }
    const RunSettings& settings = reread ? verified : params_.settings;
    GrabJob& job = jobs_[i];
    job.started = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++jobsRead_;
    }
    TrackReport& rep = reread ? checks_[i].again : job.report;
    rep = TrackReport{};
    rep.track = job.track;
    auto task = std::make_shared<TrackTask>();
    task->job = i;
    task->reread = reread;
    const bool encoded = GrabKindIsEncoded(settings.kind);
    if (job.path.empty()) {
        ReportStatusMessage(kMsgPathTooLong, job.name);
        job.result = CDU_NO_DISC;
        JobEnded(i);
        return;
    }
    TrackSource source;
    int rc = OpenTrackSource(params_.drive, job.track, &source, &rep);
    // The run wrote the first file itself: nobody is asked again before its re-read.
    if (rc == 0 && reread) {
        if (int error = task->file.Open(job.path); error != 0) {
            ReportStatusMessage(kMsgCreateFileFailed, job.path.c_str(), std::strerror(error));
            rc = CDU_NO_DISC;
        }
    } else if (rc == 0) {
        // "Yes to All" and "No to All" only mean something when other files follow.
        rc = OpenTrackFile(job.path, params_.window, &task->file,
                           jobs_.size() > 1 ? &overwriteAll_ : nullptr);
    }
    // An MP3 track's ID3v2 tag is the formats module's too: without it, no encoded track is
    // written, as when its encoder cannot start.
    if (rc == 0 && encoded && settings.kind == kGrabMp3)
        rc = NeedFormatsModule();
    if (rc == 0 && encoded)
        rc = OpenTrackEncoder(settings, source.sectors, &task->encoder, EncoderThreads(settings));
    if (rc == 0 && encoded) {
        const std::string spool = SpoolDirectory(settings);
        if (int error = task->spool.Open(spool); error != 0) {
            ReportStatusMessage(kMsgNoRoomForAudio, job.track + 1, spool.c_str(),
                                std::strerror(error));
            rc = CDU_NO_DISC;
        }
    }
    if (rc != 0) {
        if (reread) {
            rep.result = rc;
            EndReread(i, task->file, false);
            return;
        }
        job.result = rc;
        JobEnded(i);
        return;
    }

    rep.verdict = TrackVerdict::ReadFailed;
    GrabProgress record;
    record.sectorsTotal = source.sectors;
    record.startTime = static_cast<std::int64_t>(std::time(nullptr));
    record.job = static_cast<std::uint32_t>(i);
    record.check = reread ? 2 : 0;
    // The offset search keeps what it needs of the first read when the database is asked.
    ArOffsetScan* scan = !reread && settings.accurateRip.lookup != 0 ? &checks_[i].scan : nullptr;
    ScanCarry* carry = scan != nullptr ? &scanCarry_ : nullptr;
    scanCarry_.last = i + 1 == jobs_.size();
    const std::uint64_t base = readDone_.load();
    const std::uint32_t trackSectors = source.sectors;
    GrabProgressFn progress = [this, base, trackSectors](Hwnd, const GrabProgress& r) {
        readDone_.store(base + (r.pass == 2 ? trackSectors : 0) + r.sectorsDone);
        PostRunProgress(r);
    };
    const std::uint32_t burst =
        std::clamp<std::uint32_t>(settings.burst.secBurst, 1, kMaxBurstSectors);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(burst) * kAudioSectorBytes);
    const std::string partial = PartialOutputName(job.path);
    const std::uint64_t passes = settings.testCopy ? 2 : 1;
    if (encoded) {
        // The loudness is measured from the spool by a piece of its own, on an encoder thread:
        // on the reader's it would cost more than the reading.
        task->measure = MeasuresLoudness() && loudness_[i].Start();
        if (MeasuresLoudness() && !task->measure)
            ReportStatusMessage(kMsgNoLoudnessMemory, job.track + 1);
        // The encoder starts on the spool as soon as it grows.
        const std::uint32_t pieces = task->encoder->Pieces() + (task->measure ? 1 : 0);
        task->piecesLeft.store(pieces);
        // The loudness and the encoder's first piece take the whole track in order.
        if (!encoders->Submit(task, pieces, task->measure ? 2 : 1)) {
            ReportStatusMessage(kMsgNoEncoderThread, job.track + 1);
            task->spool.Finish(false);
            rep.verdict = TrackVerdict::NotRead;
            if (reread) {
                rep.result = CDU_NO_MEMORY;
                EndReread(i, task->file, false);
                return;
            }
            job.result = CDU_NO_MEMORY;
            JobEnded(i);
            return;
        }
        SpoolWriter spool(task->spool, buffer.data());
        const BurstEnd how = ReadTrackAudio(settings, source, spool, &cancel_, params_.window,
                                            progress, record, rep, scan, carry);
        if (how == BurstEnd::WriteFailed)
            ReportStatusMessage(
                kMsgNoRoomForAudio, job.track + 1, SpoolDirectory(settings).c_str(),
                std::strerror(task->spool.Error() != 0 ? task->spool.Error() : EIO));
        JudgeTrack(how, settings.testCopy, partial, rep);
        progress(params_.window, record);
        readDone_.store(base + passes * trackSectors);
        source.Close();
        task->spool.Finish(how == BurstEnd::Finished);
        return;
    }

    BurstEnd how = BurstEnd::WriteFailed;
    if (settings.kind == kGrabWav && !WriteWavHeader(task->file.fd(), source.sectors)) {
        ReportWriteFailure(job.path.c_str(), errno);
        rep.verdict = TrackVerdict::WriteFailed;
    } else {
        PcmWriter pcm(task->file.fd(), burst, settings.kind == kGrabWav ? kWavHeaderBytes : 0,
                      settings.secureRead ? kVerifiedPcmGatherBytes : kPcmGatherBytes);
        LinkedWriter linked(pcm, task->file);
        how = pcm.Ready() ? ReadTrackAudio(settings, source, linked, &cancel_, params_.window,
                                           progress, record, rep, scan, carry)
                          : BurstEnd::WriteFailed;
        // The last buffer; only what reached the file counts as written.
        if (!pcm.Flush() && how != BurstEnd::WriteFailed)
            how = BurstEnd::WriteFailed;
        rep.sectorsWritten = std::min(rep.sectorsWritten, pcm.SectorsStored());
        if (how == BurstEnd::WriteFailed && !linked.Removed())
            ReportWriteFailure(job.path.c_str(), pcm.WriteError());
        JudgeTrack(how, settings.testCopy, partial, rep);
    }
    progress(params_.window, record);
    readDone_.store(base + passes * trackSectors);
    source.Close();
    task->whole = how == BurstEnd::Finished;
    // The flush and the rename of this track go on while the next one reads.
    if (!finisher->Submit(task))
        Commit(*task);
}

void GrabRun::Commit(TrackTask& task) {
    if (task.reread) {
        EndReread(task.job, task.file, task.whole);
        return;
    }
    GrabJob& job = jobs_[task.job];
    CommitTrackFile(task.file, params_.settings.kind, nullptr, TagsOf(task.job), task.whole,
                    job.path, job.report);
    JobEnded(task.job);
}

namespace {

// What the pieces of a split track read and say, through their task.
class TaskFeed : public PieceFeed {
  public:
    TaskFeed(TrackTask& task, std::uint32_t track, const std::atomic<bool>& cancel,
             std::atomic<std::uint64_t>& encodedDone, std::string directory)
        : task_(task),
          track_(track),
          cancel_(cancel),
          encodedDone_(encodedDone),
          directory_(std::move(directory)) {}
    long ReadAt(std::uint64_t at, void* buffer, std::size_t max) override {
        errno = 0;
        const long n = task_.spool.ReadAt(at, buffer, max);
        if (n < 0) {
            int none = 0;
            task_.readError.compare_exchange_strong(none, errno != 0 ? errno : EIO);
        }
        return n;
    }
    bool Stopped() override {
        if (cancel_.load()) {
            task_.cancelled.store(true);
            return true;
        }
        return !task_.file.Linked();  // the commit says so
    }
    void Encoded(std::uint64_t bytes) override {
        // The run counts whole sectors; pieces end anywhere in one.
        const std::uint64_t before = task_.encodedBytes.fetch_add(bytes);
        encodedDone_ += (before + bytes) / kAudioSectorBytes - before / kAudioSectorBytes;
    }
    const std::string& Directory() const override { return directory_; }
    void PieceWriteFailed(int error) override {
        if (!task_.spoolFailed.exchange(true))
            ReportStatusMessage(kMsgNoRoomForAudio, track_ + 1, directory_.c_str(),
                                std::strerror(error));
    }

  private:
    TrackTask& task_;
    std::uint32_t track_;
    const std::atomic<bool>& cancel_;
    std::atomic<std::uint64_t>& encodedDone_;
    std::string directory_;
};

}  // namespace

void GrabRun::Encode(TrackTask& task, std::uint32_t piece) {
    const std::uint32_t encoderPieces = task.encoder->Pieces();
    if (task.measure && piece == 0)
        MeasureLoudness(task);
    else if (encoderPieces == 1)
        task.single = EncodeWhole(task);
    else
        EncodePiece(task, piece - (task.measure ? 1 : 0));
    // The piece that ends last ends the track.
    if (task.piecesLeft.fetch_sub(1) != 1)
        return;
    EncodeEnd end = task.single;
    if (encoderPieces > 1) {
        end.started = true;
        end.cancelled = task.cancelled.load();
        end.stopped = task.stopped.load() || !task.file.Linked();
        end.encoded = static_cast<std::uint32_t>(task.encodedBytes.load() / kAudioSectorBytes);
    }
    end.readFailed = end.readFailed || task.readError.load() != 0;
    EndEncoding(task, end);
}

void GrabRun::MeasureLoudness(TrackTask& task) {
    LoudnessMeter& meter = loudness_[task.job];
    std::vector<std::uint8_t> chunk;
    try {
        chunk.resize(static_cast<std::size_t>(kMaxBurstSectors) * kAudioSectorBytes);
    } catch (const std::bad_alloc&) {
        ReportStatusMessage(kMsgNoLoudnessMemory, jobs_[task.job].track + 1);
        return;
    }
    std::uint64_t at = 0;
    while (!cancel_.load()) {
        errno = 0;
        const long n = task.spool.ReadAt(at, chunk.data(), chunk.size());
        if (n < 0) {
            int none = 0;
            task.readError.compare_exchange_strong(none, errno != 0 ? errno : EIO);
        }
        if (n <= 0)
            break;
        meter.Add(chunk.data(), static_cast<std::size_t>(n) / 4);
        at += static_cast<std::uint64_t>(n);
    }
}

EncodeEnd GrabRun::EncodeWhole(TrackTask& task) {
    const RunSettings& settings = params_.settings;
    const std::uint32_t burst =
        std::clamp<std::uint32_t>(settings.burst.secBurst, 1, kMaxBurstSectors);
    AudioEncoder& encoder = *task.encoder;
    EncodeEnd end;
    end.started = encoder.Start(task.file.fd(), burst);
    end.writeFailed = !end.started && encoder.WriteError() != 0;
    end.stopped = !end.started;
    while (!end.stopped) {
        if (cancel_.load()) {
            end.cancelled = end.stopped = true;
            break;
        }
        const long n = task.spool.Read(encoder.BurstTarget(),
                                       static_cast<std::size_t>(burst) * kAudioSectorBytes);
        if (n <= 0) {
            end.readFailed = n < 0;
            if (end.readFailed)
                task.readError.store(errno != 0 ? errno : EIO);
            break;
        }
        const auto sectors = static_cast<std::uint32_t>(n / kAudioSectorBytes);
        if (!encoder.TakeBurst(sectors)) {
            end.writeFailed = end.stopped = true;
            break;
        }
        end.encoded += sectors;
        encodedDone_ += sectors;
        if (!task.file.Linked())
            break;  // the commit says so
    }
    return end;
}

void GrabRun::EncodePiece(TrackTask& task, std::uint32_t piece) {
    TaskFeed feed(task, jobs_[task.job].track, cancel_, encodedDone_,
                  SpoolDirectory(params_.settings));
    if (!task.encoder->EncodePiece(piece, task.file.fd(), feed))
        task.stopped.store(true);
}

void GrabRun::EndEncoding(TrackTask& task, const EncodeEnd& end) {
    const RunSettings& settings = params_.settings;
    GrabJob& job = jobs_[task.job];
    AudioEncoder& encoder = *task.encoder;
    const bool started = end.started, cancelled = end.cancelled, readFailed = end.readFailed;
    const bool stopped = end.stopped || task.spoolFailed.load();
    const bool writeFailed = end.writeFailed;
    // The reader's report is whole once it has finished the spool; a re-read's is its own.
    const bool readWhole = task.spool.WaitFinished();
    TrackReport& rep = task.reread ? checks_[task.job].again : job.report;
    if (readFailed) {
        ReportStatusMessage(kMsgSpoolUnreadable, job.track + 1,
                            std::strerror(task.readError.load()));
        rep.verdict = TrackVerdict::WriteFailed;
    } else if (task.spoolFailed.load()) {
        rep.verdict = TrackVerdict::WriteFailed;  // said with the directory
    } else if (writeFailed) {
        ReportWriteFailure(job.path.c_str(), encoder.WriteError());
        rep.verdict = TrackVerdict::WriteFailed;
    } else if (!started) {
        rep.verdict = TrackVerdict::WriteFailed;  // the encoder has said why
    } else if (cancelled && VerdictIsGood(rep.verdict)) {
        rep.verdict = TrackVerdict::Cancelled;
    }
    bool whole = readWhole && !stopped && !readFailed && task.file.Linked();
    // A stream cut short is ended too, so that what it holds plays.
    if (started && !encoder.Finish(whole, task.file.tempPath().c_str()) && !writeFailed) {
        ReportWriteFailure(job.path.c_str(), encoder.WriteError());
        rep.verdict = TrackVerdict::WriteFailed;
        whole = false;
    }
    if (!whole)
        rep.sectorsWritten = std::min(rep.sectorsWritten, encoder.SectorsHeld(end.encoded));
    task.encoder.reset();
    if (task.reread) {
        EndReread(task.job, task.file, whole);
        return;
    }
    // The file is finished and closed by no one yet: its tags go in here, before the commit
    // gives it its name.
    CommitTrackFile(task.file, settings.kind, &job.tag, TagsOf(task.job), whole, job.path,
                    job.report);
    JobEnded(task.job);
}

GrabProgressTexts GrabProgressView(std::uint32_t done, std::uint32_t total, std::int64_t elapsed) {
    GrabProgressTexts view;
    view.sectors = std::to_string(done) + "/" + std::to_string(total);
    const std::uint64_t d = done, t = total;
    view.percent = t == 0 || d >= t ? 100 : static_cast<int>(d * 100 / t);
    if (elapsed <= 0)
        return view;
    view.timed = true;
    const std::uint64_t kilobytes = (d * kAudioSectorBytes) >> kKilobyteShift;
    const float speed = static_cast<float>(kilobytes) / static_cast<float>(elapsed);
    char text[64];
    std::snprintf(text, sizeof text, "%.0f KB/s (%.1fx)", static_cast<double>(speed),
                  static_cast<double>(speed / kSingleSpeedKilobytes));
    view.speed = text;
    view.time = Clock(elapsed);
    if (d != 0) {
        const auto e = static_cast<std::uint64_t>(elapsed);
        const std::uint64_t whole = t * e / d;
        view.hasEta = true;
        view.eta = Clock(whole > e ? static_cast<std::int64_t>(whole - e) : 0);
    }
    return view;
}

GrabProgressTexts GrabProgressView(const GrabProgress& progress, std::int64_t elapsed,
                                   TextReader reader) {
    GrabProgressTexts view = GrabProgressView(progress.sectorsDone, progress.sectorsTotal, elapsed);
    if (progress.pass == 1)
        view.pass = FormatMessageFor(reader, kMsgPassTest);
    else if (progress.pass == 2)
        view.pass = FormatMessageFor(reader, kMsgPassCopy);
    if (progress.check == 2)
        view.pass = view.pass.empty()
                        ? FormatMessageFor(reader, kMsgPassReread)
                        : FormatMessageFor(reader, kMsgPassRereadOf, view.pass.c_str());
    if (progress.secure != 0) {
        view.corrections = FormatMessageFor(reader, kMsgCorrections, progress.jitterFixes,
                                            progress.reReads, progress.skippedSectors);
    }
    return view;
}

GrabProgressTexts GrabProgressMeter::Update(const GrabProgress& progress, Clock::time_point now) {
    const bool first = !started_;
    if (first) {
        started_ = true;
        start_ = now;
    }
    const std::int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
    const std::int64_t second =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // From the first report on, four times a second within the track's first second (a short
    // track from a fast drive is over before the clock's second turns), then once a second.
    const bool due = first || second != lastUpdate_ || (ms < 1000 && ms - lastMs_ >= 250);
    GrabProgressTexts view = GrabProgressView(progress, 0, reader_);
    if (!due)
        return view;
    lastUpdate_ = second;
    lastMs_ = ms;
    const GrabProgressTexts timed =
        GrabProgressViewMs(progress.sectorsDone, progress.sectorsTotal, ms);
    view.timed = true;
    view.speed = timed.speed;
    view.time = timed.time;
    view.hasEta = timed.hasEta;
    view.eta = timed.eta;
    return view;
}

GrabProgressTexts GrabProgressViewMs(std::uint32_t done, std::uint32_t total, std::int64_t ms) {
    GrabProgressTexts view = GrabProgressView(done, total, 0);
    view.timed = true;
    const std::uint64_t d = done, t = total;
    const std::uint64_t kilobytes = (d * kAudioSectorBytes) >> kKilobyteShift;
    const double seconds = ms > 0 ? static_cast<double>(ms) / 1000.0 : 0.0;
    const double speed = seconds > 0 ? static_cast<double>(kilobytes) / seconds : 0.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.0f KB/s (%.1fx)", speed,
                  speed / static_cast<double>(kSingleSpeedKilobytes));
    view.speed = text;
    view.time = Clock(ms > 0 ? ms / 1000 : 0);
    if (d != 0 && ms > 0) {
        const auto e = static_cast<std::uint64_t>(ms);
        const std::uint64_t whole = t * e / d;
        std::uint64_t left = whole > e ? whole - e : 0;
        // Not done is never "no time left": the last second stays shown until the end.
        if (d < t && left < 1000)
            left = 1000;
        view.hasEta = true;
        view.eta = Clock(static_cast<std::int64_t>((left + 999) / 1000));
    }
    return view;
}
