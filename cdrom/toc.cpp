// The table of contents of the disc in a drive, kept as the layer's one disc state.
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "cdrom/cdstate.h"
#include "cdrom/device.h"

namespace {

// Reads the entries of every track into disc; false when any request fails.
bool ReadEntries(DeviceHandle* device, DiscInfo& disc) {
    std::uint8_t first = 0;
    std::uint8_t last = 0;
    RedBookAddress leadOut;
    if (DeviceAudioDiscInfo(device, &first, &last, &leadOut) != 0 || last == 0) {
        return false;
    }
    disc.trackCount = last;
    disc.tracks.reserve(last);
    for (std::uint32_t t = 1; t <= last; ++t) {
        TrackEntry entry;
        if (DeviceAudioTrackInfo(device, static_cast<std::uint8_t>(t), &entry.start,
                                 &entry.control) != 0) {
            return false;
        }
        if (t < last) {
            std::uint8_t nextControl = 0;
            if (DeviceAudioTrackInfo(device, static_cast<std::uint8_t>(t + 1), &entry.end,
                                     &nextControl) != 0) {
                return false;
            }
        } else {
            entry.end = leadOut;
        }
        disc.tracks.push_back(entry);
    }
    const RedBookAddress& first1 = disc.tracks[0].start;
    disc.origin = FrameNumber(first1);
    disc.playingTime = static_cast<std::uint16_t>((leadOut.minute * 60u + leadOut.second) -
                                                  (first1.minute * 60u + first1.second));
    for (TrackEntry& e : disc.tracks) {
        e.startFrame = FrameNumber(e.start);
        e.endFrame = FrameNumber(e.end);
        // The device layer refuses a table whose tracks run backwards; keep sizes sane anyway.
        std::uint32_t frames = e.endFrame > e.startFrame ? e.endFrame - e.startFrame : 0;
        e.size = (e.control & kDataTrack) ? frames << 11 : frames * kAudioSectorBytes;
    }
    return true;
}

std::uint32_t KindOf(const std::vector<TrackEntry>& tracks) {
    std::uint32_t kind = 0;
    for (const TrackEntry& e : tracks) {
        if (e.control & kDataTrack) {
            kind = kind == 0 ? 3 : (kind == 1 ? 2 : kind);
        } else {
            kind = kind == 0 ? 1 : (kind == 3 ? 2 : kind);
        }
    }
    return kind;
}

// The checks every track query makes, in the order callers rely on. The caller holds the lock.
std::uint32_t CheckTrack(const CduState& s, std::uint32_t drive, std::uint32_t track) {
    if (std::uint32_t rc = CheckDriveAndDisc(s, drive); rc != CDU_OK) {
        return rc;
    }
    if (track >= s.disc.tracks.size()) {
        return CDU_INVALID_TRACK;
    }
    return CDU_OK;
}

}  // namespace

std::uint32_t _CduReadTOC(std::uint32_t drive, std::uint32_t* discId) {
    CduState& s = Cdu();
    std::string name;
    if (std::uint32_t rc = LockedDriveName(s, drive, true, &name); rc != CDU_OK) {
        return rc;
    }
    // The table is read into a record of its own and replaces the disc state whole, so the
    // queries of other threads see the old disc or the new one, never half of each.
    auto store = [&s](DiscInfo&& disc) {
        CduLock guard(s.lock);
        s.disc = std::move(disc);
    };
    DiscInfo disc;
    disc.drive = drive;
    bool ok = false;
    {
        OpenDevice device(name);
        if (!device.ok()) {
            return CDU_NO_DISC;
        }
        try {
            ok = ReadEntries(device.get(), disc);
        } catch (const std::bad_alloc&) {
            store(DiscInfo());
            return CDU_NO_MEMORY;
        }
    }
    if (!ok) {
        // A disc that stops answering half-way is a disc that cannot be read.
        DiscInfo none;
        none.drive = drive;
        store(std::move(none));
        return CDU_NO_DISC;
    }
    disc.kind = KindOf(disc.tracks);
    disc.valid = true;
    std::uint32_t rc = CDU_OK;
    if (disc.kind == 3) {
        rc = CDU_NO_AUDIO;
    } else {
        disc.discId = ComputeDiscId(disc.tracks, disc.playingTime, disc.trackCount);
        disc.queryLine =
            BuildQueryLine(disc.discId, disc.trackCount, disc.tracks, disc.playingTime);
    }
    if (discId != nullptr) {
        *discId = disc.discId;
    }
    store(std::move(disc));
    return rc;
}

std::uint32_t _CduGetTrackCount(std::uint32_t drive, std::uint32_t* count) {
    CduState& s = Cdu();
    CduLock guard(s.lock);
    if (std::uint32_t rc = CheckHeldDisc(s, drive, count != nullptr); rc != CDU_OK) {
        return rc;
    }
    *count = s.disc.trackCount;
    return CDU_OK;
}

std::uint32_t _CduGetTrack(std::uint32_t drive, std::uint32_t track, TrackEntry* entry) {
    CduState& s = Cdu();
    CduLock guard(s.lock);
    std::uint32_t rc = CheckTrack(s, drive, track);
    if (rc != CDU_OK) {
        return rc;
    }
    if (entry == nullptr) {
        return CDU_INTERNAL;
    }
    *entry = s.disc.tracks[track];
    return CDU_OK;
}

std::uint32_t _CduGetTrackInfo(std::uint32_t drive, std::uint32_t track, TrackInfo* info,
                               std::uint32_t* size) {
    CduState& s = Cdu();
    CduLock guard(s.lock);
    if (std::uint32_t rc = CheckHeldDisc(s, drive); rc != CDU_OK) {
        return rc;
    }
    if (track >= s.disc.tracks.size()) {
        return CDU_INVALID_TRACK;
    }
    if (info == nullptr) {
        if (size == nullptr) {
            return CDU_INTERNAL;
        }
        *size = sizeof(TrackInfo);
        return CDU_OK;
    }
    const TrackEntry& e = s.disc.tracks[track];
    info->start = e.start;
    info->control = e.control;
    info->end = e.end;
    info->startSector = e.startFrame - s.disc.origin;
    info->sectorCount = e.endFrame - e.startFrame;
    info->size = e.size;
    info->seconds = info->sectorCount / 75;
    if (size != nullptr) {
        *size = sizeof(TrackInfo);
    }
    return CDU_OK;
}

std::uint32_t _CduGetDiscInfo(std::uint32_t drive, DiscInfo* disc) {
    CduState& s = Cdu();
    CduLock guard(s.lock);
    if (std::uint32_t rc = CheckDriveAndDisc(s, drive); rc != CDU_OK) {
        return rc;
    }
    if (disc == nullptr) {
        return CDU_INTERNAL;
    }
    *disc = s.disc;
    return CDU_OK;
}
