// Secure reading over libcdio-paranoia. Paranoia reads the table of contents through libcdio's
// handle of the open drive, but every sector it reads comes through the read hook below, which
// issues the CD layer's own read long request (bounds checks, device error codes, fault layer).
#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cdrom/cdstate.h"
#include "cdrom/device.h"
#include "cdrom/paranoiaheap.h"

struct SecureReader {
    CdHandle* handle = nullptr;
    cdrom_drive_t* drive = nullptr;
    cdrom_paranoia_t* paranoia = nullptr;
    std::uint32_t cursor = 0;  // the next sector _CduSecureReadSector returns
    std::uint32_t end = 0;
    int retries = 0;
    std::uint32_t discSectors = 0;
    // Per disc sector: some read delivered it; paranoia may have filled it from a failed read or
    // given up near it, so its data is taken only after two direct reads agree. One bit each: a
    // byte each was 650 KB of a 74-minute disc's peak.
    std::vector<bool> delivered;
    std::vector<bool> suspect;
    std::uint32_t burst = 1;
    std::vector<std::uint8_t> scratch;  // the target of reads paranoia wants no data from
    std::uint32_t lastError = 0;        // the device code of the last failed read
    SecureReadCounts counts;
    const std::atomic<bool>* cancel = nullptr;
    // Failed read requests since paranoia was last asked for a sector, and how many it may take
    // before the hook stops asking the drive: a guard that ends a stretch whatever paranoia does.
    std::uint32_t failedRequests = 0;
    std::uint32_t failureBudget = 0;
    // The sector whose direct read checks where paranoia placed the track's start, when the
    // track could not be read from before its start; kNoCheck when none is needed.
    std::uint32_t checkSector = 0;
};

