// GrabTrack and GrabThread: one track from the drive to one file, and the thread around it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "cdrom/cdutils.h"
#include "grab/burst.h"
#include "grab/grab.h"
#include "grab/mp3writer.h"
#include "grab/plugin.h"
#include "grab/priority.h"
#include "grab/wavfile.h"
#include "settings/keys.h"
#include "settings/patterns.h"
#include "settings/profile.h"
#include "ui/prompt.h"
#include "ui/status.h"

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

// Everything a track holds until its end, released in the order the end needs on every path.
struct TrackResources {
    std::uint32_t drive = 0;
    bool locked = false;
    CdHandle* handle = nullptr;
    int fd = -1;
    Mp3Plugin plugin;

    void CloseDrive() {
        if (handle != nullptr)
            _CduCloseDrive(handle);
        handle = nullptr;
    }
    void CloseFile() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    void Unlock() {
        if (locked)
            _CduUnlockCDROM(drive);
        locked = false;
    }
    ~TrackResources() {
        CloseDrive();
        CloseFile();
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

}  // namespace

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
              const Id3v1Tag* tag, const std::atomic<bool>* cancel, bool* complete) {
    if (complete != nullptr)
        *complete = false;
    BurstSettings burst;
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
        CloseSettings(hini);
    }
    SetThreadPriority(prio.grabClass, prio.grabDelta);

    char path[kPathBuffer];
    std::string file = std::string(name != nullptr ? name : "") + Extension(kind);
    if (!JoinOutputPath(directory, file.c_str(), path)) {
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
    res.fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (res.fd < 0)
        return CDU_NO_DISC;

    const std::uint32_t first = t.startFrame - disc.origin;
    const std::uint32_t end = t.endFrame - disc.origin;
    const std::uint32_t sectors = t.endFrame - t.startFrame;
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
            mp3 = std::make_unique<Mp3Writer>(res.plugin, stream, samples, outputSize, res.fd,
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
        if (kind == kGrabWav && !WriteWavHeader(res.fd, sectors)) {
            ReportWriteFailure(path, errno);
            fileFailed = true;
        }
        pcm = std::make_unique<PcmWriter>(res.fd, pcmBuffer.get());
        writer = pcm.get();
    }

    if (writer != nullptr && !fileFailed) {
        BurstEnd how = RunBurstLoop(res.handle, first, end, burst, *writer, cancel, owner, progress,
                                    record, entry.description.c_str());
        whole = how == BurstEnd::Finished;
        if (how == BurstEnd::WriteFailed) {
            ReportWriteFailure(path, pcm != nullptr ? pcm->WriteError() : mp3->WriteError());
        } else if (whole && mp3 != nullptr && !mp3->Finish(path)) {
            ReportWriteFailure(path, mp3->WriteError());
            whole = false;
        }
    }

    // The end, whatever happened since the file was created.
    record.sectorsDone = sectors;
    if (progress != nullptr)
        progress(owner, record);
    mp3.reset();
    pcm.reset();
    pcmBuffer.reset();
    res.CloseDrive();
    if (kind == kGrabMp3 && tag != nullptr && tag->ready != 0)
        AppendId3Tag(res.fd, tag);
    res.CloseFile();
    res.Unlock();
    res.plugin.Release();
    if (complete != nullptr)
        *complete = whole;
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
    auto drive = static_cast<std::uint32_t>(ReadIntSetting(hini, SettingId::GeneralCdRom));
    CloseSettings(hini);
    if (kind >= 0) {
        job->result =
            GrabTrack(drive, job->track, job->directory, job->name, PostProgress, kind, job->window,
                      bitrate, kind == kGrabMp3 ? &job->tag : nullptr, job->cancel, &job->complete);
    }
    PostMsg(job->window, UM_GRAB_DONE, 0, 0);
}
