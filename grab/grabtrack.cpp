// GrabTrack and GrabThread: one track from the drive to one file, and the thread around it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "cdrom/cdutils.h"
#include "grab/burst.h"
#include "grab/grab.h"
#include "grab/mp3writer.h"
#include "grab/plugin.h"
#include "grab/priority.h"
#include "grab/wavfile.h"
#include "services/fileio.h"
#include "services/pendingfile.h"
#include "services/prompt.h"
#include "services/status.h"
#include "services/textcut.h"
#include "settings/keys.h"
#include "settings/patterns.h"
#include "settings/profile.h"

namespace {

constexpr std::uint32_t kFormatBuffer = 260;
constexpr std::uint32_t kBitrateBuffer = 260;
// The line number the "No CD?" text has always carried.
constexpr int kOpenFailureLine = 2202;
// Beyond this a plug-in's chunk is not believed (a chunk is normally 1152 stereo pairs).
constexpr std::uint32_t kMaxChunkSamples = 1u << 20;

const char* Extension(int kind) {
    switch (kind) {
        case kGrabMp3:
            return ".MP3";
        case kGrabRaw:
            return ".RAW";
        default:
            return ".WAV";
    }
}

// Everything a track holds until its end, released in the order the end needs on every path (the
// output file is a PendingFile of its own).
struct TrackResources {
    std::uint32_t drive = 0;
    bool locked = false;
    CdHandle* handle = nullptr;
    Mp3Plugin plugin;

