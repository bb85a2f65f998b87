// The end of a run: its tracks checked against the AccurateRip database, the offsets at which
// they match, and (Advanced/SecureMode 2) a verified read again of each track the database does
// not confirm, kept in place of the first read's file only when it is better.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "cdrom/cdutils.h"
#include "grab/grabrun.h"
#include "grab/trackgrab.h"
#include "resources/texts.h"
#include "services/status.h"
#include "services/textstore.h"

namespace {

// The first read's checksums stand for the track only when it was read to its end.
bool ReadToItsEnd(const TrackReport& r) {
    return r.sectors > 0 && r.sectorsWritten == r.sectors &&
           (r.verdict == TrackVerdict::Good || r.verdict == TrackVerdict::Partial ||
            r.verdict == TrackVerdict::Mismatch || r.verdict == TrackVerdict::Unplaced);
}

// A verified read again may help a track that was read at all and could be written.
bool WorthReadingAgain(const TrackReport& r) {
    return r.verdict != TrackVerdict::NotRead && r.verdict != TrackVerdict::WriteFailed &&
           r.verdict != TrackVerdict::Cancelled;
}

// The rip log's "track 2", "tracks 2, 5, 7" (disc tracks, 0 for track 1).
std::string TracksWord(const std::vector<std::uint32_t>& tracks) {
    return ArTracksText(tracks, TextReader::Log);
}

// "Accurately ripped (confidence 5, v1)": a verdict's text without its "Track N: ".
std::string VerdictWords(const ArTrackVerdict& verdict) {
    const std::string text = ArVerdictText(verdict);
    const std::size_t colon = text.find(": ");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

std::string Signed(std::int64_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%+lld", static_cast<long long>(n));
    return text;
}

}  // namespace

bool GrabRun::ArNotAccurate() const {
    if (arLookup_.status != ArStatus::Found)
        return false;
    return std::any_of(checks_.begin(), checks_.end(), [](const TrackCheck& c) {
        return c.compared && c.verdict.result == ArTrackResult::NotAccurate;
    });
}

void GrabRun::Check(WorkQueue* encoders, WorkQueue* finisher) {
    const RunSettings& settings = params_.settings;
    arAsked_ = settings.accurateRip.lookup != 0;
    std::vector<ArTrackRip> rips;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        const TrackReport& r = jobs_[i].report;
        checks_[i].compared = jobs_[i].started && ReadToItsEnd(r);
        if (checks_[i].compared)
            rips.push_back({jobs_[i].track, r.sums.accurateRipV1, r.sums.accurateRipV2});
    }
    // A scan that waited for a track that never came gets its sectors after now.
    if (scanCarry_.waiting != nullptr) {
        CdHandle* drive = nullptr;
        if (_CduOpenDrive(params_.drive, &drive) == CDU_OK &&
            _CduSetReadOffset(drive, settings.readOffset) == 0)
            FinishWaitingScan(drive, &scanCarry_);
        _CduCloseDrive(drive);
        scanCarry_.waiting = nullptr;
    }
    DiscInfo info;
    arDisc_ = ArDisc{};
    if (_CduGetDiscInfo(params_.drive, &info) == CDU_OK)
        ArDiscOf(info, &arDisc_);
    arLookup_ = ArLookup{};
    if (cancel_.load()) {
        arLookup_.reason = Wording(kMsgArRunCancelled);
    } else if (arAsked_ && rips.empty()) {
        arLookup_.reason = Wording(kMsgArNothingReadToEnd);
    } else {
        // The database is asked from this thread, at most its time-out long; the window shows
        // that it is.
        GrabProgress asking;
        asking.job = static_cast<std::uint32_t>(jobs_.empty() ? 0 : jobs_.size() - 1);
        // The last track's rows stay as its read left them.
        asking.sectorsDone = asking.sectorsTotal = jobs_.empty() ? 0 : jobs_.back().sectors;
        asking.check = 1;
        if (arAsked_)
            PostRunProgress(asking);
        arLookup_ = LookUpAccurateRip(settings.accurateRip, arDisc_);
    }