namespace {

constexpr long kWordsPerSector = CDIO_CD_FRAMESIZE_RAW / 2;
constexpr std::uint32_t kNoCheck = 0xFFFFFFFFu;
// Direct reads of the check sector that may fail to agree before the start counts as unverified.
constexpr int kCheckTries = 3;
constexpr int kLargeBlockBytes = 4 << 20;
constexpr int kTableBlockBytes = 128 << 10;

// Paranoia's hook and callback carry no context of their own; a reader is only ever used on
// one thread at a time, the one inside _CduSecureReadSector.
thread_local SecureReader* t_reader = nullptr;

std::uint32_t SectorOfLsn(const SecureReader* r, lsn_t lsn) {
    return static_cast<std::uint32_t>(lsn) + kLeadInFrames - r->handle->origin;
}

bool Cancelled(const SecureReader* r) {
    return r->cancel != nullptr && r->cancel->load(std::memory_order_relaxed);
}

bool GivingUp(const SecureReader* r) {
    return Cancelled(r) || r->failedRequests > r->failureBudget;
}

// Paranoia's read: up to sectors sectors from lsn. A failing request is narrowed down a sector at
// a time, so paranoia gets every sector before the bad one, as from a drive's short read.
long ReadHook(cdrom_drive_t*, void* buffer, lsn_t lsn, long sectors) {
    SecureReader* r = t_reader;
    if (r == nullptr || sectors <= 0 ||
        static_cast<long>(lsn) + kLeadInFrames < static_cast<long>(r->handle->origin))
        return -1;
    const std::uint32_t first = SectorOfLsn(r, lsn);
    // Without a buffer paranoia only wants the drive's cache moved away from what it re-reads
    // (some megabytes): each request's data lands in one burst's room and is dropped.
    const bool keep = buffer != nullptr;
    if (!keep)
        r->scratch.resize(static_cast<std::size_t>(kMaxBurstSectors) * kAudioSectorBytes);
    auto* out = keep ? static_cast<std::uint8_t*>(buffer) : r->scratch.data();
    // Failing at once, without the drive, lets paranoia's loop run out its re-reads quickly (on
    // silence it would compare every re-read at length); a cancel or a spent budget ends here.
    if (GivingUp(r))
        return -1;
    long done = 0;
    while (done < sectors) {
        const auto count = static_cast<std::uint32_t>(
            std::min<long>(sectors - done, static_cast<long>(kMaxBurstSectors)));
        const std::uint32_t at = first + static_cast<std::uint32_t>(done);
        std::uint8_t* to = keep ? out + static_cast<std::size_t>(done) * kAudioSectorBytes : out;
        std::uint32_t rc = _CduReadSectors(r->handle, at, count, to);
        std::uint32_t good = count;
        if (rc != 0) {
            good = 0;
            while (good < count) {
                rc = _CduReadSectors(r->handle, at + good, 1, to + good * kAudioSectorBytes);
                if (rc != 0)
                    break;
                ++good;
            }
            r->lastError = rc;
            r->failedRequests += 1 + good;
            // Paranoia fills the rest of the request with silence it may later hand out.
            for (std::uint32_t i = good; keep && i < count && at + i < r->discSectors; ++i)
                r->suspect[at + i] = true;
        }
        for (std::uint32_t i = 0; keep && i < good; ++i) {
            if (at + i < r->discSectors)
                r->delivered[at + i] = true;
        }
        done += good;
        if (good < count)
            return done > 0 ? done : -1;
    }
    return done;
}

void Callback(long words, paranoia_cb_mode_t mode) {
    SecureReader* r = t_reader;
    if (r == nullptr)
        return;
    switch (mode) {
        case PARANOIA_CB_FIXUP_EDGE:
        case PARANOIA_CB_FIXUP_ATOM:
        case PARANOIA_CB_FIXUP_DROPPED:
        case PARANOIA_CB_FIXUP_DUPED:
        case PARANOIA_CB_DRIFT:
            ++r->counts.jitterFixes;
            break;
        case PARANOIA_CB_READERR:
            ++r->counts.reReads;
            break;
        case PARANOIA_CB_SKIP: {
            const lsn_t lsn = static_cast<lsn_t>(words / kWordsPerSector);
            if (static_cast<long>(lsn) + kLeadInFrames >= static_cast<long>(r->handle->origin)) {
                // It gives up on a stretch around the place it names.
                const std::uint32_t s = SectorOfLsn(r, lsn);
                const std::uint32_t from = s > r->burst ? s - r->burst : 0;
                for (std::uint32_t i = from; i <= s + r->burst && i < r->discSectors; ++i)
                    r->suspect[i] = true;
            }
            break;
        }
        default:
            break;
    }
}

// Two direct reads of a sector that agree; false when either fails or they differ.
bool ReadTwice(SecureReader* r, std::uint32_t sector, std::uint8_t* buffer) {
    if (Cancelled(r))
        return false;
    std::uint8_t first[kAudioSectorBytes];
    std::uint8_t second[kAudioSectorBytes];
    std::uint32_t rc = _CduReadSectors(r->handle, sector, 1, first);
    if (rc == 0)
        rc = _CduReadSectors(r->handle, sector, 1, second);
    if (rc != 0) {
        r->lastError = rc;
        return false;
    }
    if (std::memcmp(first, second, sizeof first) != 0)
        return false;
    std::memcpy(buffer, first, sizeof first);
    return true;
}

// A sector paranoia gave up on may still read: paranoia skips a whole stretch around a bad
// place. Two direct reads that agree are the same proof its overlap check asks for.
bool ReadAgain(SecureReader* r, std::uint32_t sector, std::uint8_t* buffer) {
    r->counts.reReads += 2;
    return ReadTwice(r, sector, buffer);
}

// The next sector from paranoia, with the hook's guard set anew for it.
const std::int16_t* NextFromParanoia(SecureReader* r) {
    r->failedRequests = 0;
    t_reader = r;
    const std::int16_t* data = cdio_paranoia_read_limited(r->paranoia, Callback, r->retries);
    t_reader = nullptr;
    return data;
}

// Paranoia places every read by its overlap with what it has already, so a first read that the
// drive delivered shifted moves the whole track. Where nothing before the track could be read,
// a sector some way in is read directly and must be where paranoia put it.
void CheckStart(SecureReader* r, std::uint32_t sector, const std::uint8_t* placed) {
    std::uint8_t direct[kAudioSectorBytes];
    for (int i = 0; i < kCheckTries; ++i) {
        if (ReadTwice(r, sector, direct)) {
            r->counts.startUnverified = std::memcmp(direct, placed, sizeof direct) != 0;
            return;
        }
    }
    r->counts.startUnverified = true;
}

}  // namespace

std::uint32_t SecureRetryLimit(std::uint32_t retries) {
    const std::uint32_t limit = std::clamp<std::uint32_t>(retries, 1, 1000);
    return (limit + 4) / 5 * 5;
}

