// GrabTrack: one track from the drive to one file, read and written in the calling thread.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "grab/audioencoder.h"
#include "grab/grab.h"
#include "grab/trackgrab.h"
#include "grab/wavfile.h"
#include "resources/texts.h"
#include "services/status.h"
#include "services/textcut.h"
#include "settings/patterns.h"

namespace {}  // namespace

// Splits the path at its last slash and last dot and puts ".partial" between stem and extension,
// so the file keeps its type: "/music/01.Song.mp3" becomes "/music/01.Song.partial.mp3". GrabTrack
// hands the result to JudgeTrack.
std::string PartialOutputName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    // A dot before the base name belongs to a directory: "/a.b/track" has no extension and becomes
    // "/a.b/track.partial".
    if (dot == std::string::npos || dot < base)
        dot = path.size();
    std::string stem = path.substr(base, dot - base);
    const std::string extension = path.substr(dot);
    // With ".mp3" and a NAME_MAX of 255, the stem keeps at most 255 - 8 - 4 = 243 bytes.
    constexpr std::string_view kMark = ".partial";
    // A long name is cut (at a character) so that the partial name fits where the final one did.
    if (stem.size() + kMark.size() + extension.size() > NAME_MAX)
        Utf8Cut(stem, NAME_MAX > kMark.size() + extension.size()
                          ? NAME_MAX - kMark.size() - extension.size()
                          : 0);
    return path.substr(0, base) + stem + std::string(kMark) + extension;
}

// Reads the settings afresh on every call; only the kind and the bit rate come from the caller.
int GrabTrack(std::uint32_t drive, std::uint32_t track, const char* directory, const char* name,
              GrabProgressFn progress, int kind, Hwnd owner, std::uint32_t bitrate,
              const Id3v1Tag* tag, const std::atomic<bool>* cancel, bool* complete,
              TrackReport* report) {
    RunSettings settings = ReadRunSettings();
    settings.kind = kind;
    settings.bitrate = bitrate;
    return GrabTrack(settings, drive, track, directory, name, progress, owner, tag, cancel,
                     complete, report);
}

