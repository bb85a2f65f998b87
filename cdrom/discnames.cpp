/*
 * Fills the record of disc names from CD-TEXT and answers questions about it. A track artist is
 * stored where it differs from the album's, so an empty one tells the reader to use the album
 * artist.
 */
#include "cdrom/discnames.h"

const std::string& TrackArtistOf(const DiscNames& names, std::uint32_t index) {
    // Static because a reference is returned: an index past the tracks needs an empty string that
    // outlives the call.
    static const std::string none;
    return index < names.tracks.size() ? names.tracks[index].artist : none;
}

DiscNames DiscNamesOfCdText(const CdText& text) {
    DiscNames names;
    if (!text.present)
        return names;
    names.source = NamesSource::CdText;
    names.title = text.albumTitle;
    names.artist = text.albumArtist;
    names.tracks.resize(text.trackTitles.size());
    for (std::size_t i = 0; i < text.trackTitles.size(); ++i) {
        names.tracks[i].title = text.trackTitles[i];
        if (i < text.trackArtists.size() && text.trackArtists[i] != text.albumArtist)
            names.tracks[i].artist = text.trackArtists[i];
    }
    return names;
}

const char* NamesSourceText(NamesSource source) {
    switch (source) {
        case NamesSource::CdText:
            return "CD-TEXT";
        case NamesSource::CddbCache:
            return "the CDDB cache";
        case NamesSource::Cddb:
            return "CDDB";
        case NamesSource::MusicBrainzCache:
            return "MusicBrainz (kept reply)";
        case NamesSource::MusicBrainz:
            return "MusicBrainz";
        default:
            return "the track list";
    }
}
