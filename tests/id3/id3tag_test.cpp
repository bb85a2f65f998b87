// The ID3v1 tag: its image, the texts chosen from the ID3 settings of QUILLET.INI in the current
// directory, the write at the end of a file (read back by id3v2), and the genre list.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "grab/id3tag.h"
#include "settings/keys.h"
#include "settings/profile.h"
#include "tests/support/scratch.h"

// Checks an ID3v1 tag on its way from texts and settings to bytes at the end of a file. A tag is
// filled either by hand and formatted, or by FillId3Tag, and then slices of its 128-byte image are
// compared with space-padded text; two tests also append it to a file and let the id3v2 program
// list it. Settings reach FillId3Tag through the profile in the current directory rather than
// through an argument, so a test writes and closes the profile before it fills the tag. The genre
// list is checked on its own, without that directory.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Each test runs in a directory of its own, which holds its QUILLET.INI.
class Id3Tag : public ::testing::Test {
  protected:
    testfiles::ScratchDir scratch;
    // A fatal failure here makes GoogleTest skip the test body, so no test writes its files into
    // the directory the run was started from.
    void SetUp() override { ASSERT_TRUE(scratch.Enter("quillet-id3")); }
    void TearDown() override { scratch.Remove(); }
};

// Copies by length instead of stopping at a zero byte, so a field padded with zeros would differ
// from one padded with spaces. The offset and size must stay inside the image; nothing checks
// them.
std::string Field(const Id3v1Tag& tag, std::size_t offset, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(tag.image) + offset, size);
}

// The text must not be longer than width: the unsigned subtraction would wrap to a huge count.
// Callers therefore pass text already cut to the field. Padded("Intro", 30) is 5 letters and 25
// spaces.
std::string Padded(const std::string& text, std::size_t width) {
    return text + std::string(width - text.size(), ' ');
}

TEST_F(Id3Tag, ImageLayout) {
    Id3v1Tag tag;
    ClearId3Tag(&tag);
    std::strcpy(tag.title, "Intro");
    std::strcpy(tag.artist, "Artist");
    std::strcpy(tag.album, "Album");
    std::strcpy(tag.year, "1999");
    std::strcpy(tag.comment, "");
    tag.genre = 17;
    FormatId3Tag(&tag);
    EXPECT_EQ(tag.ready, 1u);
    // The fields adjoin without a gap: 3 + 30 = 33, then 63, 93, 97 and 127, and the genre byte
    // ends the image at 128. Genre 17 is expected there as the byte 0x11.
    struct {
        std::size_t offset, size;
        std::string bytes;
    } const layout[] = {
        {0, 3, "TAG"},
        {3, 30, Padded("Intro", 30)},
        {33, 30, Padded("Artist", 30)},
        {63, 30, Padded("Album", 30)},
        {93, 4, "1999"},
        {97, 30, std::string(30, ' ')},  // an empty text is spaces, never zero bytes
        {127, 1, std::string(1, '\x11')},
    };
    for (const auto& f : layout) {
        EXPECT_EQ(Field(tag, f.offset, f.size), f.bytes) << "offset " << f.offset;
    }
}

