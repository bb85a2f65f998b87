// Finding the drive's read offset: one read of the disc's audio, each track searched as it ends.
#include "grab/findoffset.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cdrom/cdutils.h"
#include "services/fileio.h"

namespace {

// The search's room on either side of a track: five sectors.
constexpr std::uint32_t kBeside = kArOffsetRange / (kAudioSectorBytes / 4);

// The drive held for the search: door locked, drive open, both undone on every path.
struct HeldDrive {
    std::uint32_t drive = 0;
    CdHandle* handle = nullptr;
    bool locked = false;
    ~HeldDrive() {
        if (handle != nullptr)
            _CduCloseDrive(handle);
        if (locked)
            _CduUnlockCDROM(drive);
    }
};

// A track's audio waiting in its unnamed file, mapped for the search.
struct Mapping {
    void* data = MAP_FAILED;
    std::size_t size = 0;
    ~Mapping() {
        if (data != MAP_FAILED)
            ::munmap(data, size);
    }
};

std::uint32_t ReadSectors(CdHandle* handle, const BurstSettings& burst, std::uint32_t first,
                          std::uint32_t count, std::uint8_t* to) {
    return burst.secRetry > 0
               ? _CduReadSectorsRetry(handle, first, count, to, burst.secRetry, burst.spinDelay)
               : _CduReadSectors(handle, first, count, to);
}

}  // namespace

