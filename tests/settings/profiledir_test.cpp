// Where a profile named without a directory lives: the current directory, except for a program
// started in the home directory (as from a desktop menu), whose profile goes to the XDG
// configuration directory unless the home directory already holds one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "settings/profile.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

using testfiles::EnvValue;

// Makes a directory the current one for the life of the object.
class InDirectory {
  public:
    explicit InDirectory(const fs::path& dir) : previous_(fs::current_path()) {
        fs::current_path(dir);
    }
    ~InDirectory() { fs::current_path(previous_); }

  private:
    fs::path previous_;
};

class ProfileLocation : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.Make("quillet-profiledir"));
        home_ = scratch_.path() / "home";
        work_ = scratch_.path() / "work";
        fs::create_directories(home_);
        fs::create_directories(work_);
    }
    testfiles::ScratchDir scratch_;
    fs::path home_, work_;
};

TEST_F(ProfileLocation, FollowsTheRules) {
    struct Case {
        const char* what;
        bool inHome;                     // started in the home directory, else elsewhere
        bool profileHere;                // QUILLET.INI already in the current directory
        std::optional<std::string> xdg;  // XDG_CONFIG_HOME, relative to the scratch directory
        const char* expected;            // relative to the scratch directory
    };
    const Case cases[] = {
        {"elsewhere: the current directory", false, false, std::nullopt, "work"},
        {"home: the configuration directory", true, false, std::nullopt, "home/.config/quillet"},
        {"home with XDG_CONFIG_HOME", true, false, std::string("xdg"), "xdg/quillet"},
        {"home with a profile of its own", true, true, std::nullopt, "home"},
        {"relative XDG_CONFIG_HOME is ignored", true, false, std::string("rel"),
         "home/.config/quillet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home_);
        fs::create_directories(home_);
        fs::path cwd = c.inHome ? home_ : work_;
        fs::remove(cwd / kProfileName);
        if (c.profileHere)
            testfiles::WriteFile(cwd / kProfileName, "[General]\n");
        std::optional<std::string> xdg;
        if (c.xdg)
            xdg = *c.xdg == "rel" ? std::string("rel") : (scratch_.path() / *c.xdg).string();
        EnvValue home("HOME", home_.string());
        EnvValue config("XDG_CONFIG_HOME", xdg);
        InDirectory in(cwd);
        fs::path got = ProfileDirectory(kProfileName);
        EXPECT_EQ(fs::weakly_canonical(got), fs::weakly_canonical(scratch_.path() / c.expected));
    }
}

TEST_F(ProfileLocation, ConfigurationDirectoryIsMadePrivateAndHoldsWhatIsWritten) {
    EnvValue home("HOME", home_.string());
    EnvValue config("XDG_CONFIG_HOME", std::nullopt);
    {
        InDirectory in(home_);
        HINI hini = OpenSettings(kProfileName);
        ASSERT_NE(hini, 0u);
        ASSERT_TRUE(WriteIntValue(hini, "General", "CD-ROM", 1));
        CloseSettings(hini);
    }

    fs::path dir = home_ / ".config" / "quillet";
    EXPECT_TRUE(fs::exists(dir / kProfileName));
    EXPECT_FALSE(fs::exists(home_ / kProfileName)) << "the home directory stays clean";
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProfileLocation, ConfigurationDirectoryThatCannotBeMadeFallsBackToTheCurrentOne) {
    // XDG_CONFIG_HOME names a file: no directory can be made below it.
    testfiles::WriteFile(scratch_.path() / "file", "x");
    EnvValue home("HOME", home_.string());
    EnvValue config("XDG_CONFIG_HOME", (scratch_.path() / "file").string());
    InDirectory in(home_);
    EXPECT_EQ(fs::weakly_canonical(ProfileDirectory(kProfileName)), fs::weakly_canonical(home_));
}

}  // namespace

