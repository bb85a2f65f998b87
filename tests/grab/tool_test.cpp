// quillet-grab as a user runs it: settings from QUILLET.INI in the current directory.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/grab/grab_fixture.h"

namespace {

class GrabTool : public GrabTest {
  protected:
    int RunTool(const std::string& args, std::string* output = nullptr) {
        int status = 0;
        std::string out = cdtest::Run(
            cdtest::Quote(QUILLET_GRAB_TOOL) + " " + args + " </dev/null 2>&1", &status);
        if (output != nullptr)
            *output = out;
        return status;
    }
};

TEST_F(GrabTool, WritesTheTracksAndDeclinesToOverwriteWithoutATerminal) {
    const std::string bin = UseDisc("--lengths 40,30,20");
    _CduTerm();
    SetText(SettingId::GeneralFormat, "RAW");
    SetText(SettingId::FilesDirectory, out_);
    SetInt(SettingId::FilesCreateDirs, 1);
    SetText(SettingId::FilesDirPattern, "%a - %t");
    SetText(SettingId::FilesFilePattern, "%n %s");
    std::string output;
    ASSERT_EQ(RunTool("--artist Band --title ../Disc 1 3", &output), 0) << output;
    const std::string dir = out_ + "/Band - .._Disc";
    EXPECT_EQ(ReadFile(dir + "/01 Audio - Track  1.RAW"), bin.substr(0, 40 * 2352));
    EXPECT_EQ(ReadFile(dir + "/03 Audio - Track  3.RAW"), bin.substr(70 * 2352));
    EXPECT_FALSE(std::filesystem::exists(dir + "/02 Audio - Track  2.RAW"));
    EXPECT_NE(output.find("track 3: 20/20 sectors"), std::string::npos) << output;

    // Again: the files exist, and without a terminal the answer is No.
    cdtest::WriteFile(dir + "/01 Audio - Track  1.RAW", "kept");
    EXPECT_NE(RunTool("--artist Band --title ../Disc 1", &output), 0);
    EXPECT_EQ(ReadFile(dir + "/01 Audio - Track  1.RAW"), "kept");
    EXPECT_NE(output.find("exist. User canceled acction"), std::string::npos) << output;

    EXPECT_EQ(RunTool("7", &output), 1);  // no such track
    EXPECT_EQ(RunTool("--year x", &output), 2);
}

// A profile the settings notebook never filled still names every file, and a data track is not
// written as sound.
TEST_F(GrabTool, UnsetPatternNamesFilesAndDataTracksAreLeftOut) {
    UseDisc("--lengths 20,20 --data-track");
    _CduTerm();
    SetText(SettingId::GeneralFormat, "RAW");
    SetText(SettingId::FilesDirectory, out_);
    std::string output;
    ASSERT_EQ(RunTool("", &output), 0) << output;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Unknown - 01 - Audio - Track  1.RAW",
                                               "Unknown - 02 - Audio - Track  2.RAW"}))
        << output;

    EXPECT_EQ(RunTool("3", &output), 1);
    EXPECT_NE(output.find("track 3 is a data track"), std::string::npos) << output;
}

}  // namespace
