#include "musicbrainz/names.h"

#include <cerrno>
#include <cstring>

#include "musicbrainz/cache.h"
#include "musicbrainz/discid.h"
#include "resources/texts.h"
#include "services/pendingfile.h"
#include "services/textstore.h"

namespace {

// The disc's audio tracks by index, in order: where a medium's tracks go when the medium lists
// only the audio (an enhanced CD's data track is no track of the medium).
std::vector<std::uint32_t> AudioTracks(const DiscInfo& disc) {
    std::vector<std::uint32_t> audio;
    for (std::uint32_t t = 0; t < disc.trackCount && t < disc.tracks.size(); ++t) {
        if ((disc.tracks[t].control & kDataTrack) == 0)
            audio.push_back(t);
    }
    return audio;
}

// A kept image: 0 with its bytes, else an errno value (ENOENT when there is none).
int ReadKeptCover(const std::string& directory, const std::string& releaseId, CoverKind kind,
                  std::vector<unsigned char>* image) {
    const std::string path = MbCoverCacheFileName(directory, releaseId, CoverExtension(kind));
    if (path.empty())
        return ENOENT;
    std::string bytes;
    const int rc = MbReadKeptFile(path, kCoverArtMaxBytes, &bytes);
    if (rc != 0)
        return rc;
    if (CoverKindOf(bytes) != kind)
        return EINVAL;
    image->assign(bytes.begin(), bytes.end());
    return 0;
}

// The kept image or the archive's. True with names' cover filled; false with *why (empty when
// images are switched off or only kept ones are read and there is none).
bool FetchCover(const MbSettings& settings, const CoverArtSettings& cover, DiscNames* names,
                std::string* why, std::string* note) {
    if (!cover.use)
        return false;
    for (CoverKind kind : {CoverKind::Jpeg, CoverKind::Png}) {
        std::vector<unsigned char> image;
        if (ReadKeptCover(settings.cacheDirectory, names->releaseId, kind, &image) == 0) {
            names->cover = std::move(image);
            names->coverExtension = CoverExtension(kind);
            names->coverMimeType = CoverMimeType(kind);
            return true;
        }
    }
    if (settings.cacheOnly)
        return false;
    CoverArtResult fetched;
    if (CoverArtFetchFront(cover, names->releaseId, &fetched) != kCoverFound) {
        *why = fetched.message;
        return false;
    }
    names->cover = std::move(fetched.image);
    names->coverExtension = CoverExtension(fetched.kind);
    names->coverMimeType = CoverMimeType(fetched.kind);
    const std::string path = MbCoverCacheFileName(settings.cacheDirectory, names->releaseId,
                                                  names->coverExtension.c_str());
    if (!path.empty())
        *note = MbKeepFile(settings.cacheDirectory, path, names->cover.data(), names->cover.size(),
                           kMsgCoverNotKept);
    return true;
}

}  // namespace

DiscNames DiscNamesOfRelease(const MbRelease& release, const DiscInfo& disc, bool fromCache) {
    DiscNames names;
    names.source = fromCache ? NamesSource::MusicBrainzCache : NamesSource::MusicBrainz;
    names.title = release.title;
    names.artist = release.artist;
    names.date = release.date;
    names.year = release.year;
    names.discNumber = release.discNumber;
    names.discCount = release.discCount;
    names.discId = release.discId;
    names.releaseId = release.releaseId;
    names.albumArtistId = release.artistId;
    names.tracks.resize(disc.trackCount);
    // A medium that lists as many tracks as the disc has names them one to one; otherwise its
    // tracks are the disc's audio tracks.
    std::vector<std::uint32_t> places;
    if (release.tracks.size() == disc.trackCount) {
        for (std::uint32_t t = 0; t < disc.trackCount; ++t)
            places.push_back(t);
    } else {
        places = AudioTracks(disc);
    }
    for (std::size_t i = 0; i < release.tracks.size() && i < places.size(); ++i) {
        const MbTrack& from = release.tracks[i];
        TrackNames& to = names.tracks[places[i]];
        to.title = from.title;
        if (from.artist != release.artist)
            to.artist = from.artist;
        to.artistId = from.artistId;
        to.recordingId = from.recordingId;
        to.trackId = from.trackId;
    }
    return names;
}

int MbNamesOfDisc(const MbSettings& settings, const CoverArtSettings& cover, const DiscInfo& disc,
                  const MbReleaseChooser& choose, MbNamesResult* result) {
    *result = MbNamesResult();
    if (!settings.use) {
        result->code = kMbSwitchedOff;
        result->message = ProgramMessage(kMsgMbSwitchedOff);
        return result->code;
    }
    const std::string discId = MbDiscIdOfDisc(disc);
    if (discId.empty()) {
        result->code = kMbNotFound;
        result->message = ProgramMessage(kMsgMbNoAudio);
        return result->code;
    }
    MbLookupResult found;
    MbLookupDisc(settings, discId, &found);
    result->note = found.note;
    if (found.code != kMbFound) {
        result->code = found.code;
        result->message = found.message;
        return result->code;
    }
    std::size_t chosen = 0;
    if (found.releases.size() > 1) {
        std::vector<std::string> summaries;
        for (const MbRelease& r : found.releases)
            summaries.push_back(MbReleaseSummary(r));
        if (!choose) {
            result->code = kMbUnchosen;
            result->message = FormatProgramMessage(kMsgMbSearchChooses,
                                                   static_cast<unsigned>(found.releases.size()));
            return result->code;
        }
        const int answer = choose(summaries);
        if (answer < 0 || static_cast<std::size_t>(answer) >= summaries.size()) {
            result->code = kMbDeclined;
            result->message = ProgramMessage(kMsgMbNoneChosen);
            return result->code;
        }
        chosen = static_cast<std::size_t>(answer);
    }
    result->names = DiscNamesOfRelease(found.releases[chosen], disc, found.fromCache);
    std::string coverNote;
    FetchCover(settings, cover, &result->names, &result->coverMessage, &coverNote);
    // A directory that could not be made for the reply is said once.
    if (!coverNote.empty() && coverNote != result->note)
        result->note += (result->note.empty() ? "" : "; ") + coverNote;
    result->code = kMbFound;
    return result->code;
}
