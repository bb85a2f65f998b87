// ID3v1 tag: the 128 bytes every MP3 file ends with, and the genre list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "settings/profile.h"

// The texts are ISO-8859-1, as players read them (FillId3Tag converts the program's UTF-8).
struct Id3v1Tag {
    std::uint32_t ready = 0;
    char title[31] = {};
    char artist[31] = {};
    char album[31] = {};
    char year[5] = {};
    char comment[31] = {};
    std::uint8_t image[128] = {};
    std::uint8_t genre = 255;
};

// The ID3 page's choices: each text from the disc (or track), from a fixed pattern, or none.
struct Id3Settings {
    std::int32_t titleOption = 0, artistOption = 0, albumOption = 0, commentOption = 0;
    std::string titlePattern, artistPattern, albumPattern, commentPattern;
};
// The ID3 keys of an open profile (0: the defaults).
Id3Settings ReadId3Settings(HINI hini);

// The four texts the ID3 page's choices give a track, in UTF-8 and uncut: each the disc or track
// text, the pattern taken literally, or empty. Every tag the grab writes takes its texts here.
struct Id3Texts {
    std::string title, artist, album, comment;
};
Id3Texts ChooseId3Texts(const Id3Settings& settings, const char* song, const char* artist,
                        const char* discTitle);

void ClearId3Tag(Id3v1Tag* tag);
void FillId3Tag(Id3v1Tag* tag, const Id3Settings& settings, const char* song, const char* artist,
                const char* discTitle, int year, int genre);
// The same with the ID3 keys read from the profile now.
void FillId3Tag(Id3v1Tag* tag, const char* song, const char* artist, const char* discTitle,
                int year, int genre);
void FormatId3Tag(Id3v1Tag* tag);
// Writes the image at the file's current position when the tag is ready: 0. -1 when it is not
// ready (nothing is written) or the write failed.
int AppendId3Tag(int fd, const Id3v1Tag* tag);

// The genre list offered to the user: 147 names, position = genre number.
inline constexpr int kGenreCount = 147;
// The name of a genre number, nullptr outside 0 to kGenreCount - 1.
const char* GenreName(int number);