    void CloseDrive() {
        if (handle != nullptr)
            _CduCloseDrive(handle);
        handle = nullptr;
    }
    void Unlock() {
        if (locked)
            _CduUnlockCDROM(drive);
        locked = false;
    }
    ~TrackResources() {
        CloseDrive();
        Unlock();
        plugin.Release();
    }
};

struct BufferFree {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

void PostProgress(Hwnd owner, const GrabProgress& progress) {
    auto* copy = static_cast<GrabProgress*>(std::malloc(sizeof(GrabProgress)));
    if (copy == nullptr)
        return;
    *copy = progress;
    PostMsg(owner, UM_GRAB_PROGRESS, reinterpret_cast<MsgParam>(copy), 0);
}

bool FileExists(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void ReportWriteFailure(const char* path, int error) {
    ReportStatus("Can not write file %s (%s)", path, std::strerror(error != 0 ? error : EIO));
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Hands each burst on and stops the track once its file has been removed (its name or its
// directory): writes into a removed file succeed, and the track would be read for nothing.
class LinkedWriter : public BurstWriter {
  public:
    LinkedWriter(BurstWriter& inner, const PendingFile& file) : inner_(inner), file_(file) {}
    std::uint8_t* BurstTarget() override { return inner_.BurstTarget(); }
    bool TakeBurst(std::uint32_t sectors) override {
        if (!inner_.TakeBurst(sectors))
            return false;
        removed_ = !file_.Linked();
        return !removed_;
    }
    bool Removed() const { return removed_; }

  private:
    BurstWriter& inner_;
    const PendingFile& file_;
    bool removed_ = false;
};

// A track that is not a whole, clean copy: the file is made to hold exactly the sectors the
// writer took (a burst the disk took only in part is dropped), a WAV header announces just those,
// and the file takes the partial name. An MP3 file keeps what the encoder gave and its tag.
void KeepPartial(PendingFile& file, int kind, const std::string& partial, TrackReport& rep) {
    const off_t header = kind == kGrabWav ? kWavHeaderBytes : 0;
    int error = 0;
    if (kind != kGrabMp3) {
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
        ReportStatus("Track %u was not written completely: %u of %u sectors kept in %s",
                     rep.track + 1, rep.sectorsWritten, rep.sectors, partial.c_str());
}

}  // namespace

std::string PartialOutputName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < base)
        dot = path.size();
    std::string stem = path.substr(base, dot - base);
    const std::string extension = path.substr(dot);
    constexpr std::string_view kMark = ".partial";
    // A long name is cut (at a character) so that the partial name fits where the final one did.
    if (stem.size() + kMark.size() + extension.size() > NAME_MAX)
        Utf8Cut(stem, NAME_MAX > kMark.size() + extension.size()
                          ? NAME_MAX - kMark.size() - extension.size()
                          : 0);
    return path.substr(0, base) + stem + std::string(kMark) + extension;
}

int GrabKindOf(const char* format) {
    if (format == nullptr)
        return -1;
    switch (format[0]) {
        case 'M':
            return kGrabMp3;
        case 'R':
            return kGrabRaw;
        case 'W':
            return kGrabWav;
        default:
            return -1;
    }
}

std::uint32_t GrabBitrateOf(const char* bitrate) {
    // The decimal value as atoi reads it: blanks, an optional plus, digits; a negative or
    // digitless text (such as "VBR") is 0.
    const char* p = bitrate != nullptr ? bitrate : "";
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '+')
        ++p;
    std::uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        if (value > 0xFFFF)
            return 0xFFFF;  // no bit rate is that large; the plug-in refuses it
    }
    return value;
}

int GrabTrack(std::uint32_t drive, std::uint32_t track, const char* directory, const char* name,
              GrabProgressFn progress, int kind, Hwnd owner, std::uint32_t bitrate,
              const Id3v1Tag* tag, const std::atomic<bool>* cancel, bool* complete,
              TrackReport* report) {
    if (complete != nullptr)
        *complete = false;
    TrackReport local;
    TrackReport& rep = report != nullptr ? *report : local;
    rep = TrackReport{};
    rep.track = track;
    BurstSettings burst;
    SecureSettings secure;
    bool secureRead = false;
    bool testCopy = false;
    Mp3Priorities prio;
    {
        HINI hini = OpenSettings(kProfileName);
        prio.grabClass = ReadIntSetting(hini, SettingId::AdvancedGrabClass);
        prio.grabDelta = ReadIntSetting(hini, SettingId::AdvancedGrabDelta);
        prio.encClass = ReadIntSetting(hini, SettingId::AdvancedEncClass);
        prio.encDelta = ReadIntSetting(hini, SettingId::AdvancedEncDelta);
        burst.secBurst =
            static_cast<std::uint32_t>(ReadIntSetting(hini, SettingId::AdvancedSecBurst));
        burst.secRetry =
            static_cast<std::uint32_t>(ReadIntSetting(hini, SettingId::AdvancedSecRetry));
        burst.spinDelay =
            static_cast<std::uint32_t>(ReadIntSetting(hini, SettingId::AdvancedSpinDelay));
        secureRead = ReadIntSetting(hini, SettingId::AdvancedJitterOpts) != 0;
        secure.retries =
            static_cast<std::uint32_t>(ReadIntSetting(hini, SettingId::AdvancedJittRetry));
        secure.continueAfterFail = ReadIntSetting(hini, SettingId::AdvancedContAfterFail) != 0;
        testCopy = ReadIntSetting(hini, SettingId::AdvancedTestCopy) != 0;
        CloseSettings(hini);
    }
    SetThreadPriority(prio.grabClass, prio.grabDelta);

    char path[kPathBuffer];
    const std::string fileName = std::string(name != nullptr ? name : "") + Extension(kind);
    if (!JoinOutputPath(directory, fileName.c_str(), path)) {
        ReportStatus("Can not create file %s: the path is longer than 259 characters", path);
        return CDU_NO_DISC;
    }

    CdDrive entry;
    std::uint32_t rc = _CduGetCDROM(drive, &entry);
    if (rc != 0) {
        ReportStatus("Can not get inforation about CD-ROM (_CduGetCDROM rc=%d)",
                     static_cast<int>(rc));
        return static_cast<int>(rc);
    }
    TrackEntry t;
    rc = _CduGetTrack(drive, track, &t);
    if (rc != 0) {
        ReportStatus("Can not get inforation about track %d (_CduGetTrack rc=%d)",
                     static_cast<int>(track), static_cast<int>(rc));
        return static_cast<int>(rc);
    }
    if ((entry.status & CDS_CDDA) == 0) {
        ReportStatus("Disk can not grab audio disks");
        return CDU_NO_CDDA;
    }
    DiscInfo disc;
    rc = _CduGetDiscInfo(drive, &disc);
    if (rc != 0) {
        ReportStatus("Can not get inforation about track %d (_CduGetTrack rc=%d)",
                     static_cast<int>(track), static_cast<int>(rc));
        return static_cast<int>(rc);
    }

    // The track's place is known from here on, so every report names it, a declined one too.
    const std::uint32_t first = t.startFrame - disc.origin;
    const std::uint32_t end = t.endFrame - disc.origin;
    const std::uint32_t sectors = t.endFrame - t.startFrame;
    rep.startSector = first;
    rep.sectors = sectors;

    TrackResources res;
    res.drive = drive;
    _CduLockCDROM(drive);  // closes the tray and locks the door; the result does not matter
    res.locked = true;
    rc = _CduOpenDrive(drive, &res.handle);
    if (rc != 0) {
        ReportStatus("Fatal Error - No CD? (DosOpen rc=%d [cdutils at line %d])",
                     static_cast<int>(rc), kOpenFailureLine);
        return CDU_NO_DISC;
    }

    if (FileExists(path)) {
        MessageBoxRequest box;
        box.owner = owner;
        box.caption = "File Exist";
        box.text = std::string("File ") + path + " exist, Overwrite it?";
        box.style = MB_YESNO | MB_QUERY | MB_MOVEABLE;
        if (PromptMessageBox(box) != MBID_YES) {
            ReportStatus("File %s exist. User canceled acction", path);
            return kGrabDeclined;
        }
    }
    // The track is written under a temporary name beside the final one, which it takes only
    // when the whole track is in it: a cancel, a failure or a kill never leaves a file that looks
    // whole under the name the next run checks.
    if (std::strlen(BaseName(path)) > NAME_MAX) {
        ReportStatus("Can not create file %s (%s)", path, std::strerror(ENAMETOOLONG));
        return CDU_NO_DISC;
    }
    PendingFile file;
    if (int error = file.Open(path); error != 0) {
        // Said on the status line: a missing directory or a full or read-only disk would
        // otherwise end the track without a word.
        ReportStatus("Can not create file %s (%s)", path, std::strerror(error));
        return CDU_NO_DISC;
    }

    // The file is named in the report once it is known which name it keeps.
    const std::string partialPath = PartialOutputName(path);
    rep.secure = secureRead;
    rep.tested = testCopy;
    rep.verdict = TrackVerdict::ReadFailed;
    GrabProgress record;
    record.sectorsTotal = sectors;
    record.startTime = static_cast<std::int64_t>(std::time(nullptr));
    bool whole = false;

    std::unique_ptr<std::uint8_t[], BufferFree> pcmBuffer;
    std::unique_ptr<PcmWriter> pcm;
    std::unique_ptr<Mp3Writer> mp3;
    BurstWriter* writer = nullptr;
    bool fileFailed = false;
    if (kind == kGrabMp3) {
        beenc::BeConfig config;
        if (LoadMp3Plugin(bitrate, &config, &res.plugin) == 0) {
            beenc::DWORD samples = 0, outputSize = 0;
            beenc::HBE_STREAM stream = 0;
            // Said on the status line: otherwise the track ends as an empty file and nothing
            // tells the user that the encoder refused the settings.
            if (const beenc::BE_ERR rc =
                    res.plugin.beInitStream(&config, &samples, &outputSize, &stream);
                rc != 0) {
                ReportStatus("Can not start the MP3 encoder (beInitStream rc=%u)",
                             static_cast<unsigned>(rc));
                return kGrabEncoderFailed;
            }
            if (samples == 0 || samples > kMaxChunkSamples) {
                res.plugin.beCloseStream(stream);
                ReportStatus("Can not start the MP3 encoder (beInitStream rc=%u)", 0u);
                return kGrabEncoderFailed;
            }
            mp3 = std::make_unique<Mp3Writer>(res.plugin, stream, samples, outputSize, file.fd(),
                                              burst.secBurst, prio);
            if (!mp3->Ready()) {
                res.plugin.beCloseStream(stream);
                return CDU_NO_MEMORY;
            }
            writer = mp3.get();
        }
    } else {
        pcmBuffer.reset(static_cast<std::uint8_t*>(
            std::malloc(static_cast<std::size_t>(burst.secBurst) * kAudioSectorBytes)));
        if (pcmBuffer == nullptr)
            return CDU_NO_MEMORY;
        if (kind == kGrabWav && !WriteWavHeader(file.fd(), sectors)) {
            ReportWriteFailure(path, errno);
            fileFailed = true;
        }
        pcm = std::make_unique<PcmWriter>(file.fd(), pcmBuffer.get());
        writer = pcm.get();
    }

    bool removed = false;
    if (writer != nullptr && !fileFailed) {
        LinkedWriter linked(*writer, file);
        bool firstAudio = true;
        bool lastAudio = true;
        for (std::uint32_t i = 0; i < disc.tracks.size(); ++i) {
            if ((disc.tracks[i].control & kDataTrack) == 0) {
                firstAudio = firstAudio && i >= track;
                lastAudio = lastAudio && i <= track;
            }
        }
        // The secure reader may start in the audio track before this one.
        if (track > 0 && track < disc.tracks.size() &&
            (disc.tracks[track - 1].control & kDataTrack) == 0 &&
            disc.tracks[track - 1].endFrame == t.startFrame)
            secure.lead = t.startFrame - disc.tracks[track - 1].startFrame;
        auto runLoop = [&](BurstWriter& w) {
            return secureRead
                       ? RunSecureLoop(res.handle, first, end, burst, secure, w, cancel, owner,
                                       progress, record, entry.description.c_str(), &rep.counts)
                       : RunBurstLoop(res.handle, first, end, burst, w, cancel, owner, progress,
                                      record, entry.description.c_str());
        };
        BurstEnd how = BurstEnd::Finished;
        if (testCopy) {
            // The test read: the same reads, kept nowhere but in its checksum.
            std::unique_ptr<std::uint8_t[]> scratch(
                new (std::nothrow)
                    std::uint8_t[static_cast<std::size_t>(burst.secBurst) * kAudioSectorBytes]);
            if (scratch == nullptr)
                return CDU_NO_MEMORY;
            DiscardWriter discard(scratch.get());
            ChecksumAccumulator testSums(sectors, firstAudio, lastAudio);
            ChecksumWriter counted(discard, testSums);
            record.pass = 1;
            how = runLoop(counted);
            rep.testCrc32 = testSums.Result().crc32;
            record.pass = 2;
        }
        if (how == BurstEnd::Finished) {
            ChecksumAccumulator sums(sectors, firstAudio, lastAudio);
            ChecksumWriter counted(linked, sums);
            how = runLoop(counted);
            rep.sums = sums.Result();
            rep.sectorsWritten = counted.SectorsTaken();
        }
        whole = how == BurstEnd::Finished;
        removed = linked.Removed();
        if (how == BurstEnd::WriteFailed && !removed) {
            ReportWriteFailure(path, pcm != nullptr ? pcm->WriteError() : mp3->WriteError());
        } else if (whole && mp3 != nullptr && !mp3->Finish(file.tempPath().c_str())) {
            ReportWriteFailure(path, mp3->WriteError());
            whole = false;
            how = BurstEnd::WriteFailed;
        }
        rep.verdict = how == BurstEnd::Cancelled     ? TrackVerdict::Cancelled
                      : how == BurstEnd::WriteFailed ? TrackVerdict::WriteFailed
                      : how == BurstEnd::ReadFailed  ? TrackVerdict::ReadFailed
                                                     : TrackVerdict::Good;
        if (whole && rep.counts.skippedSectors > 0) {
            rep.verdict = TrackVerdict::Partial;
            ReportStatus(
                "Track %u: %u sectors could not be read and were filled with silence; "
                "%s is partial",
                track + 1, rep.counts.skippedSectors, partialPath.c_str());
        } else if (whole && rep.counts.startUnverified) {
            rep.verdict = TrackVerdict::Unplaced;
            ReportStatus(
                "Track %u: its start did not read in place (it may be shifted); %s is "
                "suspect",
                track + 1, partialPath.c_str());
        } else if (whole && testCopy && rep.testCrc32 != rep.sums.crc32) {
            rep.verdict = TrackVerdict::Mismatch;
            ReportStatus("Track %u: test and copy differ (CRC32 %08X and %08X); %s is suspect",
                         track + 1, rep.testCrc32, rep.sums.crc32, partialPath.c_str());
        }
    } else {
        rep.verdict = TrackVerdict::WriteFailed;
    }

    // The end, whatever happened since the file was created. The last report says how much was
    // read, never more.
    if (progress != nullptr)
        progress(owner, record);
    mp3.reset();
    pcm.reset();
    pcmBuffer.reset();
    res.CloseDrive();
    if (kind == kGrabMp3 && tag != nullptr && tag->ready != 0)
        AppendId3Tag(file.fd(), tag);
    // Only a whole, clean copy takes the final name; anything else that holds audio is kept
    // under the partial name, and a file removed while it was written is no result at all.
    if (removed || !file.Linked()) {
        ReportStatus("Can not write file %s (it was removed while it was written)", path);
        rep.verdict = TrackVerdict::WriteFailed;
    } else if (whole && VerdictIsGood(rep.verdict)) {
        if (int error = file.Commit(true); error != 0) {
            ReportWriteFailure(path, error);
            rep.verdict = TrackVerdict::WriteFailed;
        } else {
            rep.file = path;
        }
    } else if (rep.sectorsWritten > 0) {
        KeepPartial(file, kind, partialPath, rep);
    }
    res.Unlock();
    res.plugin.Release();
    if (complete != nullptr)
        *complete = VerdictIsGood(rep.verdict) && rep.file == path;
    return 0;
}

void GrabThread(GrabJob* job) {
    HINI hini = OpenSettings(kProfileName);
    std::string format = ReadTextSetting(hini, SettingId::GeneralFormat, kFormatBuffer);
    int kind = GrabKindOf(format.c_str());
    std::uint32_t bitrate = 0;
    if (kind == kGrabMp3) {
        std::string text = ReadTextSetting(hini, SettingId::GeneralBitrate, kBitrateBuffer);
        bitrate = GrabBitrateOf(text.c_str());
    }
    CloseSettings(hini);
    // The drive the track list was read from (the only one, else the setting's).
    const std::uint32_t drive = ScanDrive();
    if (kind >= 0) {
        job->result = GrabTrack(drive, job->track, job->directory, job->name, PostProgress, kind,
                                job->window, bitrate, kind == kGrabMp3 ? &job->tag : nullptr,
                                job->cancel, &job->complete, &job->report);
        job->report.result = job->result;
        RipLogTrack(job->log, job->report);
    }
    PostMsg(job->window, UM_GRAB_DONE, 0, 0);
}
