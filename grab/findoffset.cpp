// Finding the drive's read offset: one read of the disc's audio, each track searched as it ends.
#include "grab/findoffset.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cdrom/cdutils.h"
#include "grab/checksums.h"
#include "resources/texts.h"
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

// What the v2 sums read of a track's stream at a time.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

std::uint32_t ReadSectors(CdHandle* handle, const BurstSettings& burst, std::uint32_t first,
                          std::uint32_t count, std::uint8_t* to) {
    return burst.secRetry > 0
               ? _CduReadSectorsRetry(handle, first, count, to, burst.secRetry, burst.spinDelay)
               : _CduReadSectors(handle, first, count, to);
}

}  // namespace

int FindReadOffset(std::uint32_t drive, const RunSettings& settings,
                   const std::atomic<bool>* cancel, const OffsetSearchProgress& progress,
                   OffsetSearch* search, MessageText* why) {
    *search = OffsetSearch{};
    *why = MessageText();
    DiscInfo info;
    if (_CduGetDiscInfo(drive, &info) != CDU_OK) {
        *why = Wording(kMsgNoDiscRead);
        return kOffsetSearchNoDisc;
    }
    if (ArDiscOf(info, &search->disc) != kArOk) {
        *why = Wording(kMsgArNoAudioTrack);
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
        *why = Wording(kMsgDriveNotOpened);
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
        // The track's stream (five sectors before it, the track, five after) waits in a file of
        // no name for the v2 sums at the offsets v1 matches; the search keeps its edges and the
        // checksums sum the track as it comes.
        FileDescriptor file(OpenUnnamedFile(directory));
        if (!file.valid()) {
            *why = Wording(kMsgNoRoomForTrack, {Literal(std::to_string(audio[place] + 1)),
                                                Literal(directory), Literal(std::strerror(errno))});
            return kOffsetSearchNoRoom;
        }
        ArOffsetScan scan;
        ArStartOffsetScan(sectors * (kAudioSectorBytes / 4), first, last, kArOffsetRange, &scan,
                          false);
        ChecksumAccumulator sums(sectors, first, last);
        std::size_t written = 0;
        bool whole = true;
        // The stream's next bytes; body: they are the track's own.
        auto take = [&](const std::uint8_t* data, std::size_t bytes, bool body) {
            if (!whole)
                return false;
            if (!WriteAllAt(file.get(), data, bytes, static_cast<off_t>(written))) {
                *why = Wording(kMsgNoRoomForTrack,
                               {Literal(std::to_string(audio[place] + 1)), Literal(directory),
                                Literal(std::strerror(errno != 0 ? errno : ENOSPC))});
                whole = false;
                return false;
            }
            written += bytes;
            ArFeedOffsetScan(&scan, data, bytes);
            if (body)
                sums.Add(data, bytes);
            return true;
        };
        auto read = [&](std::uint32_t from, std::uint32_t count, std::uint8_t* to) {
            return whole && ReadSectors(held.handle, settings.burst, from, count, to) == 0;
        };
        // Past the first and last audio track the search counts nothing: silence stands there.
        const std::vector<std::uint8_t> silence(besideBytes, 0);
        if (!before) {
            take(silence.data(), silence.size(), false);
        } else if (tailEnd == start) {
            take(tail.data(), tail.size(), false);
        } else {
            std::vector<std::uint8_t> lead(besideBytes);
            whole = start >= kBeside && read(start - kBeside, kBeside, lead.data()) &&
                    take(lead.data(), lead.size(), false);
        }
        std::uint32_t at = 0;
        if (whole && aheadAt == start) {
            at = std::min<std::uint32_t>(
                sectors, static_cast<std::uint32_t>(ahead.size() / kAudioSectorBytes));
            take(ahead.data(), std::size_t{at} * kAudioSectorBytes, true);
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
            take(buffer.data(), std::size_t{count} * kAudioSectorBytes, true);
            at += count;
            done += count;
            if (progress)
                progress(done, total);
        }
        // The stream's last sectors so far (the track's end) come before the next track.
        tailEnd = -1;
        if (whole && written >= besideBytes) {
            tail.resize(besideBytes);
            if (ReadAllAt(file.get(), tail.data(), besideBytes,
                          static_cast<off_t>(written - besideBytes)))
                tailEnd = end;
        }
        aheadAt = -1;
        if (whole && after) {
            ahead.assign(besideBytes, 0);
            whole = read(end, kBeside, ahead.data()) && take(ahead.data(), ahead.size(), false);
            if (whole)
                aheadAt = end;
        } else if (whole) {
            take(silence.data(), silence.size(), false);
        }
        if (search->cancelled)
            break;
        if (!why->empty())
            return kOffsetSearchNoRoom;
        const TrackChecksums own = sums.Result();
        ArTrackOffsets found;
        found.track = audio[place];
        const auto index = static_cast<std::uint32_t>(place);
        if (!whole ||
            ArSetOffsetScanSums(&scan, own.accurateRipV1, own.accurateRipSamples) != kArOk ||
            ArOffsetScanMatches(scan, search->lookup.entries, index, &found.matches) != kArOk) {
            search->unread.push_back(audio[place]);
            continue;
        }
        // v2 where v1 matched: the grab's checksums over the stream from that offset on.
        std::vector<std::uint8_t> chunk(kChunkBytes);
        for (ArOffsetMatch& match : found.matches) {
            ChecksumAccumulator at(sectors, first, last);
            std::size_t from = (static_cast<std::size_t>(kArOffsetRange + match.offset)) * 4;
            std::size_t left = std::size_t{sectors} * kAudioSectorBytes;
            bool read = true;
            while (read && left > 0) {
                const std::size_t n = std::min(left, chunk.size());
                read = ReadAllAt(file.get(), chunk.data(), n, static_cast<off_t>(from));
                if (read)
                    at.Add(chunk.data(), n);
                from += n;
                left -= n;
            }
            if (!read)
                continue;
            match.sums.v2 = at.Result().accurateRipV2;
            match.v2Confidence = ArConfidenceOf(search->lookup.entries, index, match.sums.v2);
        }
        search->tracks.push_back(found);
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
