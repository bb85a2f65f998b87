/*
 * Checks how the configured MP3 plug-in is loaded, how the encoder settings become the
 * configuration handed to it, and how its version details are shown. The tests write settings into
 * the profile and call LoadMp3Plugin, which reads them, loads the library, fills a BeConfig and
 * reports through a result code and the status text. A requested bitrate of 128 selects the
 * constant-bitrate form and 0 the LAME form with VBR. The separate queries take a path or the
 * configured plug-in and answer without leaving status text.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "grab/plugin.h"
#include "grab/plugintrust.h"
#include "tests/grab/temp_dir.h"

using namespace beenc;

namespace {

std::string PluginPath(const std::string& name) {
    return std::string(LAME_ENC_DIR) + "/" + name + ".so";
}

// The test builds are trusted in each test's own store, so that what they lack is what fails.
class PluginLoader : public TempDirTest {
  protected:
    // Runs before each test because the trust store belongs to that test's directory. The complete
    // lame_enc is not listed: it is the program's own plug-in and needs no entry. Without an entry
    // the other builds would be refused before their missing function was noticed.
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* entry : {"beInitStream", "beDeinitStream", "beCloseStream", "beVersion",
                                  "beEncodeChunk", "beWriteVBRHeader", "bePortInformation"}) {
            std::string why;
            ASSERT_TRUE(TrustPlugin(PluginPath(std::string("lame_enc_no_") + entry), &why)) << why;
        }
    }
};

TEST_F(PluginLoader, EveryFailureRowHasItsResultAndText) {
    const struct {
        const char* plugin;  // nullptr: the key stays absent
        int result;
        const char* status;  // "" : no text
    } cases[] = {
        // Unset: the program's own plug-in (here the build tree's).
        {nullptr, 0, ""},
        {"", 0, ""},
        {"/nonexistent/lame_enc.so", 316, "ERR_CDU_MP3_CANNTLOAD_DLL"},
        {"lame_enc_no_beInitStream", 317, "Function beInitStream can not found"},
        {"lame_enc_no_beDeinitStream", 317, "Function beDeinitStream can not found"},
        {"lame_enc_no_beCloseStream", 317, "Function beCloseStream can not found"},
        {"lame_enc_no_beVersion", 317, "Function beVersion can not found"},
        {"lame_enc_no_beEncodeChunk", 317, "Function beEncodeChunk can not found"},
        {"lame_enc_no_beWriteVBRHeader", 317, "Function beWriteVBRHeader can not found"},
        {"lame_enc_no_bePortInformation", -1, ""},
        {"lame_enc", 0, ""},
    };
    for (const auto& c : cases) {
        // Starts each row without a profile, so the nullptr row really has no key and no row
        // inherits the plug-in of the one before.
        std::remove(kProfileName);
        if (c.plugin != nullptr) {
            // Bare names are expanded to a path in the build tree. The empty string and the
            // absolute path go into the profile as they stand, since those exact values are under
            // test.
            bool file = c.plugin[0] != '\0' && c.plugin[0] != '/';
            SetText(SettingId::Mp3Plugin, file ? PluginPath(c.plugin) : c.plugin);
        }
        // Last() must give an empty text for rows that report nothing, so the previous row's
        // message has to go first.
        status_.Clear();
        BeConfig config;
        Mp3Plugin plugin;
        EXPECT_EQ(LoadMp3Plugin(128, &config, &plugin), c.result) << c.plugin;
        EXPECT_EQ(status_.Last(), c.status) << c.plugin;
        // Results 317 and -1 come after the library was opened, so the module is still held and
        // the caller has to release it. With 316 nothing was opened and it stays null.
        EXPECT_EQ(plugin.module != nullptr, c.result == 0 || c.result == 317 || c.result == -1)
            << c.plugin;
        plugin.Release();
        EXPECT_EQ(plugin.module, nullptr);
    }
}

TEST_F(PluginLoader, ConstantBitrateForm) {
    SetText(SettingId::Mp3Plugin, PluginPath("lame_enc"));
    SetInt(SettingId::Mp3Protected, 1);
    SetInt(SettingId::Mp3Original, 1);
    SetInt(SettingId::Mp3MinimumBitrate, 4);  // not used by this form
    const struct {
        std::int32_t channels;  // 0: absent
        // The setting holds an identifier, not the mode itself: 1229 becomes mode 3 and 1230 mode
        // 0. A value that is no known identifier, such as 777, gives mode 1.
        BYTE mode;
    } cases[] = {{1229, 3}, {1230, 0}, {1231, 1}, {0, 1}, {777, 1}};
    for (const auto& c : cases) {
        if (c.channels != 0)
            SetInt(SettingId::Mp3Channels, c.channels);
        BeConfig config;
        // A pattern that is neither 0 nor a valid setting, so a field or trailing byte the loader
        // leaves unwritten shows up below.
        std::memset(&config, 0xAA, sizeof config);
        Mp3Plugin plugin;
        ASSERT_EQ(LoadMp3Plugin(128, &config, &plugin), 0);
        EXPECT_EQ(config.form, BE_CONFIG_MP3);
        // EXPECT_EQ takes its arguments by reference. The unary plus hands it a promoted copy
        // instead of a reference into the struct, and a BYTE then prints as a number.
        EXPECT_EQ(+config.format.mp3.sampleRate, 44100u);
        EXPECT_EQ(+config.format.mp3.mode, c.mode) << c.channels;
        EXPECT_EQ(+config.format.mp3.bitrate, 128);
        EXPECT_EQ(+config.format.mp3.privateBit, 0u);
        EXPECT_EQ(+config.format.mp3.crc, 0u);
        EXPECT_EQ(+config.format.mp3.copyright, 1u);
        EXPECT_EQ(+config.format.mp3.original, 1u);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&config);
        // The form does not use the whole structure, and the rest must be cleared: from byte 27 to
        // the end no 0xAA may remain.
        for (std::size_t i = 27; i < kConfigSize; ++i)
            ASSERT_EQ(bytes[i], 0) << i;
    }
}

TEST_F(PluginLoader, LameFormForVbr) {
    SetText(SettingId::Mp3Plugin, PluginPath("lame_enc"));
    SetInt(SettingId::Mp3MinimumBitrate, 4);
    SetInt(SettingId::Mp3MaximumBitrate, 10);
    SetInt(SettingId::Mp3VBRQuality, 5);
    SetInt(SettingId::Mp3CreateVBRTAG, 1);
    SetInt(SettingId::Mp3Channels, 1231);
    BeConfig config;
    std::memset(&config, 0xAA, sizeof config);
    Mp3Plugin plugin;
    // A bitrate of 0 asks for VBR, and only then do the minimum, maximum and quality settings
    // count.
    ASSERT_EQ(LoadMp3Plugin(0, &config, &plugin), 0);
    const BeConfigLame& c = config.format.lame;
    EXPECT_EQ(config.form, BE_CONFIG_LAME);
    EXPECT_EQ(c.structVersion, 1u);
    EXPECT_EQ(c.structSize, 331u);
    EXPECT_EQ(c.sampleRate, 44100u);
    EXPECT_EQ(c.resampleRate, 0u);
    EXPECT_EQ(c.mode, 1);
    // The bitrate settings are positions in a list, not rates: 4 stands for 64 and 10 for 192.
    EXPECT_EQ(c.bitrate, 64u);
    EXPECT_EQ(c.maxBitrate, 192u);
    EXPECT_EQ(c.preset, 0);
    EXPECT_EQ(c.mpegVersion, 1u);
    EXPECT_EQ(c.psyModel, 0u);
    EXPECT_EQ(c.emphasis, 0u);
    EXPECT_EQ(c.copyright, 0u);
    EXPECT_EQ(c.original, 0u);
    EXPECT_EQ(c.writeVbrHeader, 1u);
    EXPECT_EQ(c.enableVbr, 1u);
    EXPECT_EQ(c.vbrQuality, 5);
    EXPECT_EQ(c.abrBitrate, 0u);
    EXPECT_EQ(c.vbrMethod, 0);
    EXPECT_EQ(c.noBitReservoir, 0u);
    // Cleared by the loader as well; the 0xAA fill would show here otherwise.
    for (BYTE b : c.reserved)
        ASSERT_EQ(b, 0);
}

TEST_F(PluginLoader, OutOfRangeNumbersTakeTheirDefaults) {
    SetText(SettingId::Mp3Plugin, PluginPath("lame_enc"));
    SetInt(SettingId::Mp3MinimumBitrate, 14);
    SetInt(SettingId::Mp3MaximumBitrate, -1);
    SetInt(SettingId::Mp3VBRQuality, 10);
    BeConfig config;
    Mp3Plugin plugin;
    ASSERT_EQ(LoadMp3Plugin(0, &config, &plugin), 0);
    // 14 is not clamped to the top of the list: it gives 32, less than the 192 that 10 gives. Each
    // setting falls back on its own, so a bad maximum also becomes 32 and quality 10 becomes 3.
    EXPECT_EQ(+config.format.lame.bitrate, 32u);
    EXPECT_EQ(+config.format.lame.maxBitrate, 32u);
    EXPECT_EQ(+config.format.lame.vbrQuality, 3);
    EXPECT_EQ(+config.format.lame.mode, 1);  // absent channels: joint stereo
}

TEST(PluginInfo, TextSpacingFollowsTheVbrFlag) {
    BeVersion v;
    // Zeroed so that the text fields end after what is copied in.
    std::memset(&v, 0, sizeof v);
    v.engineMajor = 3;
    v.engineMinor = 100;
    v.dllMajor = 2;
    v.dllMinor = 0;
    v.day = 5;
    v.month = 7;
    v.year = 2024;
    std::strcpy(v.homepage, "https://lame.example");
    BePortInformation port;
    std::memset(&port, 0, sizeof port);
    std::strcpy(port.author, "Someone");
    std::strcpy(port.homepage, "https://port.example");
    // A homepage filled to the last byte without a terminator is not read beyond its field.
    std::memset(v.homepage, 'h', sizeof v.homepage);
    port.vbrSupported = 0;
    // Exactly as long as the field, so one character read beyond it, or one dropped, breaks the
    // comparison. The numbers show the padding: DLL version 2.0 prints as 02.00 and day 5 of month
    // 7 as 05/07, while the encoder's major version stays 3.
    std::string h(sizeof v.homepage, 'h');
    EXPECT_EQ(
        FormatPluginInfo(v, port),
        "Encoder version: 3.100\nDLL version: 02.00\nCompiled on: 05/07/2024\nHomepage: " + h +
            "\n\nPorted to Quillet:\nSomeone\nhttps://port.example\n\nThis plugin does not "
            "support VBR encoding\n");
    port.vbrSupported = 1;
    EXPECT_NE(FormatPluginInfo(v, port).find("\n\nThis plugin does support VBR encoding\n"),
              std::string::npos);
}

TEST_F(PluginLoader, QueriesLoadAndReleaseTheirOwnLibrary) {
    const Hwnd owner = 77;
    EXPECT_EQ(ShowPluginInfo(owner, PluginPath("lame_enc").c_str(), 0), 1);
    ASSERT_EQ(prompt_.Boxes().size(), 1u);
    // Copied, so the checks do not depend on the prompt's list staying as it is.
    MessageBoxRequest box = prompt_.Boxes()[0];
    EXPECT_EQ(box.owner, owner);
    EXPECT_EQ(box.style, MB_OK | MB_INFORMATION | MB_MOVEABLE);
    EXPECT_FALSE(box.caption.empty());
    EXPECT_NE(box.text.find("This plugin does support VBR encoding\n"), std::string::npos);

    // Quiet, or no owner: no box.
    EXPECT_EQ(ShowPluginInfo(owner, PluginPath("lame_enc").c_str(), 1), 1);
    EXPECT_EQ(ShowPluginInfo(kNoOwner, PluginPath("lame_enc").c_str(), 0), 1);
    // The list keeps growing over the test, so a count still at 1 shows that neither call added a
    // box.
    EXPECT_EQ(prompt_.Boxes().size(), 1u);

    // A failed query answers 0 and shows no box, although an owner is given and quiet is off; the
    // count further down confirms it.
    EXPECT_EQ(ShowPluginInfo(owner, PluginPath("lame_enc_no_beVersion").c_str(), 0), 0);
    EXPECT_EQ(ShowPluginInfo(owner, PluginPath("lame_enc_no_bePortInformation").c_str(), 0), 0);
    EXPECT_EQ(ShowPluginInfo(owner, "/nonexistent.so", 0), 0);
    // Entry points the query does not need may be missing.
    EXPECT_EQ(ShowPluginInfo(kNoOwner, PluginPath("lame_enc_no_beInitStream").c_str(), 1), 1);
    EXPECT_EQ(prompt_.Boxes().size(), 1u);

    EXPECT_EQ(PluginSupportsVbr(PluginPath("lame_enc").c_str()), 1);
    EXPECT_EQ(PluginSupportsVbr(PluginPath("lame_enc_no_bePortInformation").c_str()), 0);
    EXPECT_EQ(PluginSupportsVbr("/nonexistent.so"), 0);
    // Unlike LoadMp3Plugin, the queries write no status text, not even for a library that can not
    // be opened.
    EXPECT_TRUE(status_.Texts().empty());
}

TEST_F(PluginLoader, ConfiguredPlugin) {
    // Unset: the program's own plug-in.
    EXPECT_EQ(ProgramOwnPlugin(), PluginPath("lame_enc"));
    EXPECT_TRUE(ConfiguredPluginUsable());
    EXPECT_TRUE(ConfiguredPluginSupportsVbr());
    SetText(SettingId::Mp3Plugin, PluginPath("lame_enc"));
    EXPECT_TRUE(ConfiguredPluginUsable());
    EXPECT_TRUE(ConfiguredPluginSupportsVbr());
    SetText(SettingId::Mp3Plugin, PluginPath("lame_enc_no_bePortInformation"));
    // The file exists and is trusted, so the missing bePortInformation alone makes it unusable, in
    // line with the -1 that LoadMp3Plugin returns for it.
    EXPECT_FALSE(ConfiguredPluginUsable());
    EXPECT_FALSE(ConfiguredPluginSupportsVbr());
    SetText(SettingId::Mp3Plugin, "/nonexistent.so");
    EXPECT_FALSE(ConfiguredPluginUsable());
}

}  // namespace
