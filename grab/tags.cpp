// The tags a track's file takes; they are written by the formats module (grab/formats.h), which
// holds TagLib.
#include "grab/tags.h"

#include <cerrno>

#include "grab/formats.h"
#include "grab/grab.h"
#include "resources/texts.h"
#include "services/status.h"

// Maps an output kind to its tag format, fills a track's texts and has the formats module write
// them into the open file. FillTrackTags runs first, and what it does not set is added by the
// caller before TagTrackFile. TagTrackFile turns a failed write into a status message and a false
// result.
TagFormat TagFormatOfKind(int kind) {
    switch (kind) {
        case kGrabMp3:
            return TagFormat::Id3v2;
        case kGrabFlac:
            return TagFormat::Flac;
        case kGrabOpus:
            return TagFormat::Opus;
        case kGrabVorbis:
            return TagFormat::OggVorbis;
        default:
            return TagFormat::None;
    }
}

// Starts from an empty record, so numbers, gains, release ids and cover set earlier are lost; set
// them after this call.
void FillTrackTags(TrackTags* tags, const Id3Settings& settings, const char* song,
                   const char* trackArtist, const char* artist, const char* discTitle, int year,
                   int genre) {
    *tags = TrackTags{};
    const bool own = trackArtist != nullptr && *trackArtist != '\0';
    const Id3Texts texts = ChooseId3Texts(settings, song, own ? trackArtist : artist, discTitle);
    tags->title = texts.title;
    tags->artist = texts.artist;
    tags->album = texts.album;
    tags->comment = texts.comment;
    // With a track artist of its own, the choice is made a second time with the disc's artist.
    // Track artist "B" on a disc by "A" passes "B" for artist and "A" for albumArtist.
    tags->albumArtist =
        own ? ChooseId3Texts(settings, song, artist, discTitle).artist : texts.artist;
    if (year > 0)
        tags->date = std::to_string(year);
    if (const char* name = GenreName(genre))
        tags->genre = name;
}

int WriteTrackTags(int fd, const std::string& path, TagFormat format, const TrackTags& tags,
                   std::string* why) {
    // Tested before LoadFormats, so a kind without tags succeeds even where the module cannot be
    // loaded.
    if (format == TagFormat::None)
        return 0;
    const FormatsApi* formats = LoadFormats(why);
    if (formats == nullptr)
        return ENOENT;
    return formats->writeTags(fd, path, format, tags, why);
}

bool TagTrackFile(int fd, int kind, const TrackTags* tags, const std::string& path) {
    const TagFormat format = TagFormatOfKind(kind);
    if (tags == nullptr || format == TagFormat::None)
        return true;
    std::string why;
    if (WriteTrackTags(fd, path, format, *tags, &why) == 0)
        return true;
    ReportStatusMessage(kMsgTagsFailed, path.c_str(), why.c_str());
    return false;
}