TEST_F(Id3Tag, ClearedTagIsNotWritten) {
    Id3v1Tag tag;
    // Filled first, so that the checks below show the clearing at work and not just the state of a
    // fresh tag.
    FillId3Tag(&tag, "a", "b", "c", 1, 2);
    ClearId3Tag(&tag);
    EXPECT_EQ(tag.ready, 0u);
    EXPECT_EQ(tag.genre, 255);
    EXPECT_STREQ(tag.title, "");
    const int fd = ::open("out.mp3", O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The descriptor is open for writing, so the -1 comes from the tag not being ready; the file
    // must stay at the zero length O_TRUNC gave it.
    EXPECT_EQ(AppendId3Tag(fd, &tag), -1);
    ::close(fd);
    EXPECT_EQ(fs::file_size("out.mp3"), 0u);
}

struct TextCase {
    const char* name;
    const char* song;
    int year;
    // The number passed in; genreByte is kept apart because numbers that do not fit a genre byte
    // turn into 255.
    int genre;
    const char* title;  // expected field contents before padding
    const char* yearText;
    std::uint8_t genreByte;
};

TEST_F(Id3Tag, WithoutProfileUsesDiscAndTrackTexts) {
    // No profile is written in this test, so the texts passed in are used. Genre 300 must give
    // 255, not its low byte 44. Year 812 is filled on the left to four characters, and year 0
    // gives four spaces. The 40-digit song keeps its first 30 characters.
    const TextCase cases[] = {
        {"plain", "Intro", 1999, 17, "Intro", "1999", 17},
        {"genre 0 stays 0", "Intro", 1999, 0, "Intro", "1999", 0},
        {"no genre", "Intro", 1999, -1, "Intro", "1999", 255},
        {"genre outside the byte", "Intro", 1999, 300, "Intro", "1999", 255},
        {"no year", "Intro", 0, 1, "Intro", "    ", 1},
        {"short year right-aligned", "Intro", 812, 1, "Intro", " 812", 1},
        {"long song cut", "0123456789012345678901234567890123456789", 2001, 1,
         "012345678901234567890123456789", "2001", 1},
        {"percent kept", "50% %a", 2001, 1, "50% %a", "2001", 1},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        Id3v1Tag tag;
        FillId3Tag(&tag, c.song, "X", "Y", c.year, c.genre);
        EXPECT_EQ(tag.ready, 1u);
        EXPECT_EQ(Field(tag, 3, 30), Padded(c.title, 30));
        EXPECT_EQ(Field(tag, 33, 30), Padded("X", 30));
        EXPECT_EQ(Field(tag, 63, 30), Padded("Y", 30));
        EXPECT_EQ(Field(tag, 93, 4), c.yearText);
        EXPECT_EQ(Field(tag, 97, 30), std::string(30, ' '));
        EXPECT_EQ(tag.image[127], c.genreByte);
    }
}

// A profile value: an option (integer) or a pattern (text).
struct Setting {
    SettingId id;
    // A row sets either number or text. The writing loop tests number first and otherwise
    // dereferences text, so a row with neither would be undefined behaviour. An engaged but empty
    // text stores an empty pattern, which is a different case from having no row for it.
    std::optional<std::int32_t> number;
    std::optional<std::string> text;
};

struct OptionCase {
    const char* name;
    // Written to a new profile before the tag is filled; an empty list leaves the profile without
    // any of these settings.
    std::vector<Setting> settings;
    const char* title;
    const char* artist;
    const char* album;
    const char* comment;
};

// In the title rows 1216 keeps the song passed in, 1217 takes the stored pattern and 1218 leaves
// the field empty; artist and album have pattern and empty values of their own. The comment has no
// text passed in to fall back on, so it stays empty unless its option is 1226 and a pattern is
// stored.
TEST_F(Id3Tag, OptionsChooseEachText) {
    using S = SettingId;
    // 45 characters, more than the 30 of the album field, so the expected album is the first 30.
    const std::string longPattern(45, 'p');
    const OptionCase cases[] = {
        {"defaults", {}, "Song", "Artist", "Disc", ""},
        {"title pattern taken literally",
         {{S::Id3TitleOption, 1217, {}}, {S::Id3TitlePattern, {}, "Live %a %t"}},
         "Live %a %t",
         "Artist",
         "Disc",
         ""},
        {"title pattern empty",
         {{S::Id3TitleOption, 1217, {}}, {S::Id3TitlePattern, {}, ""}},
         "",
         "Artist",
         "Disc",
         ""},
        {"title pattern absent", {{S::Id3TitleOption, 1217, {}}}, "", "Artist", "Disc", ""},
        {"title left empty", {{S::Id3TitleOption, 1218, {}}}, "", "Artist", "Disc", ""},
        {"title cddb with a pattern stored",
         {{S::Id3TitleOption, 1216, {}}, {S::Id3TitlePattern, {}, "unused"}},
         "Song",
         "Artist",
         "Disc",
         ""},
        {"artist pattern",
         {{S::Id3ArtistOption, 1220, {}}, {S::Id3ArtistPattern, {}, "Band"}},
         "Song",
         "Band",
         "Disc",
         ""},
        {"artist left empty", {{S::Id3ArtistOption, 1221, {}}}, "Song", "", "Disc", ""},
        {"album pattern",
         {{S::Id3AlbumOption, 1223, {}}, {S::Id3AlbumPattern, {}, "Best of"}},
         "Song",
         "Artist",
         "Best of",
         ""},
        {"album left empty", {{S::Id3AlbumOption, 1224, {}}}, "Song", "Artist", "", ""},
        {"long pattern cut",
         {{S::Id3AlbumOption, 1223, {}}, {S::Id3AlbumPattern, {}, longPattern}},
         "Song",
         "Artist",
         "pppppppppppppppppppppppppppppp",
         ""},
        {"comment pattern",
         {{S::Id3CommentOption, 1226, {}}, {S::Id3CommentPattern, {}, "encoded using Quillet!"}},
         "Song",
         "Artist",
         "Disc",
         "encoded using Quillet!"},
        {"comment pattern absent", {{S::Id3CommentOption, 1226, {}}}, "Song", "Artist", "Disc", ""},
        {"comment option absent",
         {{S::Id3CommentPattern, {}, "text"}},
         "Song",
         "Artist",
         "Disc",
         ""},
        {"comment 1225",
         {{S::Id3CommentOption, 1225, {}}, {S::Id3CommentPattern, {}, "text"}},
         "Song",
         "Artist",
         "Disc",
         ""},
        {"comment 1227",
         {{S::Id3CommentOption, 1227, {}}, {S::Id3CommentPattern, {}, "text"}},
         "Song",
         "Artist",
         "Disc",
         ""},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one directory, so settings left by the previous case would leak into
        // this one. Removing a file that does not exist is no error, which covers the first pass.
        fs::remove(kProfileName);
        HINI hini = OpenSettings(kProfileName);
        ASSERT_NE(hini, 0u);
        for (const Setting& s : c.settings) {
            if (s.number) {
                ASSERT_TRUE(WriteIntSetting(hini, s.id, *s.number));
            } else {
                ASSERT_TRUE(WriteTextSetting(hini, s.id, *s.text));
            }
        }
        CloseSettings(hini);
        Id3v1Tag tag;
        FillId3Tag(&tag, "Song", "Artist", "Disc", 2000, 5);
        EXPECT_STREQ(tag.title, c.title);
        EXPECT_STREQ(tag.artist, c.artist);
        EXPECT_STREQ(tag.album, c.album);
        EXPECT_STREQ(tag.comment, c.comment);
        // The texts in the tag and the image are checked separately: FillId3Tag must have
        // formatted the image too, with no call to FormatId3Tag here.
        EXPECT_EQ(Field(tag, 3, 30), Padded(c.title, 30));
        EXPECT_EQ(Field(tag, 97, 30), Padded(c.comment, 30));
    }
}

// Runs a program and returns what it printed.
std::string Output(std::vector<std::string> args) {
    // The pointers refer to the strings in args, which is taken by value so that they are writable
    // and outlive the spawn. args must not change once they are collected.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    // The spawned program finds the end of its arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to a file that is read after the program has ended, so there is no pipe
    // to drain while it runs.
    posix_spawn_file_actions_addopen(&actions, 1, "reader.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // Stays -1 when the spawn fails. WIFEXITED is false for that value, so a program that could
    // not be started is reported by the same check as one that failed.
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        ::waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args[0];
    std::ifstream f("reader.out");
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A value of id3v2's listing: the text after "label: " up to the next label or the line's end.
std::string Listed(const std::string& listing, const std::string& label, const std::string& next) {
    // The label includes the padding id3v2 puts before the colon, as in "Title  : ".
    const std::size_t at = listing.find(label + ": ");
    if (at == std::string::npos) {
        // The marker makes the caller's comparison fail with the name of the missing label in the
        // message.
        return "<missing " + label + ">";
    }
    const std::size_t from = at + label.size() + 2;
    std::size_t to = listing.find('\n', from);
    if (!next.empty()) {
        // Two values can share a line. When next is not found, find gives npos, the largest value,
        // and the line's end wins.
        to = std::min(to, listing.find(next, from));
    }
    std::string value = listing.substr(from, to - from);
    // Drops the field's padding. For a value of spaces alone the search gives npos, npos + 1 wraps
    // to 0, and the whole value is erased.
    value.erase(value.find_last_not_of(' ') + 1);
    return value;
}

TEST_F(Id3Tag, AppendedTagIsReadByATagReader) {
    const std::vector<char> audio(1500, '\x55');
    {
        // The inner scope closes the stream, so the audio bytes are in the file before it is
        // opened again for the tag.
        std::ofstream f("track.mp3", std::ios::binary);
        f.write(audio.data(), static_cast<std::streamsize>(audio.size()));
    }
    HINI hini = OpenSettings(kProfileName);
    ASSERT_NE(hini, 0u);
    ASSERT_TRUE(WriteIntSetting(hini, SettingId::Id3CommentOption, 1226));
    ASSERT_TRUE(WriteTextSetting(hini, SettingId::Id3CommentPattern, "encoded using Quillet!"));
    CloseSettings(hini);

    Id3v1Tag tag;
    FillId3Tag(&tag, "A Rather Long Song Name That Goes On", "The Artist", "The Disc", 1999, 17);
    // O_APPEND sends writes to the end of the file; a descriptor opened without it starts at
    // offset 0, over the audio.
    const int fd = ::open("track.mp3", O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(AppendId3Tag(fd, &tag), 0);
    ::close(fd);
    // The 1500 bytes of audio and the 128 of the tag make 1628.
    ASSERT_EQ(fs::file_size("track.mp3"), audio.size() + 128);

    const std::string listing = Output({"id3v2", "-l", "track.mp3"});
    // The song has 36 characters, and the 30 that fit end in the middle of "Goes".
    EXPECT_EQ(Listed(listing, "Title  ", "Artist:"), "A Rather Long Song Name That G");
    EXPECT_EQ(Listed(listing, "Artist", ""), "The Artist");
    EXPECT_EQ(Listed(listing, "Album  ", "Year:"), "The Disc");
    EXPECT_EQ(Listed(listing, "Year", ","), "1999");
    EXPECT_EQ(Listed(listing, "Genre", ""), "Rock (17)");
    EXPECT_EQ(Listed(listing, "Comment", ""), "encoded using Quillet!");
}

// The program's texts are UTF-8; the tag holds ISO-8859-1, as players read it, with '?' for
// what it cannot hold, and the 30 bytes count after the conversion.
TEST_F(Id3Tag, TextsAreWrittenInLatin1) {
    // 31 letters of two bytes each, 62 bytes in UTF-8 and 31 in ISO-8859-1, so one letter is cut.
    // Cutting to 30 bytes before the conversion would leave 15 letters and fail the album check
    // below.
    const std::string e30 = [] {
        std::string s;
        for (int i = 0; i < 31; ++i)
            s += "\xc3\xa9";
        return s;
    }();
    Id3v1Tag tag;
    // "Café €5" ('5' as \x35: a hex escape would take it as a digit of its own).
    FillId3Tag(&tag, "Caf\xc3\xa9 \xe2\x82\xac\x35", "Bj\xc3\xb6rk", e30.c_str(), 0, -1);
    const std::string image(reinterpret_cast<const char*>(tag.image), sizeof tag.image);
    // The three bytes of the euro sign become a single '?', so the text takes 7 bytes and 23
    // spaces follow.
    EXPECT_EQ(image.substr(3, 30), "Caf\xe9 ?5" + std::string(23, ' '));
    EXPECT_EQ(image.substr(33, 30), "Bj\xf6rk" + std::string(25, ' '));
    EXPECT_EQ(image.substr(63, 30), std::string(30, '\xe9'));

    const std::vector<char> audio(1500, '\x55');
    {
        std::ofstream f("accents.mp3", std::ios::binary);
        f.write(audio.data(), static_cast<std::streamsize>(audio.size()));
    }
    const int fd = ::open("accents.mp3", O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(AppendId3Tag(fd, &tag), 0);
    ::close(fd);
    // The tag reader lists the bytes it found: ISO-8859-1, not UTF-8.
    const std::string listing = Output({"id3v2", "-l", "accents.mp3"});
    EXPECT_EQ(Listed(listing, "Artist", ""), "Bj\xf6rk") << listing;
    EXPECT_EQ(Listed(listing, "Title  ", "Artist:"), "Caf\xe9 ?5") << listing;
}

TEST(Genres, ListOfferedToTheUser) {
    // The numbers run from 0 to 146, so 147 below is the first one past the end.
    EXPECT_EQ(kGenreCount, 147);
    const struct {
        int number;
        const char* name;
    } names[] = {
        {0, "Blues"},
        {17, "Rock"},
        {80, "Folk"},
        {81, "Folk/Rock"},
        {84, "Fast-Fusion"},
        {127, "Drum & Bass"},
        {128, "Club House"},
        {136, "Christian Gangsta"},
        {140, "Contemporary C"},
        {145, "Anime"},
        {146, "JPop"},
    };
    for (const auto& n : names) {
        ASSERT_NE(GenreName(n.number), nullptr) << n.number;
        EXPECT_STREQ(GenreName(n.number), n.name) << n.number;
    }
    EXPECT_EQ(GenreName(147), nullptr);
    EXPECT_EQ(GenreName(-1), nullptr);
    // 255, the byte a tag without a genre carries, has no name either.
    EXPECT_EQ(GenreName(255), nullptr);
}

}  // namespace
