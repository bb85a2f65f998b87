/*
 * Checks how output names are built from settings and disc texts: patterns are expanded,
 * unsuitable characters replaced, and results cut to the path limit without splitting a UTF-8
 * character. PrepareOutputDirectory combines base directory and expanded pattern into a path and
 * reports whether it is usable, while MakeOutputDirectory creates it afterwards. The directory
 * tests feed both through the settings, and therefore run in a temporary directory.
 */
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "settings/patterns.h"
#include "tests/grab/temp_dir.h"

namespace {

// Takes the artist before the title, while ExpandPattern wants song, title, artist. Mind the order
// when adding calls.
std::string Expand(const char* pattern, bool fileMode, const char* artist = "Unknown",
                   const char* title = "Unknown", int number = 1, const char* song = "Intro") {
    char out[kPathBuffer];
    // Prefilled so that a missing terminator shows up as stray characters instead of passing on
    // zeroed memory.
    std::memset(out, 'x', sizeof out);
    ExpandPattern(pattern, number, song, title, artist, fileMode, out);
    return out;
}

struct ExpandCase {
    const char* pattern;
    bool fileMode;
    const char* artist;
    const char* title;
    int number;
    const char* song;
    const char* expected;
};

TEST(ExpandPattern, Cases) {
    // Letters work in either case. %n and %s are expanded only in file mode, with %n padded to two
    // digits. A percent sign without a known letter stays, and scanning goes on at the next
    // character, so %%a gives % and then the artist. Slashes, backslashes and ? : * " become
    // underscores, while < > | are kept. A result that is just . or .. is replaced as a whole, but
    // "..." and ".. - .." are ordinary names.
    const ExpandCase cases[] = {
        {"%a - %n - %s", true, "Unknown", "Unknown", 3, "Intro", "Unknown - 03 - Intro"},
        {"%A-%T", true, "X", "Y", 1, "", "X-Y"},
        {"%A-%T", false, "X", "Y", 1, "", "X-Y"},
        {"%a %n %s", false, "X", "Y", 1, "S", "X %n %s"},
        {"%s", true, "X", "Y", 1, "What? Now: A/B", "What_ Now_ A_B"},
        {"100%", true, "X", "Y", 1, "", "100%"},
        {"100%", false, "X", "Y", 1, "", "100%"},
        {"", true, "X", "Y", 1, "S", ""},
        {"%n", true, "X", "Y", 12, "", "12"},
        {"%n", true, "X", "Y", 100, "", "100"},
        {"%%a", true, "X", "Y", 1, "", "%X"},
        {"%x", true, "X", "Y", 1, "", "%x"},
        {"%a%t", true, "X", "Y", 1, "", "XY"},
        {"%a\\%t", false, "X", "Y", 1, "", "X_Y"},
        {"a*b\"c<d>e|f.g", true, "X", "Y", 1, "", "a_b_c<d>e|f.g"},
        // Texts from a CDDB server never lead outside the output directory.
        {"%a", false, "..", "Y", 1, "", "__"},
        {"%a", false, ".", "Y", 1, "", "_"},
        {"%t", false, "X", "/etc", 1, "", "_etc"},
        {"%t", false, "X", "a/../../b", 1, "", "a_.._.._b"},
        {"%s", true, "X", "Y", 1, "..", "__"},
        {"%a", false, "...", "Y", 1, "", "..."},
        {"%a - %t", false, "..", "..", 1, "", ".. - .."},
    };
    for (const ExpandCase& c : cases) {
        char out[kPathBuffer];
        ExpandPattern(c.pattern, c.number, c.song, c.title, c.artist, c.fileMode, out);
        EXPECT_STREQ(out, c.expected) << "pattern " << c.pattern << " artist " << c.artist;
    }
}

TEST(ExpandPattern, ResultIsCutAt259Characters) {
    std::string artist(300, 'a');
    // The artist alone overfills the buffer, so the literal and the title after it are dropped.
    std::string out = Expand("%a - %t", true, artist.c_str());
    EXPECT_EQ(out, std::string(kMaxPathChars, 'a'));
    std::string pattern(400, 'p');
    // Literal pattern text is held to the same limit as inserted values.
    EXPECT_EQ(Expand(pattern.c_str(), false).size(), kMaxPathChars);
}

// Cut at a character: what is left is the longest whole-character start of the text.
TEST(ExpandPattern, CutKeepsWholeUtf8Characters) {
    // The limit is 259 bytes. After 258 letters a 2-byte é would end at 260, so it goes entirely;
    // after 257 it ends at 259 and stays. A byte of 0xE9 followed by plain letters is no UTF-8
    // sequence, so the cut falls at 259. With 200 two-byte characters the odd limit leaves 258.
    const struct {
        std::string artist;
        std::size_t kept;  // bytes
    } cases[] = {
        {std::string(258, 'a') + "\xC3\xA9", 258},          // 2-byte é straddles the limit
        {std::string(257, 'a') + "\xE2\x82\xAC", 257},      // 3-byte €
        {std::string(256, 'a') + "\xF0\x9F\x8E\xB5", 256},  // 4-byte musical note
        {std::string(257, 'a') + "\xC3\xA9z", 259},         // ends exactly at the limit
        {std::string(258, 'a') + "\xE9zz", 259},  // Latin-1, no UTF-8: cut where it stands
        {[] {
             std::string s;
             for (int i = 0; i < 200; ++i)
                 s += "\xC3\xA9";  // 400 bytes of é
             return s;
         }(),
         258},
    };
    for (const auto& c : cases) {
        std::string out = Expand("%a", false, c.artist.c_str());
        EXPECT_EQ(out, c.artist.substr(0, c.kept)) << c.artist.size();
    }
    // The path join cuts the same way.
    char path[kPathBuffer];
    std::string name;
    for (int i = 0; i < 200; ++i)
        name += "\xC3\xA9";
    // False reports the cut, yet the shortened path is still written: "/d/" takes 3 bytes, which
    // leaves 256, or 128 whole characters.
    EXPECT_FALSE(JoinOutputPath("/d", name.c_str(), path));
    EXPECT_EQ(std::string(path), "/d/" + name.substr(0, 256));
}

TEST(StripTrailingBackslash, RemovesOneFinalSlash) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"/a/b/", "/a/b"}, {"/a/b//", "/a/b/"}, {"/a/b", "/a/b"}, {"", ""}, {"/", "/"}};
    for (const auto& c : cases) {
        char buffer[kPathBuffer];
        std::strcpy(buffer, c.in);
        StripTrailingBackslash(buffer);
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
}

