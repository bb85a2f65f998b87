// The steps of a track's grab.
#include "grab/trackgrab.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "grab/checksums.h"
#include "grab/formats.h"
#include "grab/mp3writer.h"
#include "grab/wavfile.h"
#include "resources/texts.h"
#include "services/fileio.h"
#include "services/prompt.h"
#include "services/status.h"
#include "services/textstore.h"

namespace {

// The line number the "No CD?" text has always carried.
constexpr int kOpenFailureLine = 2202;

bool FileExists(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// A track that is not a whole, clean copy: the file is made to hold exactly the sectors the
// writer took (a burst the disk took only in part is dropped), a WAV header announces just those,
// and the file takes the partial name. An encoded file keeps what its encoder wrote (MP3 its tag
// too; FLAC, Opus and Ogg Vorbis ended so that it plays).
void KeepPartial(PendingFile& file, int kind, const std::string& partial, TrackReport& rep) {
    const off_t header = kind == kGrabWav ? kWavHeaderBytes : 0;
    int error = 0;
    if (!GrabKindIsEncoded(kind)) {
        const off_t size = header + static_cast<off_t>(rep.sectorsWritten) * kAudioSectorBytes;
        if (::ftruncate(file.fd(), size) != 0)
            error = errno;
    }
    if (error == 0 && kind == kGrabWav) {
        auto h = BuildWavHeader(rep.sectorsWritten);
        if (!WriteAllAt(file.fd(), h.data(), h.size(), 0))
            error = errno != 0 ? errno : EIO;
    }
    if (error == 0)
        error = file.CommitAs(partial, true);
    if (error != 0) {
        ReportWriteFailure(partial.c_str(), error);
        return;
    }
    rep.file = partial;
    // A track read to its end has said already why it is not clean.
    if (rep.sectorsWritten < rep.sectors)
        ReportStatusMessage(kMsgTrackIncomplete, rep.track + 1, rep.sectorsWritten, rep.sectors,
                            partial.c_str());
}

// The search's room on either side of a track is five sectors.
constexpr std::uint32_t kBeside = kArOffsetRange / (kAudioSectorBytes / 4);
constexpr std::size_t kBesideBytes = std::size_t{kBeside} * kAudioSectorBytes;

// Hands each burst to the offset search on its way to the writer (before it, since the MP3
// writer moves what it does not encode yet): to the track's scan, to the scan of the track
// before while it still waits for these sectors, and keeps the last five sectors for the next.
class ScanWriter : public BurstWriter {
  public:
    ScanWriter(BurstWriter& inner, ArOffsetScan& scan, ArOffsetScan* before,
               std::vector<std::uint8_t>* tail)
        : inner_(inner), scan_(scan), before_(before), tail_(tail) {}
    std::uint8_t* BurstTarget() override { return inner_.BurstTarget(); }
    bool TakeBurst(std::uint32_t sectors) override {
        const std::uint8_t* data = inner_.BurstTarget();
        const std::size_t bytes = static_cast<std::size_t>(sectors) * kAudioSectorBytes;
        ArFeedOffsetScan(&scan_, data, bytes);
        if (before_ != nullptr)
            ArFeedOffsetScan(before_, data, bytes);
        if (tail_ != nullptr) {
            tail_->insert(tail_->end(), data, data + bytes);
            if (tail_->size() > kBesideBytes)
                tail_->erase(tail_->begin(), tail_->begin() + static_cast<std::ptrdiff_t>(
                                                                  tail_->size() - kBesideBytes));
        }
        return inner_.TakeBurst(sectors);
    }

  private:
    BurstWriter& inner_;
    ArOffsetScan& scan_;
    ArOffsetScan* before_;
    std::vector<std::uint8_t>* tail_;
};

// The sectors the offset search needs beside the track: [from, from + count) read plainly, or
// silence where the track has no audio neighbour (the first and last audio tracks do not count
// those samples). False when they did not read: the search then leaves the track out.
bool FeedBeside(CdHandle* drive, bool neighbour, std::int64_t from, std::uint32_t count,
                ArOffsetScan& scan) {
    std::vector<std::uint8_t> sectors(static_cast<std::size_t>(count) * kAudioSectorBytes, 0);
    if (neighbour && (from < 0 || _CduReadSectors(drive, static_cast<std::uint32_t>(from), count,
                                                  sectors.data()) != 0))
        return false;
    ArFeedOffsetScan(&scan, sectors.data(), sectors.size());
    return true;
}

}  // namespace

void FinishWaitingScan(CdHandle* drive, ScanCarry* carry) {
    if (carry == nullptr || carry->waiting == nullptr)
        return;
    ArOffsetScan* scan = carry->waiting;
    carry->waiting = nullptr;
    if (FeedBeside(drive, true, carry->end, kBeside, *scan))
        ArSetOffsetScanSums(scan, carry->v1, carry->plain);
}

void ReportWriteFailure(const char* path, int error) {
    ReportStatusMessage(kMsgWriteFileFailed, path, std::strerror(error != 0 ? error : EIO));
}

bool LinkedWriter::TakeBurst(std::uint32_t sectors) {
    if (!inner_.TakeBurst(sectors))
        return false;
    removed_ = !file_.Linked();
    return !removed_;
}

void TrackSource::CloseDrive() {
    if (handle != nullptr)
        _CduCloseDrive(handle);
    handle = nullptr;
}

void TrackSource::Close() {
    CloseDrive();
    if (locked)
        _CduUnlockCDROM(drive);
    locked = false;
}

int OpenTrackSource(std::uint32_t drive, std::uint32_t track, TrackSource* source,
                    TrackReport* rep) {
    source->drive = drive;
    source->track = track;
    CdDrive entry;
    std::uint32_t rc = _CduGetCDROM(drive, &entry);
    if (rc != 0) {
        ReportStatusMessage(kMsgDriveInfoFailed, static_cast<int>(rc));
        return static_cast<int>(rc);
    }
    TrackEntry t;
    rc = _CduGetTrack(drive, track, &t);
    if (rc != 0) {
        ReportStatusMessage(kMsgTrackInfoFailed, static_cast<int>(track), static_cast<int>(rc));
        return static_cast<int>(rc);
    }
    if ((entry.status & CDS_CDDA) == 0) {
        ReportStatusMessage(kMsgCanNotGrabAudio);
        return CDU_NO_CDDA;
    }
    DiscInfo disc;
    rc = _CduGetDiscInfo(drive, &disc);
    if (rc != 0) {
        ReportStatusMessage(kMsgTrackInfoFailed, static_cast<int>(track), static_cast<int>(rc));
        return static_cast<int>(rc);
    }
    source->description = entry.description;
    // The track's place is known from here on, so every report names it, a declined one too.
    source->first = t.startFrame - disc.origin;
    source->end = t.endFrame - disc.origin;
    source->sectors = t.endFrame - t.startFrame;
    rep->startSector = source->first;
    rep->sectors = source->sectors;
    source->firstAudio = true;
    source->lastAudio = true;
    for (std::uint32_t i = 0; i < disc.tracks.size(); ++i) {
        if ((disc.tracks[i].control & kDataTrack) == 0) {
            source->firstAudio = source->firstAudio && i >= track;
            source->lastAudio = source->lastAudio && i <= track;
        }
    }
    // The secure reader may start in the audio track before this one.
    if (track > 0 && track < disc.tracks.size() &&
        (disc.tracks[track - 1].control & kDataTrack) == 0 &&
        disc.tracks[track - 1].endFrame == t.startFrame)
        source->lead = t.startFrame - disc.tracks[track - 1].startFrame;

    _CduLockCDROM(drive);  // closes the tray and locks the door; the result does not matter
    source->locked = true;
    rc = _CduOpenDrive(drive, &source->handle);
    if (rc != 0) {
        ReportStatusMessage(kMsgNoCdOpen, static_cast<int>(rc), kOpenFailureLine);
        return CDU_NO_DISC;
    }
    return 0;
}

int OpenTrackFile(const std::string& path, Hwnd owner, PendingFile* file, OverwriteAll* all) {
    if (FileExists(path.c_str())) {
        int answer = all != nullptr && *all == OverwriteAll::Yes  ? MBID_YES
                     : all != nullptr && *all == OverwriteAll::No ? MBID_NO
                                                                  : 0;
        if (answer == 0) {
            MessageBoxRequest box;
            box.owner = owner;
            box.caption = ProgramMessage(kMsgFileExistCaption);
            box.text = FormatProgramMessage(kMsgOverwriteQuestion, path.c_str());
            box.style = (all != nullptr ? MB_YESNOALL : MB_YESNO) | MB_QUERY | MB_MOVEABLE;
            answer = PromptMessageBox(box);
            if (all != nullptr && answer == MBID_YESTOALL)
                *all = OverwriteAll::Yes;
            if (all != nullptr && answer == MBID_NOTOALL)
                *all = OverwriteAll::No;
        }
        if (answer != MBID_YES && answer != MBID_YESTOALL) {
            ReportStatusMessage(kMsgFileExistsCancelled, path.c_str());
            return kGrabDeclined;
        }
    }
    // The track is written under a temporary name beside the final one, which it takes only
    // when the whole track is in it: a cancel, a failure or a kill never leaves a file that looks
    // whole under the name the next run checks.
    if (std::strlen(BaseName(path.c_str())) > NAME_MAX) {
        ReportStatusMessage(kMsgCreateFileFailed, path.c_str(), std::strerror(ENAMETOOLONG));
        return CDU_NO_DISC;
    }
    if (int error = file->Open(path); error != 0) {
        // Said on the status line: a missing directory or a full or read-only disk would
        // otherwise end the track without a word.
        ReportStatusMessage(kMsgCreateFileFailed, path.c_str(), std::strerror(error));
        return CDU_NO_DISC;
    }
    return 0;
}

std::uint32_t TrackEncoderPieces(const RunSettings& settings, std::uint32_t sectors,
                                 std::uint32_t threads) {
    if (settings.kind != kGrabFlac)
        return 1;
    // Said by OpenTrackEncoder when the module cannot be loaded.
    const FormatsApi* formats = LoadFormats(nullptr);
    return formats != nullptr
               ? formats->encoderPieces(settings.kind, settings.encoding, sectors, threads)
               : 1;
}

int NeedFormatsModule() {
    std::string why;
    if (LoadFormats(&why) != nullptr)
        return 0;
    ReportStatus("%s", why.c_str());
    return kGrabEncoderFailed;
}

int OpenTrackEncoder(const RunSettings& settings, std::uint32_t sectors,
                     std::unique_ptr<AudioEncoder>* encoder, std::uint32_t threads) {
    switch (settings.kind) {
        case kGrabMp3: {
            auto mp3 = std::make_unique<Mp3Encoder>();
            if (int rc = mp3->Open(settings.mp3, settings.bitrate); rc != 0)
                return rc;
            *encoder = std::move(mp3);
            return 0;
        }
        case kGrabFlac:
        case kGrabOpus:
        case kGrabVorbis: {
            // The encoders are the formats module's: a run that writes WAV or RAW never loads it.
            if (int rc = NeedFormatsModule(); rc != 0)
                return rc;
            encoder->reset(LoadFormats(nullptr)->newEncoder(settings.kind, settings.encoding,
                                                            sectors, threads));
            return 0;
        }
        default:
            ReportStatusMessage(kMsgNoEncoderForType);
            return kGrabEncoderFailed;
    }
}

BurstEnd ReadTrackAudio(const RunSettings& settings, TrackSource& source, BurstWriter& out,
                        const std::atomic<bool>* cancel, Hwnd owner, const GrabProgressFn& progress,
                        GrabProgress& record, TrackReport& rep, ArOffsetScan* scan,
                        ScanCarry* carry) {
    if (_CduSetReadOffset(source.handle, settings.readOffset) != 0) {
        ReportStatusMessage(kMsgReadOffsetRange, rep.track + 1,
                            static_cast<int>(settings.readOffset), static_cast<int>(kMaxReadOffset),
                            static_cast<int>(kMaxReadOffset));
        return BurstEnd::ReadFailed;
    }
    SecureSettings secure = settings.secure;
    secure.lead = source.lead;
    auto runLoop = [&](BurstWriter& w) {
        return settings.secureRead
                   ? RunSecureLoop(source.handle, source.first, source.end, settings.burst, secure,
                                   w, cancel, owner, progress, record, source.description.c_str(),
                                   &rep.counts)
                   : RunBurstLoop(source.handle, source.first, source.end, settings.burst, w,
                                  cancel, owner, progress, record, source.description.c_str());
    };
    rep.secure = settings.secureRead;
    rep.tested = settings.testCopy;
    BurstEnd how = BurstEnd::Finished;
    if (settings.testCopy) {
        // The test read: the same reads, kept nowhere but in its checksum.
        const std::uint32_t burst =
            std::clamp<std::uint32_t>(settings.burst.secBurst, 1, kMaxBurstSectors);
        std::unique_ptr<std::uint8_t[]> scratch(
            new (std::nothrow) std::uint8_t[static_cast<std::size_t>(burst) * kAudioSectorBytes]);
        if (scratch == nullptr)
            return BurstEnd::ReadFailed;
        DiscardWriter discard(scratch.get());
        ChecksumAccumulator testSums(source.sectors, source.firstAudio, source.lastAudio);
        ChecksumWriter counted(discard, testSums);
        record.pass = 1;
        how = runLoop(counted);
        rep.testCrc32 = testSums.Result().crc32;
        record.pass = 2;
    }
    if (how == BurstEnd::Finished) {
        ChecksumAccumulator sums(source.sectors, source.firstAudio, source.lastAudio);
        ChecksumWriter counted(out, sums);
        // The search keeps the track's edges; its sums come from the checksums' own pass.
        bool scanning =
            scan != nullptr &&
            ArStartOffsetScan(source.sectors * (kAudioSectorBytes / 4), source.firstAudio,
                              source.lastAudio, kArOffsetRange, scan, false) == kArOk;
        // A scan still waiting for sectors this track does not start with gets them now.
        if (carry != nullptr && carry->waiting != nullptr && carry->end != source.first)
            FinishWaitingScan(source.handle, carry);
        const bool follows = carry != nullptr && carry->end == source.first;
        if (scanning) {
            if (!source.firstAudio && follows && carry->tail.size() == kBesideBytes)
                ArFeedOffsetScan(scan, carry->tail.data(), carry->tail.size());
            else
                scanning = FeedBeside(source.handle, !source.firstAudio,
                                      std::int64_t{source.first} - kBeside, kBeside, *scan);
        }
        ArOffsetScan* before = follows ? carry->waiting : nullptr;
        std::vector<std::uint8_t> tail;
        if (scanning) {
            ScanWriter scanned(counted, *scan, before, carry != nullptr ? &tail : nullptr);
            how = runLoop(scanned);
        } else {
            how = runLoop(counted);
        }
        rep.sums = sums.Result();
        if (before != nullptr) {
            // The track before is whole with this one's first sectors (or, read short, lost).
            if (ArOffsetScanWhole(*before))
                ArSetOffsetScanSums(before, carry->v1, carry->plain);
            carry->waiting = nullptr;
        }
        if (carry != nullptr) {
            carry->end = how == BurstEnd::Finished ? source.end : 0;
            carry->tail = how == BurstEnd::Finished ? std::move(tail) : std::vector<std::uint8_t>();
        }
        if (scanning && how == BurstEnd::Finished) {
            if (carry != nullptr && !source.lastAudio && !carry->last) {
                // The next track's first sectors are these sectors after.
                carry->waiting = scan;
                carry->v1 = rep.sums.accurateRipV1;
                carry->plain = rep.sums.accurateRipSamples;
            } else if (FeedBeside(source.handle, !source.lastAudio, source.end, kBeside, *scan)) {
                ArSetOffsetScanSums(scan, rep.sums.accurateRipV1, rep.sums.accurateRipSamples);
            }
        }
        rep.sectorsWritten = counted.SectorsTaken();
    }
    return how;
}

void JudgeTrack(BurstEnd how, bool testCopy, const std::string& partialPath, TrackReport& rep) {
    rep.verdict = how == BurstEnd::Cancelled     ? TrackVerdict::Cancelled
                  : how == BurstEnd::WriteFailed ? TrackVerdict::WriteFailed
                  : how == BurstEnd::ReadFailed  ? TrackVerdict::ReadFailed
                                                 : TrackVerdict::Good;
    if (how != BurstEnd::Finished)
        return;
    if (rep.counts.skippedSectors > 0) {
        rep.verdict = TrackVerdict::Partial;
        ReportStatusMessage(kMsgTrackPartial, rep.track + 1, rep.counts.skippedSectors,
                            partialPath.c_str());
    } else if (rep.counts.startUnverified) {
        rep.verdict = TrackVerdict::Unplaced;
        ReportStatusMessage(kMsgStartNotInPlace, rep.track + 1, partialPath.c_str());
    } else if (testCopy && rep.testCrc32 != rep.sums.crc32) {
        rep.verdict = TrackVerdict::Mismatch;
        ReportStatusMessage(kMsgTestCopyDiffer, rep.track + 1, rep.testCrc32, rep.sums.crc32,
                            partialPath.c_str());
    }
}

void CommitTrackFile(PendingFile& file, int kind, const Id3v1Tag* tag, const TrackTags* tags,
                     bool whole, const std::string& path, TrackReport& rep) {
    if (kind == kGrabMp3 && tag != nullptr && tag->ready != 0)
        AppendId3Tag(file.fd(), tag);
    // The tags go in after every other byte (beWriteVBRHeader's frame, the ID3v1 tag) and before
    // the name: a file whose tag could not be written never passes for a tagged copy.
    if (whole && VerdictIsGood(rep.verdict) && file.Linked() &&
        !TagTrackFile(file.fd(), kind, tags, path))
        rep.verdict = TrackVerdict::WriteFailed;
    // Only a whole, clean copy takes the final name; anything else that holds audio is kept
    // under the partial name, and a file removed while it was written is no result at all.
    if (!file.Linked()) {
        ReportStatusMessage(kMsgFileRemovedWhileWritten, path.c_str());
        rep.verdict = TrackVerdict::WriteFailed;
    } else if (whole && VerdictIsGood(rep.verdict)) {
        if (int error = file.Commit(true); error != 0) {
            ReportWriteFailure(path.c_str(), error);
            rep.verdict = TrackVerdict::WriteFailed;
        } else {
            rep.file = path;
        }
    } else if (rep.sectorsWritten > 0) {
        KeepPartial(file, kind, PartialOutputName(path), rep);
    }
}