    std::vector<std::string> head;
    if (!arLookup_.url.empty())
        head.push_back("AccurateRip lookup: " + arLookup_.url);
    head.push_back(ArLookupText(arLookup_));
    // The offsets at which the tracks that do not match would: the drive's read offset is then
    // likely wrong by that much.
    std::vector<ArTrackOffsets> offsets;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        TrackCheck& c = checks_[i];
        if (!c.compared)
            continue;
        const ArTrackRip rip{jobs_[i].track, jobs_[i].report.sums.accurateRipV1,
                             jobs_[i].report.sums.accurateRipV2};
        c.first = ArVerdictsOf(arDisc_, arLookup_, {rip}).front();
        const auto place =
            std::find(arDisc_.audioTracks.begin(), arDisc_.audioTracks.end(), jobs_[i].track);
        ArTrackOffsets found;
        found.track = jobs_[i].track;
        if (c.first.result == ArTrackResult::NotAccurate && place != arDisc_.audioTracks.end() &&
            ArOffsetScanMatches(c.scan, arLookup_.entries,
                                static_cast<std::uint32_t>(place - arDisc_.audioTracks.begin()),
                                &found.matches) == kArOk &&
            !found.matches.empty())
            offsets.push_back(found);
        // What the search kept is no longer needed.
        c.scan = ArOffsetScan{};
    }
    for (const ArOffsetFinding& f : ArGroupOffsets(offsets)) {
        if (f.offset == 0)
            continue;
        std::string line = "The rip matches the database at offset " +
                           Signed(std::int64_t{settings.readOffset} + f.offset) + " (" +
                           TracksWord(f.tracks) + ", confidence " + std::to_string(f.confidence) +
                           "): the drive's read offset may be wrong";
        if (settings.readOffset != 0)
            line += " (Advanced ReadOffset is " + Signed(settings.readOffset) + ")";
        head.push_back(line);
    }
    RipLogLines(log_, head);

    // Burst first: each track the database does not confirm is read again, verified.
    std::vector<std::size_t> again;
    if (settings.secureMode == kSecureWhereNeeded && !cancel_.load()) {
        for (std::size_t i = 0; i < jobs_.size(); ++i) {
            const TrackCheck& c = checks_[i];
            if (jobs_[i].started && WorthReadingAgain(jobs_[i].report) &&
                !(c.compared && c.first.result == ArTrackResult::Accurate))
                again.push_back(i);
        }
    }
    const std::uint64_t passes = (settings.testCopy ? 2 : 1) + (settings.kind == kGrabMp3 ? 1 : 0);
    for (std::size_t i : again)
        runTotal_ += passes * jobs_[i].sectors;
    for (std::size_t i : again) {
        if (cancel_.load())
            break;
        checks_[i].reread = true;
        ReadJob(i, encoders, finisher, true);
    }
    WaitForJobs(static_cast<std::uint32_t>(again.empty() ? 0 : again.back()));

    std::vector<std::string> lines;
    for (std::size_t i : again) {
        TrackCheck& c = checks_[i];
        if (!c.reread)
            continue;
        const std::string line =
            "Track " + std::to_string(jobs_[i].track + 1) + ", verified re-read: " +
            (ReadToItsEnd(c.again) ? VerdictWords(c.second)
                                   : "Not compared (not read to its end)") +
            "; " + (c.replaced ? "its file is kept (" : "the first read's file is kept (") + c.why +
            ")";
        const bool mended = c.replaced && !VerdictIsGood(jobs_[i].report.verdict);
        RipLogReread(log_, c.again, {line}, mended);
        lines.push_back(line);
    }
    // Each file's verdict, and the run's.
    std::vector<ArTrackVerdict> verdicts;
    std::vector<std::uint32_t> uncompared, fromAgain, fromFirst;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        TrackCheck& c = checks_[i];
        if (c.replaced) {
            c.compared = true;
            c.verdict = c.second;
        } else if (c.compared) {
            c.verdict = c.first;
        }
        if (c.compared) {
            c.text = ArVerdictText(c.verdict);
            verdicts.push_back(c.verdict);
        } else {
            c.verdict.track = jobs_[i].track;
            c.text = "Track " + std::to_string(jobs_[i].track + 1) + ": Not compared (" +
                     (jobs_[i].started && jobs_[i].report.verdict != TrackVerdict::NotRead
                          ? "not read to its end"
                          : "not read") +
                     ")";
            if (jobs_[i].started)
                uncompared.push_back(jobs_[i].track);
        }
        lines.push_back(c.text);
        if (jobs_[i].started && jobs_[i].report.verdict != TrackVerdict::NotRead)
            (c.replaced ? fromAgain : fromFirst).push_back(jobs_[i].track);
    }
    if (settings.secureMode == kSecureWhereNeeded && !again.empty()) {
        std::string files = "Files: ";
        if (!fromFirst.empty())
            files += TracksWord(fromFirst) + " from the first read (burst)";
        if (!fromAgain.empty())
            files += std::string(fromFirst.empty() ? "" : "; ") + TracksWord(fromAgain) +
                     " from the verified re-read";
        lines.push_back(files);
    }
    // The log's line in English, the window's in the user's language.
    std::string logSummary = ::ArSummaryWords(arLookup_, verdicts, TextReader::Log);
    arSummaryWords_ = ::ArSummaryWords(arLookup_, verdicts, TextReader::User);
    if (!uncompared.empty() && arLookup_.status != ArStatus::NotChecked) {
        logSummary = FormatMessageFor(TextReader::Log, kMsgArAndNotCompared, logSummary.c_str(),
                                      TracksWord(uncompared).c_str());
        arSummaryWords_ = FormatProgramMessage(kMsgArAndNotCompared, arSummaryWords_.c_str(),
                                               ArTracksText(uncompared, TextReader::User).c_str());
    }
    arSummary_ = FormatProgramMessage(kMsgArLine, arSummaryWords_.c_str());
    arEveryTrackAccurate_ = ::ArEveryTrackAccurate(arLookup_, verdicts);
    lines.push_back(FormatMessageFor(TextReader::Log, kMsgArLine, logSummary.c_str()));
    RipLogLines(log_, lines);
    // The log has the lookup's line where the lookup was, before any re-read. Printed as one
    // block, a lookup that was not checked or found nothing is said once, by the run's line,
    // which is the same text.
    arLines_ = head;
    std::erase(arLines_, arSummary_);
    arLines_.insert(arLines_.end(), lines.begin(), lines.end());
}