// A return of 0 does not mean a good copy: it also covers tracks that were cut short or failed to
// write. The outcome is in the report's verdict and in *complete. A nonzero code means the call
// ended before any audio was read.
int GrabTrack(const RunSettings& settings, std::uint32_t drive, std::uint32_t track,
              const char* directory, const char* name, const GrabProgressFn& progress, Hwnd owner,
              const Id3v1Tag* tag, const std::atomic<bool>* cancel, bool* complete,
              TrackReport* report) {
    // Cleared before the first early return, so that every failure path leaves it false.
    if (complete != nullptr)
        *complete = false;
    TrackReport local;
    TrackReport& rep = report != nullptr ? *report : local;
    rep = TrackReport{};
    rep.track = track;
    const int kind = settings.kind;
    SetThreadPriority(settings.priorities.grabClass, settings.priorities.grabDelta);

    char joined[kPathBuffer];
    const std::string fileName = std::string(name != nullptr ? name : "") + GrabExtension(kind);
    if (!JoinOutputPath(directory, fileName.c_str(), joined)) {
        ReportStatusMessage(kMsgPathTooLong, joined);
        return CDU_NO_DISC;
    }
    const std::string path = joined;
    TrackSource source;
    // The source is opened before the output file, so a track that cannot be opened returns
    // without creating one.
    if (int rc = OpenTrackSource(drive, track, &source, &rep); rc != 0)
        return rc;
    PendingFile file;
    if (int rc = OpenTrackFile(path, owner, &file); rc != 0)
        return rc;

    // The verdict is pessimistic from here on: a return before the reading leaves ReadFailed
    // unless that path sets another.
    rep.verdict = TrackVerdict::ReadFailed;
    GrabProgress record;
    record.sectorsTotal = source.sectors;
    record.startTime = static_cast<std::int64_t>(std::time(nullptr));

    std::unique_ptr<PcmWriter> pcm;
    std::unique_ptr<AudioEncoder> encoder;
    // Stays null when the file's header could not be written; the reading is then skipped, but the
    // closing steps below still run.
    BurstWriter* writer = nullptr;
    // A setting of 0 becomes 1, and one above kMaxBurstSectors is cut to it.
    const std::uint32_t burst =
        std::clamp<std::uint32_t>(settings.burst.secBurst, 1, kMaxBurstSectors);
    if (GrabKindIsEncoded(kind)) {
        if (int rc = OpenTrackEncoder(settings, source.sectors, &encoder); rc != 0) {
            rep.verdict = TrackVerdict::NotRead;
            // A plug-in that could not be used has said so; the track was not begun.
            return rc == kGrabEncoderFailed ? rc : 0;
        }
        if (!encoder->Start(file.fd(), burst)) {
            if (encoder->WriteError() == 0)
                return kGrabEncoderFailed;  // it has said why
            // The header did not fit on the disk.
            ReportWriteFailure(path.c_str(), encoder->WriteError());
            rep.verdict = TrackVerdict::WriteFailed;
            encoder.reset();
        } else {
            writer = encoder.get();
        }
    } else {
        // WAV audio starts behind the space for the header, RAW audio at offset 0.
        pcm = std::make_unique<PcmWriter>(file.fd(), burst, kind == kGrabWav ? kWavHeaderBytes : 0);
        if (!pcm->Ready())
            return CDU_NO_MEMORY;
        if (kind == kGrabWav && !WriteWavHeader(file.fd(), source.sectors)) {
            ReportWriteFailure(path.c_str(), errno);
            rep.verdict = TrackVerdict::WriteFailed;
        } else {
            writer = pcm.get();
        }
    }

    bool whole = false;
    if (writer != nullptr) {
        LinkedWriter linked(*writer, file);
        BurstEnd how =
            ReadTrackAudio(settings, source, linked, cancel, owner, progress, record, rep);
        if (pcm != nullptr) {
            // The last buffer; only what reached the file counts as written.
            if (!pcm->Flush() && how != BurstEnd::WriteFailed)
                how = BurstEnd::WriteFailed;
            // The count is taken after the flush: with 300 sectors handed over and 290 stored, the
            // report says 290.
            rep.sectorsWritten = std::min(rep.sectorsWritten, pcm->SectorsStored());
        }
        // Evaluated after the flush, so a last buffer that fails to reach the disk makes a fully
        // read track not whole.
        whole = how == BurstEnd::Finished;
        if (how == BurstEnd::WriteFailed && !linked.Removed()) {
            ReportWriteFailure(path.c_str(),
                               pcm != nullptr ? pcm->WriteError() : encoder->WriteError());
        }
        // A stream cut short is ended too, so that what it holds plays.
        if (encoder != nullptr && !encoder->Finish(whole, file.tempPath().c_str()) &&
            how != BurstEnd::WriteFailed) {
            ReportWriteFailure(path.c_str(), encoder->WriteError());
            // Both values change, because JudgeTrack goes by how and CommitTrackFile by whole.
            whole = false;
            how = BurstEnd::WriteFailed;
        }
        if (encoder != nullptr && !whole)
            rep.sectorsWritten = encoder->SectorsHeld(rep.sectorsWritten);
        // Comes after the flush, the encoder's end and the corrected counts, since each can still
        // change what is judged.
        JudgeTrack(how, settings.testCopy, PartialOutputName(path), rep);
    }

    // The end, whatever happened since the file was created. The last report says how much was
    // read, never more.
    if (progress != nullptr)
        progress(owner, record);
    // Both writers work on the file's descriptor, so they are destroyed before the commit takes
    // the file over.
    encoder.reset();
    pcm.reset();
    source.CloseDrive();
    CommitTrackFile(file, kind, kind == kGrabMp3 ? tag : nullptr, nullptr, whole, path, rep);
    source.Close();
    // A good verdict alone is not enough: a file that ended up under another name, such as the
    // partial one, does not count as complete.
    if (complete != nullptr)
        *complete = VerdictIsGood(rep.verdict) && rep.file == path;
    return 0;
}