namespace {

// Where rips go on a fresh profile: the desktop's music directory, never the home itself.
TEST(UserDirectories, MusicDirectoryFollowsTheDesktopsSetting) {
    testfiles::ScratchDir scratch("quillet-music");
    const std::string home = scratch.path().string();
    const std::string config = home + "/config";
    std::filesystem::create_directories(config);
    EnvValue homeVar("HOME", home);
    EnvValue configVar("XDG_CONFIG_HOME", config);
    const struct {
        const char* what;
        std::optional<std::string> environment;  // XDG_MUSIC_DIR
        std::optional<std::string> userDirs;     // the file's line, none: no file
        std::string music;
    } cases[] = {
        {"no setting", std::nullopt, std::nullopt, home + "/Music"},
        {"the file, $HOME", std::nullopt, "XDG_MUSIC_DIR=\"$HOME/Musik\"", home + "/Musik"},
        {"the file, absolute", std::nullopt, "XDG_MUSIC_DIR=\"/srv/music/\"", "/srv/music"},
        {"the file names the home", std::nullopt, "XDG_MUSIC_DIR=\"$HOME/\"", home + "/Music"},
        {"a relative entry", std::nullopt, "XDG_MUSIC_DIR=\"Music\"", home + "/Music"},
        {"the environment first", std::string("/data/audio"), "XDG_MUSIC_DIR=\"$HOME/Musik\"",
         "/data/audio"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(config + "/user-dirs.dirs");
        if (c.userDirs)
            testfiles::WriteFile(config + "/user-dirs.dirs",
                                 "# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" +
                                     *c.userDirs + "\n");
        EnvValue music("XDG_MUSIC_DIR", c.environment);
        EXPECT_EQ(UserMusicDirectory(), c.music) << c.what;
    }
}

}  // namespace

namespace {

// The CDDB cache of a fresh profile: under $XDG_CACHE_HOME when it is absolute, else ~/.cache.
TEST(UserDirectories, CddbCacheDirectoryFollowsXdgCacheHome) {
    testfiles::ScratchDir scratch("quillet-cachedir");
    const std::string home = scratch.path().string();
    EnvValue homeVar("HOME", home);
    const struct {
        const char* what;
        std::optional<std::string> xdg;
        std::string cache;
    } cases[] = {
        {"set", std::string("/var/cache/someone"), "/var/cache/someone/quillet/cddb"},
        {"unset", std::nullopt, home + "/.cache/quillet/cddb"},
        {"empty", std::string(""), home + "/.cache/quillet/cddb"},
        {"relative", std::string("cache"), home + "/.cache/quillet/cddb"},
    };
    for (const auto& c : cases) {
        EnvValue cache("XDG_CACHE_HOME", c.xdg);
        EXPECT_EQ(UserCddbCacheDirectory(), c.cache) << c.what;
    }
}

// Only the user's cache directory is made, with its parents and private to the user, and only
// when a file is about to be written into it; a directory that cannot be made is named with the
// reason.
TEST(UserDirectories, CddbCacheDirectoryIsMadeOnlyWhenItIsTheDefault) {
    testfiles::ScratchDir scratch("quillet-cachedir");
    const fs::path base = scratch.path() / "xdg" / "cache";
    EnvValue cache("XDG_CACHE_HOME", base.string());
    const std::string dir = UserCddbCacheDirectory();
    std::string why;

    const std::string other = (scratch.path() / "stored").string();
    EXPECT_EQ(MakeCddbCacheDirectory(other, &why), 0);
    EXPECT_FALSE(fs::exists(other)) << "a stored directory is used as it stands";
    EXPECT_EQ(MakeCddbCacheDirectory("", &why), 0);
    EXPECT_FALSE(fs::exists(base));

    ASSERT_EQ(MakeCddbCacheDirectory(dir, &why), 0) << why;
    EXPECT_TRUE(fs::is_directory(dir));
    for (const fs::path& made : {base, base / "quillet", fs::path(dir)}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    EXPECT_EQ(MakeCddbCacheDirectory(dir, &why), 0);
    EXPECT_EQ(why, "");

    // XDG_CACHE_HOME names a file: nothing can be made below it.
    testfiles::WriteFile(scratch.path() / "file", "x");
    EnvValue blocked("XDG_CACHE_HOME", (scratch.path() / "file").string());
    const std::string cannot = UserCddbCacheDirectory();
    EXPECT_EQ(MakeCddbCacheDirectory(cannot, &why), ENOTDIR);
    EXPECT_EQ(why, "the cache directory " + cannot + " could not be made: Not a directory");
}

}  // namespace