class OutputDirectory : public TempDirTest {};

TEST_F(OutputDirectory, CreatesTheSubdirectoryOnlyWhenCreateDirsIsOne) {
    std::string base = (dir_ / "out").string();
    std::filesystem::create_directory(base);
    // The trailing slash must not appear in the result, or joining would double it.
    SetText(SettingId::FilesDirectory, base + "/");
    SetText(SettingId::FilesDirPattern, "%a - %t");
    // Only the value 1 switches subdirectories on. Another non-zero value such as 2 counts as off,
    // and the base comes back unchanged.
    for (int createDirs : {0, 2}) {
        SetInt(SettingId::FilesCreateDirs, createDirs);
        char dir[kPathBuffer] = "";
        // The title comes before the artist here, though the pattern puts the artist first.
        PrepareOutputDirectory("Title", "Artist", dir);
        EXPECT_EQ(std::string(dir), base) << createDirs;
    }
    EXPECT_FALSE(std::filesystem::exists(base + "/Artist - Title"));

    SetInt(SettingId::FilesCreateDirs, 1);
    char dir[kPathBuffer] = "";
    // Named here, made by the run (once a file of it fits).
    EXPECT_TRUE(PrepareOutputDirectory("Title", "Artist", dir));
    EXPECT_EQ(std::string(dir), base + "/Artist - Title");
    // Preparing only works out the name, so a run that writes nothing leaves no empty directory.
    EXPECT_FALSE(std::filesystem::exists(dir));
    MakeOutputDirectory(dir);
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    // An existing directory is simply used.
    EXPECT_TRUE(PrepareOutputDirectory("Title", "Artist", dir));
    MakeOutputDirectory(dir);
    EXPECT_EQ(std::string(dir), base + "/Artist - Title");
}

TEST_F(OutputDirectory, HostileDiscTextsStayInsideTheBase) {
    std::string base = (dir_ / "out").string();
    std::filesystem::create_directory(base);
    SetText(SettingId::FilesDirectory, base);
    SetInt(SettingId::FilesCreateDirs, 1);
    SetText(SettingId::FilesDirPattern, "%a");
    // These expand to "__", "_etc", "a_.._.._b" and "_", each a single path component.
    for (const char* artist : {"..", "/etc", "a/../../b", "."}) {
        char dir[kPathBuffer] = "";
        EXPECT_TRUE(PrepareOutputDirectory("T", artist, dir));
        MakeOutputDirectory(dir);
        // Compared after resolving dots and links. The parent must equal the base itself, so
        // neither a way out nor a nested directory passes.
        auto made = std::filesystem::weakly_canonical(dir);
        EXPECT_EQ(made.parent_path(), std::filesystem::canonical(base)) << artist;
        EXPECT_TRUE(std::filesystem::is_directory(made)) << artist;
    }
}

TEST_F(OutputDirectory, LongBaseIsCutAt259) {
    // 301 characters, so the base is over the limit before the pattern adds anything.
    std::string base = "/" + std::string(300, 'd');
    SetText(SettingId::FilesDirectory, base);
    SetInt(SettingId::FilesCreateDirs, 1);
    SetText(SettingId::FilesDirPattern, "%a");
    char dir[kPathBuffer] = "";
    // Cut: no file would fit in it, so it is not to be made.
    EXPECT_FALSE(PrepareOutputDirectory("T", "A", dir));
    EXPECT_EQ(std::strlen(dir), kMaxPathChars);
}

TEST_F(OutputDirectory, CurrentDirectoryPathIsTheWorkingDirectory) {
    char path[kPathBuffer] = "";
    CurrentDirectoryPath(path);
    EXPECT_EQ(std::filesystem::path(path), std::filesystem::current_path());
}

// A directory whose name does not fit the buffer leaves it as it was rather than cut.
TEST_F(OutputDirectory, CurrentDirectoryPathTooLongLeavesTheBuffer) {
    std::filesystem::path deep = std::filesystem::current_path();
    // Each component is 60 characters, short enough for a file system's limit on names, while the
    // five together add 305 to the path.
    for (int i = 0; i < 5; ++i)
        deep /= std::string(60, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    // Makes sure the path really is too long, since the check below would otherwise test nothing.
    ASSERT_GT(deep.string().size(), kMaxPathChars);
    char path[kPathBuffer] = "kept";
    CurrentDirectoryPath(path);
    EXPECT_STREQ(path, "kept");
}

}  // namespace