void GrabRun::EndReread(std::size_t i, PendingFile& file, bool whole) {
    const int kind = params_.settings.kind;
    GrabJob& job = jobs_[i];
    TrackCheck& c = checks_[i];
    TrackReport& again = c.again;
    const bool readWhole = ReadToItsEnd(again);
    c.second = ArTrackVerdict{};
    c.second.track = job.track;
    if (readWhole)
        c.second = ArVerdictsOf(arDisc_, arLookup_,
                                {{job.track, again.sums.accurateRipV1, again.sums.accurateRipV2}})
                       .front();
    const bool accurate = readWhole && c.second.result == ArTrackResult::Accurate;
    // The database's word is a proof of its own: a start paranoia could not place, or a test and
    // copy that differed, does not make wrong what matches it.
    if (accurate && whole &&
        (again.verdict == TrackVerdict::Unplaced || again.verdict == TrackVerdict::Mismatch))
        again.verdict = TrackVerdict::Good;
    const bool good = whole && VerdictIsGood(again.verdict);
    bool replace = false;
    std::string why;
    if (accurate && good) {
        replace = true;
        why = "it matches the database";
    } else if (!good) {
        why = again.verdict == TrackVerdict::NotRead
                  ? "the re-read could not be started"
                  : std::string("the re-read is not a clean copy: ") + VerdictText(again.verdict);
    } else if (!job.complete) {
        replace = true;
        why = "the first read is not a clean copy";
    } else if (again.sums.crc32 != job.report.sums.crc32) {
        replace = true;
        why = "the first read's audio differs from the verified read's";
    } else {
        why = "the verified read gave the same audio";
    }
    if (replace) {
        CommitTrackFile(file, kind, kind == kGrabMp3 ? &job.tag : nullptr, TagsOf(i), true,
                        job.path, again);
        if (again.file != job.path) {
            replace = false;
            why = "the re-read's file could not be written";
        } else if (!job.report.file.empty() && job.report.file != job.path) {
            // The first read's partial file gives way to the whole one.
            ::unlink(job.report.file.c_str());
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    c.replaced = replace;
    c.why = why;
    ++jobsEnded_;
    jobEnded_.notify_all();
}

void GrabRun::TakeRereads() {
    for (std::size_t i = 0; i < jobs_.size() && i < checks_.size(); ++i) {
        if (!checks_[i].replaced)
            continue;
        jobs_[i].report = checks_[i].again;
        jobs_[i].report.result = 0;
        jobs_[i].result = 0;
        jobs_[i].complete = true;
    }
}
