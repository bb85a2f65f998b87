/*
 * Checks the settings table and the typed calls that read and write a profile by setting id. The
 * tests that need a profile open one in a scratch directory, store values through the handle, read
 * them back through the same handle and close it. Reading is where defaults come in: an absent
 * key, an out-of-range integer or an empty text gives way to the default of the setting, and for
 * some keys that default differs between the page and the job. The expected values are written out
 * here as literals, except for directories that depend on the user, so a changed default or range
 * in the table has to be changed here too.
 */
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "profile_dir.h"
#include "settings/keys.h"
#include "settings/profile.h"

namespace {

using KeyTable = ProfileDir;

// Section and key are joined before they go into the set, so one key name may occur in two
// sections but a pair may not repeat. The lookups are compared by address: each must return the
// table entry itself. Two entries sharing an id would fail here, since SettingInfo can give only
// one of them for that id.
TEST(KeyTableShape, EveryKeyIsFoundOnceWithADefaultInItsRange) {
    std::set<std::string> seen;
    for (const SettingDef& def : AllSettings()) {
        EXPECT_TRUE(seen.insert(std::string(def.app) + "/" + def.key).second) << def.key;
        EXPECT_EQ(FindSetting(def.app, def.key), &def);
        EXPECT_EQ(&SettingInfo(def.id), &def);
        // Only integer settings promise a default within min and max; the bounds are inclusive, so
        // a default equal to either one passes.
        if (def.form == SettingForm::Integer) {
            EXPECT_LE(def.min, def.pageInt) << def.key;
            EXPECT_GE(def.max, def.pageInt) << def.key;
        }
    }
    EXPECT_EQ(FindSetting("General", "NoSuchKey"), nullptr);
    EXPECT_EQ(FindSetting("general", "CD-ROM"), nullptr);  // names are exact
}

// One value written and the value the reader must then return: the same number when it is in
// range, the default of the setting when it is not.
struct RangeCase {
    SettingId id;
    std::int32_t stored;
    std::int32_t read;
};

// A value out of range is replaced by the default, not moved to the nearest bound. SecBurst
// accepts 1 to 27 and defaults to 27, so a stored 0 reads as 27 and not as 1; OpusBitrate accepts
// 6 but turns 5 into 160. Cases on both sides of a bound pin it exactly. A stored 0 that is in
// range, as for FlacLevel, stays 0 and is not taken for an absent key.
TEST_F(KeyTable, IntegersOutsideTheirRangeReadAsAbsent) {
    const RangeCase cases[] = {
        {SettingId::AdvancedSecBurst, 0, 27},
        {SettingId::AdvancedSecBurst, 1, 1},
        {SettingId::AdvancedSecBurst, 27, 27},
        {SettingId::AdvancedSecBurst, 28, 27},
        {SettingId::AdvancedGrabDelta, -32, 0},
        {SettingId::AdvancedGrabDelta, -31, -31},
        {SettingId::AdvancedEncClass, 5, 1},
        {SettingId::AdvancedEncClass, 4, 4},
        {SettingId::AdvancedSecRetry, 1000, 20},
        {SettingId::AdvancedSpinDelay, -1, 0},
        {SettingId::Mp3VBRQuality, 10, 3},
        {SettingId::Mp3MinimumBitrate, 14, 0},
        {SettingId::Mp3MaximumBitrate, 13, 13},
        {SettingId::FlacLevel, 0, 0},
        {SettingId::FlacLevel, 8, 8},
        {SettingId::FlacLevel, 9, 5},
        {SettingId::FlacLevel, -1, 5},
        {SettingId::OpusBitrate, 6, 6},
        {SettingId::OpusBitrate, 5, 160},
        {SettingId::OpusBitrate, 512, 512},
        {SettingId::OpusBitrate, 513, 160},
        {SettingId::VorbisQuality, -1, -1},
        {SettingId::VorbisQuality, -2, 5},
        {SettingId::VorbisQuality, 10, 10},
        {SettingId::VorbisQuality, 11, 5},
        {SettingId::CddbPort, 100000, 8880},
        {SettingId::CddbPort, 99999, 99999},
        {SettingId::CddbProxyPort, -1, 80},
        {SettingId::CddbUseHTTP, 2, 0},
        {SettingId::AccurateRipLookup, 2, 1},
        {SettingId::AccurateRipLookup, -1, 1},
        {SettingId::AccurateRipLookup, 0, 0},
        {SettingId::FilesReplayGain, 2, 1},
        {SettingId::FilesReplayGain, 0, 0},
        {SettingId::FilesCueSheet, -1, 1},
        {SettingId::FilesPlaylist, 7, 1},
        {SettingId::GeneralEject, 2, 0},
        {SettingId::GeneralEject, 1, 1},
        {SettingId::GeneralCdRom, -1, -1},
        {SettingId::GeneralCdRom, -2, 0},
        // Option keys take any value; their readers decide.
        {SettingId::Mp3Channels, 5, 5},
        {SettingId::ViewView, 0, 0},
        {SettingId::FilesCreateDirs, 7, 7},
    };
    HINI hini = OpenSettings(kProfileName);
    for (const auto& c : cases) {
        // The write must succeed even for a value out of range, because the range is applied on
        // reading. It is asserted because many cases reuse a key: after a failed write the read
        // would return the number of an earlier case.
        ASSERT_TRUE(WriteIntSetting(hini, c.id, c.stored));
        EXPECT_EQ(ReadIntSetting(hini, c.id), c.read) << SettingInfo(c.id).key << " " << c.stored;
    }
    CloseSettings(hini);
}

// Each text key has two defaults, chosen by the DefaultFor argument. FilesDirPattern, for example,
// gives "%a - %t" to the page but an empty text to the job, while GeneralBitrate gives "128" to
// both.
TEST_F(KeyTable, AbsentKeysGiveThePageOrTheJobDefault) {
    ::setenv("TEMP", "/var/tmp/quillet", 1);
    struct Case {
        SettingId id;
        const char* page;
        const char* job;
    };
    // These two depend on the user's environment, so they are asked for and not spelled out. They
    // are kept in named strings because the table below holds only pointers into them.
    const std::string music = UserMusicDirectory();
    const std::string cache = UserCddbCacheDirectory();
    const Case texts[] = {
        {SettingId::GeneralFormat, "WAV", ""},
        {SettingId::GeneralBitrate, "128", "128"},
        {SettingId::GeneralUserName, "anonymous", "anonymous"},
        {SettingId::GeneralTempDir, "/var/tmp/quillet", "/var/tmp/quillet"},
        // Where users keep music, for the page and the grab alike.
        {SettingId::FilesDirectory, music.c_str(), music.c_str()},
        {SettingId::FilesDirPattern, "%a - %t", ""},
        {SettingId::FilesFilePattern, "%a - %n - %s", ""},
        {SettingId::CddbServer, "gnudb.gnudb.org", ""},
        {SettingId::CddbHTTPServer, "gnudb.gnudb.org", ""},
        {SettingId::CddbHTTPDir, "/~cddb/cddb.cgi", ""},
        // The user's cache directory, for the page and the lookup alike.
        {SettingId::CddbDirectory, cache.c_str(), cache.c_str()},
        {SettingId::Id3CommentPattern, "encoded using Quillet!", ""},
        {SettingId::Mp3Plugin, "", ""},
        {SettingId::AccurateRipServer, "http://www.accuraterip.com", "http://www.accuraterip.com"},
    };
    // An empty profile and a profile that could not be opened read alike.
    HINI hini = OpenSettings(kProfileName);
    for (HINI h : {hini, HINI{0}}) {
        for (const auto& c : texts) {
            EXPECT_EQ(ReadTextSetting(h, c.id, 512, DefaultFor::Page), c.page)
                << SettingInfo(c.id).key;
            EXPECT_EQ(ReadTextSetting(h, c.id, 512, DefaultFor::Job), c.job)
                << SettingInfo(c.id).key;
        }
        // Integer defaults can differ by reader as well: with the key absent, this option is 1226
        // for the page and 0 for the job.
        EXPECT_EQ(ReadIntSetting(h, SettingId::Id3CommentOption, DefaultFor::Page), 1226);
        EXPECT_EQ(ReadIntSetting(h, SettingId::Id3CommentOption, DefaultFor::Job), 0);
        EXPECT_EQ(ReadIntSetting(h, SettingId::Mp3Channels), 1231);
        EXPECT_EQ(ReadIntSetting(h, SettingId::AdvancedEncClass), 1);
        EXPECT_EQ(ReadIntSetting(h, SettingId::ViewView), 730);
        EXPECT_EQ(ReadIntSetting(h, SettingId::AccurateRipLookup), 1);
        // What a run writes besides its tracks: everything but the eject.
        EXPECT_EQ(ReadIntSetting(h, SettingId::FilesReplayGain), 1);
        EXPECT_EQ(ReadIntSetting(h, SettingId::FilesCueSheet), 1);
        EXPECT_EQ(ReadIntSetting(h, SettingId::FilesPlaylist), 1);
        EXPECT_EQ(ReadIntSetting(h, SettingId::GeneralEject), 0);
    }
    CloseSettings(hini);
    // This is the same name as the page default of CddbServer above, so the two expectations have
    // to change together.
    EXPECT_STREQ(PublicCddbServer(), "gnudb.gnudb.org");
}

// The size counts the terminating null, so a size of 4 leaves three characters and "VBR and more"
// reads as "VBR". The default is cut in the same way as a stored text: "anonymous" becomes "anon"
// at size 5 and nothing at size 1.
TEST_F(KeyTable, TextsAreCutToTheReadersBufferAndEmptyMeansDefault) {
    HINI hini = OpenSettings(kProfileName);
    ASSERT_TRUE(WriteTextSetting(hini, SettingId::GeneralBitrate, "VBR and more"));
    EXPECT_EQ(ReadTextSetting(hini, SettingId::GeneralBitrate, 4), "VBR");
    ASSERT_TRUE(WriteTextSetting(hini, SettingId::GeneralUserName, ""));
    EXPECT_EQ(ReadTextSetting(hini, SettingId::GeneralUserName, 512), "anonymous");
    EXPECT_EQ(ReadTextSetting(hini, SettingId::GeneralUserName, 5), "anon");
    EXPECT_EQ(ReadTextSetting(hini, SettingId::GeneralUserName, 1), "");
    // A text key does not read as an integer, nor the other way round.
    EXPECT_FALSE(WriteIntSetting(hini, SettingId::GeneralFormat, 1));
    // The form of the key decides, not the look of the text: "80" spells a number and is still
    // refused for an integer key.
    EXPECT_FALSE(WriteTextSetting(hini, SettingId::CddbPort, "80"));
    CloseSettings(hini);
}

// CDDB/Directory absent or empty is the user's cache directory; any other text, "." included,
// is the directory as it stands, for the page and the lookup alike.
TEST_F(KeyTable, CddbDirectoryIsTheStoredTextOrTheUserCacheDirectory) {
    const std::string cache = UserCddbCacheDirectory();
    // With an empty cache directory, the case that stores an empty text would pass even if the
    // reader returned the stored text unchanged.
    ASSERT_FALSE(cache.empty());
    const struct {
        const char* stored;  // nullptr: absent
        std::string read;
    } cases[] = {
        {nullptr, cache},           {"", cache}, {".", "."}, {"records/cddb", "records/cddb"},
        {"/srv/cddb", "/srv/cddb"},
    };
    HINI hini = OpenSettings(kProfileName);
    for (const auto& c : cases) {
        const char* what = c.stored != nullptr ? c.stored : "absent";
        // A null value of length 0 takes the key out of the profile, while "" goes through the
        // text writer. The two routes differ, yet both must read as the cache directory.
        if (c.stored != nullptr)
            ASSERT_TRUE(WriteTextSetting(hini, SettingId::CddbDirectory, c.stored));
        else
            WriteSetting(hini, "CDDB", "Directory", nullptr, 0);
        for (DefaultFor who : {DefaultFor::Page, DefaultFor::Job})
            EXPECT_EQ(ReadTextSetting(hini, SettingId::CddbDirectory, 260, who), c.read) << what;
    }
    CloseSettings(hini);
}

TEST_F(KeyTable, DriveIndexAndTempDirectory) {
    // No profile exists yet in the fresh directory, and the drive index is then 0.
    EXPECT_EQ(QueryDriveIndex(kProfileName), 0);
    HINI hini = OpenSettings(kProfileName);
    ASSERT_TRUE(WriteIntSetting(hini, SettingId::GeneralCdRom, 3));
    // QueryDriveIndex takes the profile by name and not by handle, so the handle is closed before
    // it looks.
    CloseSettings(hini);
    EXPECT_EQ(QueryDriveIndex(kProfileName), 3);

    // The variables are tried in the order TEMP, TMP, TMPDIR. A null pointer here means unset; a
    // variable set to an empty text is passed over too, so TEMP="" with TMP="/b" gives "/b". With
    // none of them set, the result is empty.
    struct Env {
        const char* temp;
        const char* tmp;
        const char* tmpdir;
        const char* expected;
    };
    const Env cases[] = {
        {"/a", "/b", "/c", "/a"},       {nullptr, "/b", "/c", "/b"},
        {nullptr, nullptr, "/c", "/c"}, {nullptr, nullptr, nullptr, ""},
        {"", "/b", nullptr, "/b"},
    };
    for (const auto& c : cases) {
        const char* names[] = {"TEMP", "TMP", "TMPDIR"};
        const char* values[] = {c.temp, c.tmp, c.tmpdir};
        // The environment outlasts a pass, so each pass sets or clears all three variables.
        // Otherwise the "/a" left in TEMP by the first case would win in the second.
        for (int i = 0; i < 3; ++i) {
            if (values[i] != nullptr) {
                ::setenv(names[i], values[i], 1);
            } else {
                ::unsetenv(names[i]);
            }
        }
        EXPECT_EQ(DefaultTempDir(), c.expected);
    }
}

}  // namespace
