// The run of a whole grab: jobs built once from the chosen tracks, one grab thread at a time.
#include "grab/grabrun.h"

#include <strings.h>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "cdrom/cdutils.h"
#include "services/status.h"
#include "settings/keys.h"
#include "settings/patterns.h"
#include "settings/profile.h"

namespace {

constexpr std::uint32_t kFilePatternBuffer = 260;
constexpr std::uint64_t kKilobyteShift = 10;
constexpr float kSingleSpeedKilobytes = 150.0f;  // 1x: 75 sectors of 2352 bytes a second

bool IsDataTrack(std::uint32_t drive, std::uint32_t index) {
    TrackEntry entry;
    return _CduGetTrack(drive, index, &entry) == CDU_OK && (entry.control & kDataTrack) != 0;
}

std::string Clock(std::int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds % 3600 / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

// "2", "2 and 5", "2, 5 and 7".
std::string TrackList(const std::vector<std::uint32_t>& tracks) {
    std::string text;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (i > 0)
            text += i + 1 == tracks.size() ? " and " : ", ";
        text += std::to_string(tracks[i]);
    }
    return text;
}

}  // namespace

GrabRun::~GrabRun() {
    if (thread_.joinable()) {
        Cancel();
        thread_.join();
    }
    End();
}

void GrabRun::End() {
    if (!logTried_ || ended_)
        return;
    ended_ = true;
    if (log_ != nullptr) {
        CloseRipLog(log_, static_cast<std::uint32_t>(jobs_.size()));
        log_ = nullptr;
    }
    // A track is good when it ran and was read and written whole without uncorrected errors;
    // one a cancel kept from starting is not. One whose existing file the user chose to keep is
    // not good either, but no bad copy: its own text on the status line says what happened.
    std::vector<std::uint32_t> bad, partial;
    allGood_ = true;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        const bool ran = i < next_;
        if (!ran || jobs_[i].result != 0 || !jobs_[i].complete) {
            allGood_ = false;
            if (!ran || jobs_[i].result != kGrabDeclined)
                bad.push_back(jobs_[i].track + 1);
        }
        if (ran && OutputIsPartial(jobs_[i].report))
            partial.push_back(jobs_[i].track + 1);
    }
    if (bad.empty())
        return;
    // The tracks' own texts may have gone by: the run's last word names them, those whose audio
    // is kept under a partial name, and the log.
    std::string text = (bad.size() == 1 ? "Track " : "Tracks ") + TrackList(bad) +
                       (bad.size() == 1 ? " is not a clean copy" : " are not clean copies");
    std::string notes;
    if (partial == bad)
        notes = partial.size() == 1 ? "kept as a .partial file" : "kept as .partial files";
    else if (!partial.empty())
        notes = (partial.size() == 1 ? "track " : "tracks ") + TrackList(partial) +
                (partial.size() == 1 ? " kept as a .partial file" : " kept as .partial files");
    if (!logPath_.empty())
        notes += (notes.empty() ? "see " : "; see ") + logPath_;
    if (!notes.empty())
        text += " (" + notes + ")";
    ReportStatus("%s", text.c_str());
}

