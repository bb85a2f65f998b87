// Which plug-in files may run: the build tree's lame_enc.so as a file, the user's store of
// trusted files with their content, and a folder whose QUILLET.INI names a plug-in of its own
// (helper.so, which leaves "helper-ran" in the current directory whenever its code runs).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "grab/grab.h"
#include "grab/plugin.h"
#include "grab/plugintrust.h"
#include "tests/grab/temp_dir.h"

namespace fs = std::filesystem;
using beenc::BeConfig;

namespace {

std::string PluginPath(const std::string& name) {
    return std::string(LAME_ENC_DIR) + "/" + name + ".so";
}

// The program asks about an untrusted plug-in while the object lives, as the desktop program
// does.
struct AskingProgram {
    AskingProgram() { SetUntrustedPluginPolicy(UntrustedPluginPolicy::Ask); }
    ~AskingProgram() { SetUntrustedPluginPolicy(UntrustedPluginPolicy::Refuse); }
};

class PluginTrustTest : public TempDirTest {
  protected:
    bool Trusted(const std::string& named, std::string* reason = nullptr) {
        PluginFile file(named);
        PluginTrust trust = CheckPluginTrust(file);
        if (reason != nullptr)
            *reason = trust.reason;
        return trust.trusted;
    }
    // Puts a copy of the helper plug-in in the test's directory.
    std::string PlaceHelper(const std::string& name = "helper.so") {
        fs::copy_file(QUILLET_HELPER_PLUGIN, dir_ / name, fs::copy_options::overwrite_existing);
        return (dir_ / name).string();
    }
    // How often the helper's code ran with this directory current.
    std::size_t HelperRuns() const {
        const std::string marks = testfiles::ReadFile(dir_ / "helper-ran");
        return static_cast<std::size_t>(std::count(marks.begin(), marks.end(), '\n'));
    }
    std::string Store() const { return testfiles::ReadFile(PluginTrustStorePath()); }
};

constexpr const char* kNeverTrusted = "it is not the installed plug-in and was never trusted";

TEST_F(PluginTrustTest, BuildTreePluginIsTrustedAsAFileAndTheBuildsBesideItAreNot) {
    fs::create_symlink(PluginPath("lame_enc"), dir_ / "link.so");
    fs::copy_file(PluginPath("lame_enc"), dir_ / "copy.so");
    const struct {
        std::string named;
        bool trusted;
    } cases[] = {
        {PluginPath("lame_enc"), true},
        {(dir_ / "link.so").string(), true},  // the same file, reached through a link
        {"./link.so", true},
        {(dir_ / "copy.so").string(), false},  // the same bytes, another file
        {PluginPath("lame_enc_no_bePortInformation"), false},
        {PluginPath("lame_enc_no_beInitStream"), false},
        {QUILLET_HELPER_PLUGIN, false},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(Trusted(c.named, &reason), c.trusted) << c.named;
        EXPECT_EQ(reason, c.trusted ? "" : kNeverTrusted) << c.named;
    }
    // Nothing was recorded on the way.
    EXPECT_FALSE(fs::exists(PluginTrustStorePath()));
}

TEST_F(PluginTrustTest, TrustedFileIsUntrustedAgainOnceItChanges) {
    const std::string helper = PlaceHelper();
    const std::string bytes = testfiles::ReadFile(helper);
    std::string why;
    ASSERT_TRUE(TrustPlugin("./helper.so", &why)) << why;
    EXPECT_TRUE(Trusted(helper));
    EXPECT_TRUE(Trusted("helper.so"));
    // The store names the resolved path with the content's digest; the folder's profile is not
    // where it goes.
    PluginFile file(helper);
    const std::string digest = FileDigest(file.Fd(), nullptr);
    ASSERT_EQ(digest.size(), 64u);
    EXPECT_NE(Store().find("\n" + digest + " " + helper + "\n"), std::string::npos) << Store();
    EXPECT_FALSE(fs::exists(dir_ / kProfileName));
    // The same bytes under another name are another file.
    fs::copy_file(helper, dir_ / "other.so");
    EXPECT_FALSE(Trusted("other.so"));

    testfiles::WriteFile(helper, bytes + "x");
    std::string reason;
    EXPECT_FALSE(Trusted(helper, &reason));
    EXPECT_EQ(reason, "it changed since it was trusted");
    // Back as it was trusted.
    testfiles::WriteFile(helper, bytes);
    EXPECT_TRUE(Trusted(helper));
    // Trusted again as changed: one entry for the file, with the new digest.
    testfiles::WriteFile(helper, bytes + "y");
    ASSERT_TRUE(TrustPlugin(helper, &why)) << why;
    EXPECT_TRUE(Trusted(helper));
    const std::string store = Store();
    EXPECT_EQ(store.find(digest), std::string::npos) << store;
    EXPECT_EQ(store.find(" " + helper + "\n"), store.rfind(" " + helper + "\n")) << store;
    // Neither trusting nor checking ran it.
    EXPECT_EQ(HelperRuns(), 0u);
}

TEST_F(PluginTrustTest, StoreIsTheUsersOwnAndKeepsWhatElseItHolds) {
    const std::string config = (dir_ / "config").string();
    EXPECT_EQ(PluginTrustStorePath(), config + "/quillet/trusted-plugins");
    {
        testfiles::EnvValue home("HOME", dir_.string());
        testfiles::EnvValue relative("XDG_CONFIG_HOME", std::string("relative"));
        EXPECT_EQ(PluginTrustStorePath(), dir_.string() + "/.config/quillet/trusted-plugins");
        testfiles::EnvValue unset("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(PluginTrustStorePath(), dir_.string() + "/.config/quillet/trusted-plugins");
    }
    // Made on first use, private to the user.
    const std::string helper = PlaceHelper();
    std::string why;
    ASSERT_TRUE(TrustPlugin(PluginPath("lame_enc_no_beVersion"), &why)) << why;
    struct stat st {};
    ASSERT_EQ(::stat((config + "/quillet").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Lines that are no entry stay as they are, and do not count.
    const std::string foreign =
        "# kept\nnot an entry " + helper + "\n" + std::string(64, 'Z') + " " + helper + "\n";
    testfiles::WriteFile(PluginTrustStorePath(), foreign);
    EXPECT_FALSE(Trusted(helper));
    ASSERT_TRUE(TrustPlugin(helper, &why)) << why;
    EXPECT_TRUE(Trusted(helper));
    EXPECT_EQ(Store().substr(0, foreign.size()), foreign);

    // A store that cannot be made is said, with its place.
    testfiles::WriteFile(dir_ / "file", "x");
    testfiles::EnvValue blocked("XDG_CONFIG_HOME", (dir_ / "file").string());
    EXPECT_FALSE(TrustPlugin(helper, &why));
    EXPECT_NE(why.find((dir_ / "file").string() + "/quillet/trusted-plugins can not be made"),
              std::string::npos)
        << why;
    EXPECT_FALSE(Trusted(helper));
}

TEST_F(PluginTrustTest, OnlyRegularFilesAreOpenedAndNoneIsWaitedOn) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo.so").c_str(), 0600), 0);
    fs::create_symlink(dir_ / "fifo.so", dir_ / "to-fifo.so");
    fs::create_directory(dir_ / "dir.so");
    const struct {
        std::string named;
        bool notRegular;
        std::string error;
    } cases[] = {
        {"fifo.so", true, "it is not a regular file"},
        {(dir_ / "to-fifo.so").string(), true, "it is not a regular file"},
        {"dir.so", true, "it is not a regular file"},
        {"/dev/null", true, "it is not a regular file"},
        {"missing.so", false, "No such file or directory"},
        {"", false, "no file is named"},
    };
    for (const auto& c : cases) {
        PluginFile file(c.named);
        EXPECT_FALSE(file.Opened()) << c.named;
        EXPECT_EQ(file.NotRegular(), c.notRegular) << c.named;
        EXPECT_EQ(file.Error(), c.error) << c.named;
        std::string reason;
        EXPECT_FALSE(Trusted(c.named, &reason)) << c.named;
        EXPECT_EQ(reason, c.error) << c.named;
        std::string why;
        EXPECT_FALSE(TrustPlugin(c.named, &why)) << c.named;
        EXPECT_EQ(why, c.error) << c.named;
    }
    EXPECT_EQ(PluginFile("missing.so").Path(), (dir_ / "missing.so").string());
}

// A folder as it comes from elsewhere: QUILLET.INI names the plug-in beside it.
class FolderWithItsOwnPlugin : public PluginTrustTest {
  protected:
    void SetUp() override {
        PluginTrustTest::SetUp();
        helper_ = PlaceHelper();
        SetText(SettingId::Mp3Plugin, "./helper.so");
        SetInt(SettingId::Mp3UseVBR, 1);
    }
    std::string helper_;
};

TEST_F(FolderWithItsOwnPlugin, WhatTheMenusAndThePageAskDoesNotRunIt) {
    // It looks like a plug-in (its symbols say so), so MP3 is offered; VBR is not, since only
    // running it would tell.
    EXPECT_TRUE(ConfiguredPluginUsable());
    EXPECT_FALSE(ConfiguredPluginSupportsVbr());
    EXPECT_EQ(PluginRefusalReason("./helper.so"), "");
    EXPECT_EQ(PluginSupportsVbr("./helper.so"), 0);
    std::string why;
    EXPECT_EQ(ShowPluginInfo(77, "./helper.so", 0, &why), 0);
    EXPECT_EQ(why, std::string("it is not trusted (") + kNeverTrusted + ")");
    EXPECT_TRUE(prompt_.Boxes().empty());
    EXPECT_TRUE(status_.Texts().empty());
    EXPECT_EQ(HelperRuns(), 0u);
    // Once trusted it is asked, and runs.
    ASSERT_TRUE(TrustPlugin(helper_, &why)) << why;
    EXPECT_TRUE(ConfiguredPluginSupportsVbr());
    EXPECT_GE(HelperRuns(), 1u);
}

TEST_F(FolderWithItsOwnPlugin, ATrackLoadsItOnlyAfterTheUsersYes) {
    BeConfig config;
    {
        // A tool refuses it without asking.
        Mp3Plugin plugin;
        EXPECT_EQ(LoadMp3Plugin(128, &config, &plugin), kGrabPluginMissing);
        EXPECT_EQ(status_.Last(),
                  "MP3 plug-in " + helper_ + " is not trusted (" + kNeverTrusted + ")");
        EXPECT_TRUE(prompt_.Boxes().empty());
    }
    AskingProgram program;
    {
        // The program asks, naming the file; No leaves it unloaded for the rest of the run.
        prompt_.Answer(MBID_NO);
        Mp3Plugin plugin;
        EXPECT_EQ(LoadMp3Plugin(128, &config, &plugin), kGrabPluginMissing);
        ASSERT_EQ(prompt_.Boxes().size(), 1u);
        const MessageBoxRequest box = prompt_.Boxes()[0];
        EXPECT_EQ(box.style, MB_YESNO | MB_WARNING | MB_MOVEABLE);
        EXPECT_NE(box.text.find("\n" + helper_ + "\n"), std::string::npos) << box.text;
        EXPECT_NE(box.text.find(kNeverTrusted), std::string::npos) << box.text;
        EXPECT_EQ(status_.Last(),
                  "MP3 plug-in " + helper_ + " is not trusted (loading it was declined)");
        EXPECT_EQ(LoadMp3Plugin(128, &config, &plugin), kGrabPluginMissing);
        EXPECT_EQ(prompt_.Boxes().size(), 1u);
        EXPECT_FALSE(Trusted(helper_));
    }
    EXPECT_EQ(HelperRuns(), 0u);
    {
        // Another file (the declined one stays declined): Yes loads it and trusts it.
        const std::string second = PlaceHelper("second.so");
        SetText(SettingId::Mp3Plugin, "second.so");
        prompt_.Clear();
        prompt_.Answer(MBID_YES);
        Mp3Plugin plugin;
        EXPECT_EQ(LoadMp3Plugin(128, &config, &plugin), 0);
        EXPECT_EQ(prompt_.Boxes().size(), 1u);
        EXPECT_EQ(HelperRuns(), 1u);
        EXPECT_TRUE(Trusted(second));
        plugin.Release();
        EXPECT_EQ(LoadMp3Plugin(128, &config, &plugin), 0);
        EXPECT_EQ(prompt_.Boxes().size(), 1u);
    }
}

TEST_F(PluginTrustTest, APluginThatIsANamedPipeIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo.so").c_str(), 0600), 0);
    SetText(SettingId::Mp3Plugin, "./fifo.so");
    AskingProgram program;
    EXPECT_FALSE(ConfiguredPluginUsable());
    EXPECT_FALSE(ConfiguredPluginSupportsVbr());
    EXPECT_EQ(PluginRefusalReason("./fifo.so"), "it is not a regular file");
    std::string why;
    EXPECT_EQ(ShowPluginInfo(77, "./fifo.so", 0, &why), 0);
    EXPECT_EQ(why, "it is not a regular file");
    BeConfig config;
    Mp3Plugin plugin;
    EXPECT_EQ(LoadMp3Plugin(128, &config, &plugin), kGrabPluginMissing);
    EXPECT_EQ(status_.Last(), "MP3 plug-in " + (dir_ / "fifo.so").string() +
                                  " can not be used (it is not a regular file)");
    EXPECT_TRUE(prompt_.Boxes().empty());
}

}  // namespace