std::uint32_t _CduOpenSecureReader(CdHandle* handle, std::uint32_t first, std::uint32_t end,
                                   const SecureReadOptions& options, SecureReader** reader) {
    if (reader == nullptr)
        return CDU_INTERNAL;
    *reader = nullptr;
    if (handle == nullptr || handle->device == nullptr || first >= end)
        return CDU_INTERNAL;
    CdIo_t* cdio = DeviceLibraryHandle(handle->device);
    if (cdio == nullptr)
        return CDU_NO_DISC;
    // Paranoia takes some 20 MB per track in blocks of several megabytes; the reader's heap
    // keeps them (cdrom/paranoiaheap.h). Where it cannot be had, glibc's heap with a fixed
    // threshold: the largest blocks keep mappings of their own, and a block's worth stays at
    // the heap's top instead of each block being given back and faulted in anew.
    const bool ownHeap = InstallParanoiaHeap();
    if (!ownHeap) {
        mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
        mallopt(M_TRIM_THRESHOLD, kLargeBlockBytes);
    }
    auto* r = new SecureReader;
    r->handle = handle;
    r->cursor = first;
    r->end = end;
    r->retries = static_cast<int>(SecureRetryLimit(options.retries));
    // Each re-read of a stretch may narrow a failing request down a sector at a time.
    r->failureBudget = static_cast<std::uint32_t>(r->retries + 5) * (kMaxBurstSectors + 1) * 2;
    r->cancel = options.cancel;
    const std::uint32_t leadOut = DeviceLeadOut(handle->device);
    r->discSectors = leadOut > handle->origin ? leadOut - handle->origin : 0;
    r->delivered.assign(r->discSectors, false);
    r->suspect.assign(r->discSectors, false);
    r->burst = std::clamp<std::uint32_t>(options.burst, 1, kMaxBurstSectors);
    const std::uint32_t lead = std::min({options.lead, kSecureLeadSectors, first});
    // Without a full lead the start is checked a lead's length into the track instead.
    r->checkSector = lead < kSecureLeadSectors
                         ? first + std::min(kSecureLeadSectors, end - first - 1)
                         : kNoCheck;

    r->drive = cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, nullptr);
    if (r->drive == nullptr) {
        delete r;
        return CDU_NO_DISC;
    }
    // The CD layer delivers samples as the plain grab writes them; no guessing of the byte
    // order from the audio (which would read the disc through libcdio behind the hook's back).
    r->drive->bigendianp = 0;
    r->drive->b_swap_bytes = false;
    if (cdio_cddap_open(r->drive) != 0) {
        cdio_cddap_close_no_free_cdio(r->drive);
        delete r;
        return CDU_NO_DISC;
    }
    r->drive->read_audio = ReadHook;
    r->drive->nsectors = static_cast<int>(r->burst);
    // Its tables are allocated zeroed and mostly never written: from their own mappings (a low
    // threshold for the init alone) they cost only the pages paranoia touches, where from the
    // heap the zeroing would touch them all. The reader's heap maps them itself.
    if (!ownHeap)
        mallopt(M_MMAP_THRESHOLD, kTableBlockBytes);
    r->paranoia = cdio_paranoia_init(r->drive);
    if (!ownHeap)
        mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    if (r->paranoia == nullptr) {
        cdio_cddap_close_no_free_cdio(r->drive);
        delete r;
        return CDU_NO_MEMORY;
    }
    // Full mode, but a stretch that never verifies is given up after the retries instead of
    // being read for ever; the caller decides what a given-up sector means.
    cdio_paranoia_modeset(r->paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    const lsn_t lsn = static_cast<lsn_t>(first - lead + handle->origin - kLeadInFrames);
    t_reader = r;
    cdio_paranoia_seek(r->paranoia, lsn, SEEK_SET);
    t_reader = nullptr;
    // The lead is read as the track is, and dropped: it only gives paranoia a placed start.
    // Its corrections stay counted: paranoia's read-ahead there covers the track's first sectors.
    for (std::uint32_t i = 0; i < lead && !Cancelled(r); ++i)
        NextFromParanoia(r);
    r->lastError = 0;
    *reader = r;
    return CDU_OK;
}

void _CduCloseSecureReader(SecureReader* reader) {
    if (reader == nullptr)
        return;
    if (reader->paranoia != nullptr)
        cdio_paranoia_free(reader->paranoia);
    if (reader->drive != nullptr)
        cdio_cddap_close_no_free_cdio(reader->drive);
    delete reader;
    // The track's blocks are free now; given back, the next track starts from an empty heap.
    ReleaseParanoiaHeap();
    malloc_trim(0);
}

std::uint32_t _CduSecureReadSector(SecureReader* r, void* buffer) {
    if (r == nullptr || buffer == nullptr || r->cursor >= r->end)
        return DEV_BAD_PARAMETER;
    const std::uint32_t sector = r->cursor++;
    const std::int16_t* data = Cancelled(r) ? nullptr : NextFromParanoia(r);
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (data == nullptr || Cancelled(r)) {
        std::memset(out, 0, kAudioSectorBytes);
        if (!Cancelled(r))
            ++r->counts.skippedSectors;
        return DEV_NOT_READY;
    }
    const bool inDisc = sector < r->discSectors;
    const bool trusted = inDisc && r->delivered[sector] && !r->suspect[sector];
    if (trusted || (inDisc && ReadAgain(r, sector, out))) {
        if (trusted)
            std::memcpy(out, data, kAudioSectorBytes);
        if (sector == r->checkSector)
            CheckStart(r, sector, out);
        return 0;
    }
    if (inDisc && r->delivered[sector])
        std::memcpy(out, data, kAudioSectorBytes);
    else
        std::memset(out, 0, kAudioSectorBytes);
    ++r->counts.skippedSectors;
    return r->lastError != 0 ? r->lastError : DEV_SECTOR_NOT_FOUND;
}

SecureReadCounts _CduSecureReadCounts(const SecureReader* reader) {
    return reader != nullptr ? reader->counts : SecureReadCounts{};
}