int FindReadOffset(std::uint32_t drive, const RunSettings& settings,
                   const std::atomic<bool>* cancel, const OffsetSearchProgress& progress,
                   OffsetSearch* search, std::string* why) {
    *search = OffsetSearch{};
    why->clear();
    DiscInfo info;
    if (_CduGetDiscInfo(drive, &info) != CDU_OK) {
        *why = "no disc has been read from the drive";
        return kOffsetSearchNoDisc;
    }
    if (ArDiscOf(info, &search->disc) != kArOk) {
        *why = "the disc has no audio track";
        return kOffsetSearchNoDisc;
    }
    // Asked for, so asked whatever the lookup after a grab is set to.
    ArSettings ar = settings.accurateRip;
    ar.lookup = 1;
    search->lookup = LookUpAccurateRip(ar, search->disc);
    if (search->lookup.status != ArStatus::Found)
        return kOffsetSearchDone;

    HeldDrive held;
    held.drive = drive;
    _CduLockCDROM(drive);  // closes the tray and locks the door; the result does not matter
    held.locked = true;
    if (_CduOpenDrive(drive, &held.handle) != CDU_OK) {
        *why = "the drive could not be opened (no disc?)";
        return kOffsetSearchNoDisc;
    }
    const std::vector<std::uint32_t>& audio = search->disc.audioTracks;
    std::uint64_t total = 0;
    for (std::uint32_t t : audio)
        total += info.tracks[t].endFrame - info.tracks[t].startFrame;
    std::uint64_t done = 0;
    const std::uint32_t burst =
        std::clamp<std::uint32_t>(settings.burst.secBurst, 1, kMaxBurstSectors);
    std::vector<std::uint8_t> buffer(std::size_t{burst} * kAudioSectorBytes);
    const std::size_t besideBytes = std::size_t{kBeside} * kAudioSectorBytes;
    // The end of the track before (its last sectors, which come before this one) and the
    // start of this one (read after the track before): every sector is read once.
    std::vector<std::uint8_t> tail, ahead;
    std::int64_t tailEnd = -1, aheadAt = -1;
    const std::string directory = SpoolDirectory(settings);
    for (std::size_t place = 0; place < audio.size(); ++place) {
        if (cancel != nullptr && cancel->load()) {
            search->cancelled = true;
            break;
        }
        const TrackEntry& entry = info.tracks[audio[place]];
        const std::uint32_t start = entry.startFrame - info.origin;
        const std::uint32_t end = entry.endFrame - info.origin;
        const std::uint32_t sectors = end - start;
        const bool first = place == 0;
        const bool last = place + 1 == audio.size();
        const bool before = !first && info.tracks[audio[place - 1]].endFrame == entry.startFrame;
        const bool after = !last && info.tracks[audio[place + 1]].startFrame == entry.endFrame;
        FileDescriptor file(OpenUnnamedFile(directory));
        const std::size_t size = (std::size_t{sectors} + 2 * kBeside) * kAudioSectorBytes;
        // The sectors not written (past the first and last audio track) stay silence.
        if (!file.valid() || ::ftruncate(file.get(), static_cast<off_t>(size)) != 0) {
            *why = "no room for track " + std::to_string(audio[place] + 1) + "'s audio in " +
                   directory + " (" + std::strerror(errno) + ")";
            return kOffsetSearchNoRoom;
        }
        bool whole = true;
        auto put = [&](const std::uint8_t* data, std::size_t bytes, std::size_t at) {
            if (whole && !WriteAllAt(file.get(), data, bytes, static_cast<off_t>(at))) {
                *why = "no room for track " + std::to_string(audio[place] + 1) + "'s audio in " +
                       directory + " (" + std::strerror(errno != 0 ? errno : ENOSPC) + ")";
                whole = false;
                return false;
            }
            return whole;
        };
        auto read = [&](std::uint32_t from, std::uint32_t count, std::uint8_t* to) {
            return whole && ReadSectors(held.handle, settings.burst, from, count, to) == 0;
        };
        if (before) {
            if (tailEnd == start) {
                put(tail.data(), tail.size(), 0);
            } else {
                std::vector<std::uint8_t> lead(besideBytes);
                whole = start >= kBeside && read(start - kBeside, kBeside, lead.data()) &&
                        put(lead.data(), lead.size(), 0);
            }
        }
        std::uint32_t at = 0;
        if (whole && aheadAt == start) {
            at = std::min<std::uint32_t>(
                sectors, static_cast<std::uint32_t>(ahead.size() / kAudioSectorBytes));
            put(ahead.data(), std::size_t{at} * kAudioSectorBytes, besideBytes);
        }
        while (whole && at < sectors) {
            if (cancel != nullptr && cancel->load()) {
                search->cancelled = true;
                whole = false;
                break;
            }
            const std::uint32_t count = std::min(burst, sectors - at);
            if (!read(start + at, count, buffer.data())) {
                whole = false;
                break;
            }
            put(buffer.data(), std::size_t{count} * kAudioSectorBytes,
                besideBytes + std::size_t{at} * kAudioSectorBytes);
            at += count;
            done += count;
            if (progress)
                progress(done, total);
        }
        aheadAt = -1;
        if (whole && after) {
            ahead.assign(besideBytes, 0);
            whole = read(end, kBeside, ahead.data()) &&
                    put(ahead.data(), ahead.size(),
                        besideBytes + std::size_t{sectors} * kAudioSectorBytes);
            if (whole)
                aheadAt = end;
        }
        tailEnd = -1;
        if (search->cancelled)
            break;
        if (!whole) {
            if (!why->empty())
                return kOffsetSearchNoRoom;
            search->unread.push_back(audio[place]);
            continue;
        }
        Mapping map;
        map.size = size;
        map.data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file.get(), 0);
        if (map.data == MAP_FAILED) {
            search->unread.push_back(audio[place]);
            continue;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(map.data);
        ArTrackAudio track;
        track.data = bytes;
        track.samples = size / 4;
        track.margin = kArOffsetRange;
        track.firstTrack = first;
        track.lastTrack = last;
        ArTrackOffsets found;
        found.track = audio[place];
        if (ArFindOffsets(track, search->lookup.entries, static_cast<std::uint32_t>(place),
                          kArOffsetRange, &found.matches) == kArOk)
            search->tracks.push_back(found);
        else
            search->unread.push_back(audio[place]);
        // The track's last sectors come before the next one.
        if (sectors >= kBeside) {
            const std::uint8_t* from = bytes + std::size_t{sectors} * kAudioSectorBytes;
            tail.assign(from, from + besideBytes);
            tailEnd = end;
        }
    }
    search->findings = ArGroupOffsets(search->tracks);
    return kOffsetSearchDone;
}

bool FoundReadOffset(const OffsetSearch& search, ArOffsetFinding* finding) {
    if (search.findings.empty() || search.findings.front().tracks.size() < 2)
        return false;
    *finding = search.findings.front();
    return true;
}
