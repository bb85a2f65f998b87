// Playing a track: the drive's own audio play where it has one, otherwise the layer's player,
// which reads the track's sectors and hands their samples to the desktop's sound output.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cdrom/cdstate.h"
#include "cdrom/device.h"
#include "cdrom/player.h"
#include "cdrom/soundout.h"
#include "resources/texts.h"
#include "services/status.h"
#include "services/textstore.h"

namespace {

// Sectors handed to the sound output at a time (about 67 ms): the stop flag is looked at
// between two of them.
constexpr std::uint32_t kSliceSectors = 5;

struct Player {
    std::mutex control;  // one start or stop at a time
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex state;  // guards drive and playing, read by the status requests
    std::string drive;
    bool playing = false;

    ~Player() { Stop(); }
    void Stop() {
        std::lock_guard<std::mutex> lock(control);
        StopLocked();
    }
    // With control held.
    void StopLocked() {
        if (thread.joinable()) {
            stop = true;
            thread.join();
        }
        stop = false;
    }
    void SetPlaying(const std::string& name, bool on) {
        std::lock_guard<std::mutex> lock(state);
        drive = on ? name : std::string();
        playing = on;
    }
};

Player& ThePlayer() {
    static Player player;
    return player;
}

struct PlayJob {
    CdHandle* handle;
    std::unique_ptr<SoundOutput> output;
    std::uint32_t first;
    std::uint32_t count;
    std::uint32_t trackNumber;
};

void PlayThread(PlayJob job) {
    Player& p = ThePlayer();
    std::vector<unsigned char> buffer(static_cast<std::size_t>(kMaxBurstSectors) *
                                      kAudioSectorBytes);
    bool failed = false;
    std::uint32_t done = 0;
    while (done < job.count && !p.stop && !failed) {
        std::uint32_t n = std::min(kMaxBurstSectors, job.count - done);
        std::uint32_t rc = _CduReadSectors(job.handle, job.first + done, n, buffer.data());
        if (rc != 0) {
            ReportStatusMessage(kMsgPlayReadFailed, job.trackNumber, job.first + done,
                                job.first + done + n - 1, rc);
            failed = true;
            break;
        }
        for (std::uint32_t at = 0; at < n && !p.stop; at += kSliceSectors) {
            std::uint32_t m = std::min(kSliceSectors, n - at);
            std::string reason;
            if (!job.output->Write(buffer.data() + static_cast<std::size_t>(at) * kAudioSectorBytes,
                                   static_cast<std::size_t>(m) * kAudioSectorBytes, &reason)) {
                ReportStatusMessage(kMsgPlayOutputFailed, job.trackNumber, reason.c_str());
                failed = true;
                break;
            }
        }
        done += n;
    }
    if (p.stop) {
        job.output->Flush();
    } else if (!failed) {
        job.output->Drain();
    }
    job.output->Close();
    _CduCloseDrive(job.handle);
    p.SetPlaying(std::string(), false);
}

}  // namespace

std::uint32_t StartSoftwarePlay(std::uint32_t drive, const std::string& driveName,
                                std::uint32_t first, std::uint32_t count,
                                std::uint32_t trackNumber) {
    Player& p = ThePlayer();
    CdHandle* handle = nullptr;
    if (std::uint32_t rc = _CduOpenDrive(drive, &handle); rc != CDU_OK) {
        return rc;
    }
    std::unique_ptr<SoundOutput> output(new (std::nothrow) SoundOutput);
    if (output == nullptr) {
        _CduCloseDrive(handle);
        return CDU_NO_MEMORY;
    }
    std::string reason;
    if (!output->Open(FormatProgramMessage(kMsgSoundStreamName, trackNumber), &reason)) {
        _CduCloseDrive(handle);
        return CDU_NO_SOUND;
    }
    std::lock_guard<std::mutex> lock(p.control);
    p.StopLocked();
    p.SetPlaying(driveName, true);
    try {
        p.thread =
            std::thread(PlayThread, PlayJob{handle, std::move(output), first, count, trackNumber});
    } catch (const std::system_error&) {
        p.SetPlaying(std::string(), false);
        _CduCloseDrive(handle);
        return CDU_NO_MEMORY;
    }
    return CDU_OK;
}

void StopSoftwarePlay() {
    ThePlayer().Stop();
}

bool SoftwarePlayingOn(const std::string& driveName) {
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> lock(p.state);
    return p.playing && p.drive == driveName;
}

std::uint32_t _CduPlayTrack(std::uint32_t drive, std::uint32_t track) {
    CduState& s = Cdu();
    TrackEntry entry;
    std::string name;
    std::uint32_t origin = 0;
    {
        CduLock guard(s.lock);
        if (std::uint32_t rc = CheckHeldDisc(s, drive); rc != CDU_OK) {
            return rc;
        }
        if (track >= s.disc.tracks.size()) {
            return CDU_INVALID_TRACK;
        }
        if (s.disc.kind == 3) {
            return CDU_NO_AUDIO;
        }
        entry = s.disc.tracks[track];
        name = s.drives[drive].name;
        origin = s.disc.origin;
    }
    // A data track holds no samples: played, it would be loud noise.
    if (entry.control & kDataTrack) {
        return CDU_INVALID_TRACK;
    }
    // A new play ends the one before, whichever drive it was on.
    StopSoftwarePlay();
    std::uint32_t result = CDU_OK;
    std::uint32_t play = 0;
    {
        OpenDevice device(name);
        if (!device.ok()) {
            return CDU_NO_DISC;
        }
        if (DeviceStopAudio(device.get()) == kDeviceRefused) {
            result = CDU_IN_USE;
        }
        play = DevicePlayAudio(device.get(), entry.start, entry.end);
    }
    if (play == 0) {
        return result;
    }
    if (play != kDeviceUnsupported && play != kDeviceRefused) {
        return CDU_IN_USE;
    }
    // No audio play in the device (a disc image, a drive without it), or a drive that refuses
    // it (many have no analog output at all): the layer plays the samples itself, so what the
    // drive said to the stop no longer matters.
    std::uint32_t first = entry.startFrame - origin;
    std::uint32_t count = entry.endFrame > entry.startFrame ? entry.endFrame - entry.startFrame : 0;
    return StartSoftwarePlay(drive, name, first, count, track + 1);
}

std::uint32_t _CduStopAudio(std::uint32_t drive) {
    CdDrive found;  // a copy: the lock is not held from here on
    if (std::uint32_t rc = _CduGetCDROM(drive, &found); rc != CDU_OK) {
        return rc;
    }
    const std::string& name = found.name;
    if (SoftwarePlayingOn(name)) {
        StopSoftwarePlay();
        return CDU_OK;
    }
    OpenDevice device(name);
    if (!device.ok()) {
        return CDU_NO_DISC;
    }
    return DeviceStopAudio(device.get()) == kDeviceRefused ? CDU_IN_USE : CDU_OK;
}
