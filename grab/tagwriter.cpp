// Tags through TagLib, over the grab's open file (in the formats module).
#include "grab/tagwriter.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "grab/grab.h"
#include "grab/tagstream.h"
#include "resources/texts.h"
#include "services/textstore.h"

namespace {

// The encoding has to be named: TagLib takes a std::string as Latin-1 by default, which would
// garble text outside ASCII.
TagLib::String Utf8(const std::string& text) {
    return TagLib::String(text, TagLib::String::UTF8);
}

// Zero stands for an unknown number. The empty text it gives makes SetField and SetFrame remove
// the field instead of writing "0".
std::string Number(std::uint32_t n) {
    return n != 0 ? std::to_string(n) : std::string();
}

// The ReplayGain texts of a value, empty when it is not known.
std::string Gain(const ReplayGainValue& v) {
    return v.known ? GainText(v.gain) : std::string();
}
std::string Peak(const ReplayGainValue& v) {
    return v.known ? PeakText(v.peak) : std::string();
}
std::string R128(const ReplayGainValue& v) {
    return v.known ? std::to_string(R128Gain(v.gain)) : std::string();
}

// Each field the grab owns, under its Vorbis comment name and its ID3v2 user text name (empty
// where ID3v2 has a frame of its own for it).
struct OwnedText {
    const char* vorbis;
    const char* userText;
    std::string value;
};

std::vector<OwnedText> ReleaseTexts(const TrackTags& t) {
    return {
        {"MUSICBRAINZ_ALBUMID", "MusicBrainz Album Id", t.musicBrainzAlbumId},
        {"MUSICBRAINZ_RELEASETRACKID", "MusicBrainz Release Track Id", t.musicBrainzReleaseTrackId},
        {"MUSICBRAINZ_ARTISTID", "MusicBrainz Artist Id", t.musicBrainzArtistId},
        {"MUSICBRAINZ_DISCID", "MusicBrainz Disc Id", t.musicBrainzDiscId},
    };
}

// A gain and its peak come from one ReplayGainValue, so both are written or both are removed.
std::vector<OwnedText> ReplayGainTexts(const TrackTags& t) {
    return {
        {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_GAIN", Gain(t.trackGain)},
        {"REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_TRACK_PEAK", Peak(t.trackGain)},
        {"REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_GAIN", Gain(t.albumGain)},
        {"REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_ALBUM_PEAK", Peak(t.albumGain)},
    };
}

// A null cover and an empty one both give an empty vector, which the callers test before they
// build a picture.
TagLib::ByteVector CoverBytes(const TrackTags& t) {
    if (t.cover == nullptr || t.cover->empty())
        return TagLib::ByteVector();
    return TagLib::ByteVector(reinterpret_cast<const char*>(t.cover->data()),
                              static_cast<unsigned int>(t.cover->size()));
}

// The front cover as a FLAC picture block, which the Ogg formats carry in their comment too.
TagLib::FLAC::Picture* FrontCover(const TrackTags& t) {
    // The picture is handed over as a raw pointer: addPicture, on the FLAC file or on the comment,
    // takes ownership, so the caller must pass it on and not delete it.
    auto* picture = new TagLib::FLAC::Picture;
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType(t.coverMimeType);
    picture->setData(CoverBytes(t));
    return picture;
}

// Earlier values go first, even when nothing replaces them. Tagging a file again therefore leaves
// one value for each key, and an empty value erases the field.
void SetField(TagLib::Ogg::XiphComment* comment, const char* key, const std::string& value) {
    comment->removeFields(key);
    if (!value.empty())
        comment->addField(key, Utf8(value), true);
}

void FillVorbisComment(TagLib::Ogg::XiphComment* c, const TrackTags& t, bool opus) {
    SetField(c, "TITLE", t.title);
    SetField(c, "ARTIST", t.artist);
    SetField(c, "ALBUM", t.album);
    SetField(c, "ALBUMARTIST", t.albumArtist);
    SetField(c, "TRACKNUMBER", Number(t.trackNumber));
    SetField(c, "TRACKTOTAL", Number(t.trackTotal));
    SetField(c, "DISCNUMBER", Number(t.discNumber));
    SetField(c, "DATE", t.date);
    SetField(c, "GENRE", t.genre);
    SetField(c, "COMMENT", t.comment);
    for (const OwnedText& text : ReleaseTexts(t))
        SetField(c, text.vorbis, text.value);
    // Opus players apply their own gain tags (RFC 7845), relative to -23 LUFS; the ReplayGain
    // ones would be applied on top by some, so an Opus file carries only its own.
    for (const OwnedText& text : ReplayGainTexts(t))
        SetField(c, text.vorbis, opus ? std::string() : text.value);
    // Both gain families are set for either kind of file, one of them with empty texts, so that
    // tags of the wrong family already in the file are removed.
    SetField(c, "R128_TRACK_GAIN", opus ? R128(t.trackGain) : std::string());
    SetField(c, "R128_ALBUM_GAIN", opus ? R128(t.albumGain) : std::string());
}

// Ogg Vorbis and Opus keep the picture in their comment (METADATA_BLOCK_PICTURE).
void SetCommentCover(TagLib::Ogg::XiphComment* c, const TrackTags& t) {
    // Old pictures go even when the track has no cover, so the file can't keep an earlier one.
    c->removeAllPictures();
    if (!CoverBytes(t).isEmpty())
        c->addPicture(FrontCover(t));
}

// Removes every frame of this id, then adds at most one. The tag owns the new frame once addFrame
// has it.
void SetFrame(TagLib::ID3v2::Tag* tag, const char* id, const std::string& value) {
    tag->removeFrames(id);
    if (value.empty())
        return;
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(Utf8(value));
    tag->addFrame(frame);
}

void SetUserText(TagLib::ID3v2::Tag* tag, const char* description, const std::string& value) {
    // Any earlier frame of this description goes, whatever its case.
    const TagLib::String wanted = TagLib::String(description).upper();
    // The list is copied because removeFrame changes the tag's own list, which would upset a loop
    // running over it. Removing also deletes the frame, so the pointer must not be used
    // afterwards.
    const TagLib::ID3v2::FrameList frames = tag->frameList("TXXX");
    for (TagLib::ID3v2::Frame* frame : frames) {
        // A TXXX frame that the library holds as some other class gives null here and is left
        // alone.
        auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        if (text != nullptr && text->description().upper() == wanted)
            tag->removeFrame(frame);
    }
    if (!value.empty())
        tag->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(
            description, TagLib::StringList(Utf8(value)), TagLib::String::UTF8));
}

void FillId3v2(TagLib::ID3v2::Tag* tag, const TrackTags& t) {
    SetFrame(tag, "TIT2", t.title);
    SetFrame(tag, "TPE1", t.artist);
    SetFrame(tag, "TALB", t.album);
    SetFrame(tag, "TPE2", t.albumArtist);
    std::string track = Number(t.trackNumber);
    // ID3v2 puts number and total in one frame: 3 of 12 gives "3/12", and 3 with no known total
    // gives "3". A total without a number is dropped and TRCK is removed, while the Vorbis comment
    // keeps its two fields apart.
    if (!track.empty() && t.trackTotal != 0)
        track += "/" + std::to_string(t.trackTotal);
    SetFrame(tag, "TRCK", track);
    SetFrame(tag, "TPOS", Number(t.discNumber));
    SetFrame(tag, "TDRC", t.date);
    SetFrame(tag, "TCON", t.genre);
    // All comment frames go, whatever their language or description, so that only the grab's
    // comment can remain.
    tag->removeFrames("COMM");
    if (!t.comment.empty()) {
        auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        comment->setLanguage("XXX");  // no language named
        comment->setText(Utf8(t.comment));
        tag->addFrame(comment);
    }
    for (const OwnedText& text : ReleaseTexts(t))
        SetUserText(tag, text.userText, text.value);
    for (const OwnedText& text : ReplayGainTexts(t))
        SetUserText(tag, text.userText, text.value);
    // Pictures of every type are removed here, not just front covers.
    tag->removeFrames("APIC");
    if (!CoverBytes(t).isEmpty()) {
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setTextEncoding(TagLib::String::UTF8);
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setMimeType(t.coverMimeType);
        picture->setPicture(CoverBytes(t));
        tag->addFrame(picture);
    }
}

// The name put into the failure messages. WriteTagsInFile returns before it gets here with None,
// so the last return only covers values without a name.
const char* FormatName(TagFormat format) {
    switch (format) {
        case TagFormat::Id3v2:
            return "MP3";
        case TagFormat::Flac:
            return "FLAC";
        case TagFormat::OggVorbis:
            return "Ogg Vorbis";
        case TagFormat::Opus:
            return "Opus";
        case TagFormat::None:
            break;
    }
    return "tagged";
}

// NotOfFormat means the library could not open the file as the wanted format, and nothing was
// changed. Refused means the tag was filled in but save() returned false.
enum class Saved { Yes, NotOfFormat, Refused };

// Opens the file in its format, fills its tag and saves it.
Saved SaveTags(DescriptorStream& stream, TagFormat format, const TrackTags& tags) {
    auto result = [](bool valid, bool saved) {
        return !valid ? Saved::NotOfFormat : saved ? Saved::Yes : Saved::Refused;
    };
    switch (format) {
        case TagFormat::Id3v2: {
            // The last argument skips reading the audio properties, which tagging does not need.
            // TagLib does not take over a stream passed by pointer, so the caller's stream must
            // outlive this object.
            TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
            if (!file.isValid())
                return Saved::NotOfFormat;
            // Passing true creates the tag when the file has none, as with a newly encoded track,
            // so there is a tag to fill.
            FillId3v2(file.ID3v2Tag(true), tags);
            // The ID3v2 tag alone: the library's defaults would strip the ID3v1 tag, or write
            // it again from the ID3v2 texts.
            return result(true, file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                                          TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate));
        }
        case TagFormat::Flac: {
            TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
            if (!file.isValid())
                return Saved::NotOfFormat;
            FillVorbisComment(file.xiphComment(true), tags, false);
            // FLAC holds pictures in metadata blocks of their own, so they are set on the file and
            // not through SetCommentCover.
            file.removePictures();
            if (!CoverBytes(tags).isEmpty())
                file.addPicture(FrontCover(tags));
            return result(true, file.save());
        }
        case TagFormat::OggVorbis: {
            TagLib::Ogg::Vorbis::File file(&stream, false);
            // The Ogg classes have no call that creates a missing comment, so a null tag is
            // treated like a file of another format.
            if (!file.isValid() || file.tag() == nullptr)
                return Saved::NotOfFormat;
            FillVorbisComment(file.tag(), tags, false);
            SetCommentCover(file.tag(), tags);
            return result(true, file.save());
        }
        case TagFormat::Opus: {
            TagLib::Ogg::Opus::File file(&stream, false);
            if (!file.isValid() || file.tag() == nullptr)
                return Saved::NotOfFormat;
            // The true selects the R128 gains and clears the ReplayGain ones.
            FillVorbisComment(file.tag(), tags, true);
            SetCommentCover(file.tag(), tags);
            return result(true, file.save());
        }
        case TagFormat::None:
            break;
    }
    return Saved::Yes;
}

}  // namespace

// Returns 0 or an errno value, and sets why only on failure, so why must point to a string. The
// path merely names the stream; all reading and writing goes through fd, which stays open
// afterwards.
int WriteTagsInFile(int fd, const std::string& path, TagFormat format, const TrackTags& tags,
                    std::string* why) {
    if (format == TagFormat::None)
        return 0;
    DescriptorStream stream(fd, path);
    const Saved saved = SaveTags(stream, format, tags);
    // The stream's error is looked at before the library's result. A failed read can make a good
    // file look like the wrong format, and a failed write can go unseen by save(); in both cases
    // the errno kept by the stream names the real cause.
    if (stream.Error() != 0) {
        *why = std::strerror(stream.Error());
        return stream.Error();
    }
    if (saved == Saved::NotOfFormat) {
        *why = FormatProgramMessage(kMsgTagsNotOfFormat, FormatName(format));
        return EINVAL;
    }
    // Here no call on the stream failed, so there is no errno to pass on and EIO stands in for the
    // library's refusal.
    if (saved == Saved::Refused) {
        *why = FormatProgramMessage(kMsgTagsNotSaved, FormatName(format));
        return EIO;
    }
    return 0;
}
