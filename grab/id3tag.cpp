// The ID3v1 tag: its texts chosen from the ID3 settings, its 128-byte image, and the write at
// the end of an MP3 file.
#include "grab/id3tag.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "services/fileio.h"
#include "services/textencoding.h"
#include "settings/keys.h"
#include "settings/profile.h"

namespace {

// Option buttons of the ID3 page, stored as the chosen button's identifier.
constexpr std::int32_t kTitleUseCddb = 1216;
constexpr std::int32_t kTitleUsePattern = 1217;
constexpr std::int32_t kArtistUseCddb = 1219;
constexpr std::int32_t kArtistUsePattern = 1220;
constexpr std::int32_t kAlbumUseCddb = 1222;
constexpr std::int32_t kAlbumUsePattern = 1223;
constexpr std::int32_t kCommentUsePattern = 1226;

// A pattern is read with the page's 50-byte buffer.
constexpr std::uint32_t kPatternBuffer = 50;

constexpr std::size_t kTitleOffset = 3;
constexpr std::size_t kArtistOffset = 33;
constexpr std::size_t kAlbumOffset = 63;
constexpr std::size_t kYearOffset = 93;
constexpr std::size_t kCommentOffset = 97;
constexpr std::size_t kGenreOffset = 127;

// Copies text into a field of width characters plus its terminator, cut at the width.
template <std::size_t N>
void SetBytes(char (&field)[N], const char* text) {
    const std::size_t length = text != nullptr ? strnlen(text, N - 1) : 0;
    if (length > 0) {
        std::memcpy(field, text, length);
    }
    field[length] = '\0';
}

// Players read the tag's texts as ISO-8859-1: the program's UTF-8 is converted, characters
// outside it become '?', and the field is cut after the conversion, by the bytes that remain.
template <std::size_t N>
void SetText(char (&field)[N], const std::string& text) {
    SetBytes(field, Latin1FromUtf8(text).c_str());
}

// A pattern text as stored; an absent key is an empty pattern.
std::string StoredPattern(HINI hini, SettingId id) {
    return ReadTextSetting(hini, id, kPatternBuffer, DefaultFor::Job);
}

// The text of one field: the disc or track text, the stored pattern taken literally, or empty.
std::string ChooseText(std::int32_t choice, std::int32_t useText, std::int32_t usePattern,
                       const std::string& pattern, const char* text) {
    if (choice == useText) {
        return text != nullptr ? text : "";
    }
    if (choice == usePattern) {
        return pattern;
    }
    return std::string();
}

template <std::size_t N>
void PutField(std::uint8_t* image, std::size_t offset, const char (&field)[N]) {
    const std::size_t width = N - 1;
    const std::size_t length = strnlen(field, width);
    std::memset(image + offset, ' ', width);
    std::memcpy(image + offset, field, length);
}

}  // namespace

void ClearId3Tag(Id3v1Tag* tag) {
    if (tag != nullptr) {
        *tag = Id3v1Tag{};
    }
}

Id3Settings ReadId3Settings(HINI hini) {
    Id3Settings s;
    s.titleOption = ReadIntSetting(hini, SettingId::Id3TitleOption);
    s.artistOption = ReadIntSetting(hini, SettingId::Id3ArtistOption);
    s.albumOption = ReadIntSetting(hini, SettingId::Id3AlbumOption);
    s.commentOption = ReadIntSetting(hini, SettingId::Id3CommentOption);
    s.titlePattern = StoredPattern(hini, SettingId::Id3TitlePattern);
    s.artistPattern = StoredPattern(hini, SettingId::Id3ArtistPattern);
    s.albumPattern = StoredPattern(hini, SettingId::Id3AlbumPattern);
    s.commentPattern = StoredPattern(hini, SettingId::Id3CommentPattern);
    return s;
}

Id3Texts ChooseId3Texts(const Id3Settings& s, const char* song, const char* artist,
                        const char* discTitle) {
    Id3Texts texts;
    texts.title = ChooseText(s.titleOption, kTitleUseCddb, kTitleUsePattern, s.titlePattern, song);
    texts.artist =
        ChooseText(s.artistOption, kArtistUseCddb, kArtistUsePattern, s.artistPattern, artist);
    texts.album =
        ChooseText(s.albumOption, kAlbumUseCddb, kAlbumUsePattern, s.albumPattern, discTitle);
    // The comment has no disc or track source: only a stored pattern fills it.
    if (s.commentOption == kCommentUsePattern) {
        texts.comment = s.commentPattern;
    }
    return texts;
}

void FillId3Tag(Id3v1Tag* tag, const char* song, const char* artist, const char* discTitle,
                int year, int genre) {
    // A profile that cannot be opened (hini 0) reads as one without ID3 keys.
    const HINI hini = OpenSettings(kProfileName);
    const Id3Settings settings = ReadId3Settings(hini);
    if (hini != 0) {
        CloseSettings(hini);
    }
    FillId3Tag(tag, settings, song, artist, discTitle, year, genre);
}

void FillId3Tag(Id3v1Tag* tag, const Id3Settings& s, const char* song, const char* artist,
                const char* discTitle, int year, int genre) {
    if (tag == nullptr) {
        return;
    }
    ClearId3Tag(tag);
    const Id3Texts texts = ChooseId3Texts(s, song, artist, discTitle);
    SetText(tag->title, texts.title);
    SetText(tag->artist, texts.artist);
    SetText(tag->album, texts.album);
    SetText(tag->comment, texts.comment);
    if (year != 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%4d", year);
        SetBytes(tag->year, text);
    }
    // Numbers outside the byte stand for no genre rather than wrapping to another one.
    if (genre >= 0 && genre <= 255) {
        tag->genre = static_cast<std::uint8_t>(genre);
    }
    FormatId3Tag(tag);
}

void FormatId3Tag(Id3v1Tag* tag) {
    if (tag == nullptr) {
        return;
    }
    std::uint8_t* image = tag->image;
    std::memcpy(image, "TAG", 3);
    PutField(image, kTitleOffset, tag->title);
    PutField(image, kArtistOffset, tag->artist);
    PutField(image, kAlbumOffset, tag->album);
    PutField(image, kYearOffset, tag->year);
    PutField(image, kCommentOffset, tag->comment);
    image[kGenreOffset] = tag->genre;
    tag->ready = 1;
}

int AppendId3Tag(int fd, const Id3v1Tag* tag) {
    if (tag == nullptr || tag->ready == 0) {
        return -1;
    }
    // The grab does not report a failure; the file is closed as usual.
    return WriteAll(fd, tag->image, sizeof tag->image) ? 0 : -1;
}