GrabRunBuild GrabRun::Build(const GrabRunParams& params, const std::vector<GrabRunTrack>& tracks) {
    End();
    ended_ = false;
    allGood_ = false;
    logTried_ = false;
    logPath_.clear();
    params_ = params;
    directory_ = params.directory;
    jobs_.clear();
    next_ = 0;
    refusal_.clear();
    skipped_ = 0;

    HINI hini = OpenSettings(kProfileName);
    // An absent pattern is the one the notebook offers, never an empty name for every file.
    std::string pattern =
        ReadTextSetting(hini, SettingId::FilesFilePattern, kFilePatternBuffer, DefaultFor::Page);
    CloseSettings(hini);

    jobs_.reserve(tracks.size());
    for (const GrabRunTrack& track : tracks) {
        if (IsDataTrack(params.drive, track.index)) {
            // Its sectors are no sound: written as audio they would be noise.
            ReportStatus("Not written: track %u is a data track", track.index + 1);
            ++skipped_;
            continue;
        }
        GrabJob job;
        job.window = params.window;
        job.track = track.index;
        job.cancel = &cancel_;
        ExpandPattern(pattern.c_str(), static_cast<int>(track.index) + 1, track.song.c_str(),
                      params.discTitle.c_str(), params.artist.c_str(), true, job.name);
        FillId3Tag(&job.tag, track.song.c_str(), params.artist.c_str(), params.discTitle.c_str(),
                   params.year, params.genre);
        // Two tracks into one file: the second would ask to overwrite the first, or replace it.
        // Compared without case, since the targets include FAT and SMB shares.
        for (const GrabJob& earlier : jobs_) {
            if (::strcasecmp(earlier.name, job.name) == 0) {
                refusal_ = "Tracks " + std::to_string(earlier.track + 1) + " and " +
                           std::to_string(job.track + 1) + " would both be written to \"" +
                           job.name + "\": change the file pattern or the track names";
                jobs_.clear();
                return GrabRunBuild::DuplicateName;
            }
        }
        jobs_.push_back(job);
    }
    // The directory lives in the run, so every job's pointer stays valid as long as the jobs.
    bool fits = false;
    for (GrabJob& job : jobs_) {
        job.directory = directory_.c_str();
        char path[kPathBuffer];
        // Every kind's extension has four characters.
        fits =
            fits || JoinOutputPath(job.directory, (std::string(job.name) + ".WAV").c_str(), path);
    }
    if (params.makeDirectory && fits)
        MakeOutputDirectory(directory_.c_str());
    return jobs_.empty() ? GrabRunBuild::Empty : GrabRunBuild::Ready;
}

const GrabJob* GrabRun::Current() const {
    return next_ == 0 ? nullptr : &jobs_[next_ - 1];
}

bool GrabRun::StartNext() {
    if (running_ || cancel_.load() || next_ >= jobs_.size())
        return false;
    if (!logTried_) {
        logTried_ = true;
        // One log for the run, opened before its first file: a run built and never started
        // leaves nothing behind.
        log_ = OpenRipLog(directory_.c_str(), params_.drive);
        if (log_ != nullptr)
            logPath_ = RipLogPath(directory_.c_str());
        for (GrabJob& each : jobs_)
            each.log = log_;
    }
    GrabJob* job = &jobs_[next_];
    try {
        thread_ = std::thread(GrabThread, job);
    } catch (const std::system_error&) {
        startFailed_ = true;
        return false;
    }
    ++next_;
    running_ = true;
    return true;
}

void GrabRun::Finished() {
    if (thread_.joinable())
        thread_.join();
    running_ = false;
    if (Done())
        End();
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

GrabProgressTexts GrabProgressView(const GrabProgress& progress, std::int64_t elapsed) {
    GrabProgressTexts view = GrabProgressView(progress.sectorsDone, progress.sectorsTotal, elapsed);
    if (progress.pass == 1)
        view.pass = "test read";
    else if (progress.pass == 2)
        view.pass = "copy";
    if (progress.secure != 0) {
        view.corrections = "jitter fixes " + std::to_string(progress.jitterFixes) + ", re-reads " +
                           std::to_string(progress.reReads) + ", skipped " +
                           std::to_string(progress.skippedSectors);
    }
    return view;
}

GrabProgressTexts GrabProgressMeter::Update(const GrabProgress& progress, Clock::time_point now) {
    if (!started_) {
        started_ = true;
        start_ = now;
    }
    const std::int64_t elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
    const std::int64_t second =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const bool due = elapsed != 0 && second != lastUpdate_;
    GrabProgressTexts view = GrabProgressView(progress, due ? elapsed : 0);
    if (due)
        lastUpdate_ = second;
    return view;
}
