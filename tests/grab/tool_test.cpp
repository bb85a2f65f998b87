// quillet-grab as a user runs it: settings from QUILLET.INI in the current directory.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "grab/wavfile.h"
#include "tests/grab/encoded_files.h"
#include "tests/grab/grab_fixture.h"
#include "tests/support/childprocess.h"
#include "tests/support/run_command.h"

namespace {

// The sectors the output's line "track 1: partial: N of TOTAL sectors in OUT/01.partial.flac"
// says were kept; none without such a line.
std::optional<std::uint64_t> KeptSectorsOfFlacTrack1(const std::string& output, std::uint32_t total,
                                                     const std::string& out) {
    std::smatch kept;
    const std::regex line("track 1: partial: ([0-9]+) of " + std::to_string(total) +
                          " sectors in " + out + "/01\\.partial\\.flac");
    if (!std::regex_search(output, kept, line))
        return std::nullopt;
    return std::stoull(kept[1].str());
}

class GrabTool : public GrabTest {
  protected:
    // Standard output and error together.
    int RunTool(const std::string& args, std::string* output = nullptr) {
        int status = 0;
        std::string out = testsupport::RunCommand(
            testsupport::ShellQuote(QUILLET_GRAB_TOOL) + " " + args + " </dev/null 2>&1", &status);
        if (output != nullptr)
            *output = out;
        return status;
    }
    // Standard output alone; standard error into *errors.
    int RunSplit(const std::string& args, std::string* out, std::string* errors) {
        int status = 0;
        const std::string file = (dir_ / "stderr.txt").string();
        *out = testsupport::RunCommand(testsupport::ShellQuote(QUILLET_GRAB_TOOL) + " " + args +
                                           " </dev/null 2>" + testsupport::ShellQuote(file),
                                       &status);
        *errors = ReadFile(file);
        return status;
    }
    // The tool's standard output with the checksum values masked, which depend on the samples.
    static std::string MaskSums(const std::string& out) {
        static const std::regex sums(
            "CRC32 [0-9A-F]{8}  AccurateRip v1 [0-9A-F]{8}  v2 [0-9A-F]{8}");
        return std::regex_replace(out, sums, "CRC32 *");
    }
};

TEST_F(GrabTool, WritesTheTracksAndOverwritesOnlyWhenForced) {
    const std::string bin = UseDisc("--lengths 40,30,20");
    _CduTerm();
    SetText(SettingId::GeneralFormat, "RAW");
    SetText(SettingId::FilesDirectory, out_);
    SetInt(SettingId::FilesCreateDirs, 1);
    SetText(SettingId::FilesDirPattern, "%a - %t");
    SetText(SettingId::FilesFilePattern, "%n %s");
    std::string out, errors;
    ASSERT_EQ(RunSplit("--artist Band --title ../Disc 1 3", &out, &errors), 0) << errors;
    const std::string dir = out_ + "/Band - .._Disc";
    EXPECT_EQ(ReadFile(dir + "/01 Audio - Track  1.RAW"), bin.substr(0, 40 * 2352));
    EXPECT_EQ(ReadFile(dir + "/03 Audio - Track  3.RAW"), bin.substr(70 * 2352));
    EXPECT_FALSE(std::filesystem::exists(dir + "/02 Audio - Track  2.RAW"));
    // Not a terminal: the written files, the checksums and the log alone, no progress.
    const std::string log = "rip log: " + dir + "/quillet-rip.log\n";
    // A run of good tracks names its cue sheet and playlist too.
    const std::string listings =
        "cue sheet: " + dir + "/Band - .._Disc.cue\nplaylist: " + dir + "/Band - .._Disc.m3u8\n";
    EXPECT_EQ(MaskSums(out), "track 1: " + dir + "/01 Audio - Track  1.RAW\ntrack 1: CRC32 *\n" +
                                 "track 3: " + dir +
                                 "/03 Audio - Track  3.RAW\ntrack 3: CRC32 *\n" + log + listings);
    EXPECT_EQ(errors, "");

    // Again: the files exist, and without a terminal the answer is No.
    cdtest::WriteFile(dir + "/01 Audio - Track  1.RAW", "kept");
    EXPECT_EQ(RunSplit("--artist Band --title ../Disc 1", &out, &errors), 1);
    EXPECT_EQ(ReadFile(dir + "/01 Audio - Track  1.RAW"), "kept");
    EXPECT_EQ(out, log);
    EXPECT_NE(errors.find("exist. User canceled acction"), std::string::npos) << errors;
    EXPECT_NE(errors.find("track 1: not written: the file exists (--force overwrites it)"),
              std::string::npos)
        << errors;
    // --force (or -f) overwrites without asking.
    EXPECT_EQ(RunSplit("-f --artist=Band -t ../Disc 1", &out, &errors), 0) << errors;
    EXPECT_EQ(ReadFile(dir + "/01 Audio - Track  1.RAW"), bin.substr(0, 40 * 2352));
    EXPECT_EQ(errors, "");

    EXPECT_EQ(RunTool("7", &out), 1);  // no such track
    EXPECT_NE(out.find("the disc has no track 7 (it has 3)"), std::string::npos) << out;
    for (const char* bad : {"--year x", "--year", "0", "--genre 148", "--artist", "-x"}) {
        EXPECT_EQ(RunSplit(bad, &out, &errors), 2) << bad;
        EXPECT_NE(errors.find("Try 'quillet-grab --help'"), std::string::npos) << errors;
    }
}

// The MP3 plug-in runs only when it is trusted: the build tree's own as that file, or a file
// --allow-plugin trusted, as long as it is unchanged. helper.so marks each run of its code in
// helper-ran. The steps run in order, each on an empty output directory.
TEST_F(GrabTool, RunsOnlyATrustedPlugin) {
    UseDisc("--lengths 20");
    _CduTerm();
    SetText(SettingId::GeneralBitrate, "128");
    SetText(SettingId::FilesDirectory, out_);
    SetText(SettingId::FilesFilePattern, "%n");
    const std::string helper = (dir_ / "helper.so").string();
    std::filesystem::copy_file(QUILLET_HELPER_PLUGIN, helper);
    const std::string fifo = (dir_ / "fifo.so").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string neverTrusted =
        " is not trusted (it is not the installed plug-in and was never trusted)\n";
    const std::string noPort = std::string(LAME_ENC_DIR) + "/lame_enc_no_bePortInformation.so";
    const struct {
        const char* what;
        const char* format;
        std::string plugin;
        std::string args;
        int exit;
        std::string said;  // on standard error
        std::size_t runs;  // of helper.so so far
    } steps[] = {
        {"WAV needs no plug-in", "WAV", "./helper.so", "", 0, "", 0},
        {"the folder's own", "MP3", "./helper.so", "", 1,
         "quillet-grab: MP3 plug-in " + helper + neverTrusted, 0},
        {"a test build beside the build tree's", "MP3", noPort, "", 1,
         "quillet-grab: MP3 plug-in " + noPort + neverTrusted, 0},
        {"the build tree's own", "MP3", std::string(LAME_ENC_DIR) + "/lame_enc.so", "", 0, "", 0},
        {"allowed", "MP3", "./helper.so", "--allow-plugin ./helper.so", 0, "", 1},
        {"allowed before", "MP3", "./helper.so", "", 0, "", 2},
        {"changed since", "MP3", "./helper.so", "", 1,
         "quillet-grab: MP3 plug-in " + helper +
             " is not trusted (it changed since it was trusted)",
         2},
        {"a named pipe", "MP3", "./fifo.so", "", 1,
         "quillet-grab: MP3 plug-in " + fifo + " can not be used (it is not a regular file)\n", 2},
        {"a named pipe allowed", "MP3", "./fifo.so", "--allow-plugin=./fifo.so", 1,
         "quillet-grab: can not allow the MP3 plug-in ./fifo.so (it is not a regular file)\n", 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (std::string(step.what) == "changed since")
            cdtest::WriteFile(helper, ReadFile(helper) + "x");
        for (const auto& entry : std::filesystem::directory_iterator(out_))
            std::filesystem::remove(entry.path());
        SetText(SettingId::GeneralFormat, step.format);
        SetText(SettingId::Mp3Plugin, step.plugin);
        std::string out, errors;
        EXPECT_EQ(RunSplit(step.args + " 1", &out, &errors), step.exit) << errors;
        if (!step.said.empty()) {
            EXPECT_NE(errors.find(step.said), std::string::npos) << errors;
        }
        const std::string marks = ReadFile((dir_ / "helper-ran").string());
        EXPECT_EQ(static_cast<std::size_t>(std::count(marks.begin(), marks.end(), '\n')),
                  step.runs);
        const std::string file = out_ + "/01." + step.format;
        EXPECT_EQ(std::filesystem::exists(file), step.exit == 0) << out;
        // A refused plug-in is refused before the disc is read: no rip log either.
        if (step.exit != 0) {
            EXPECT_TRUE(std::filesystem::is_empty(out_));
        }
    }
}

// On a terminal the progress is one line that each report rewrites, ended before the result.
TEST_F(GrabTool, ProgressIsOneRewrittenLineOnATerminal) {
    UseDisc("--lengths 30");
    _CduTerm();
    SetText(SettingId::GeneralFormat, "RAW");
    SetText(SettingId::FilesDirectory, out_);
    const std::string command = testsupport::ShellQuote(QUILLET_GRAB_TOOL) + " 1";
    std::string screen = testsupport::RunCommand("script -qec " + testsupport::ShellQuote(command) +
                                                 " /dev/null </dev/null");
    EXPECT_NE(screen.find("\rtrack 1: 30/30 sectors"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\x1b[K"), std::string::npos) << screen;
    // One line of progress, then the result on a line of its own.
    const std::size_t result = screen.find("track 1: " + out_);
    ASSERT_NE(result, std::string::npos) << screen;
    EXPECT_EQ(screen.substr(0, result).find('\n'), result - 1) << screen;
}

// A profile without General/Format, or with it emptied, writes WAV and stores it, as the
// program's toolbar shows and stores it; a profile that cannot take the default says so.
TEST_F(GrabTool, FreshProfileWritesWavLikeTheProgram) {
    UseDisc("--lengths 20");
    _CduTerm();
    for (const char* format : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(format == nullptr ? "absent" : "emptied");
        std::filesystem::remove(kProfileName);
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
        // Fresh but for the AccurateRip lookup, which would ask the Internet.
        SetInt(SettingId::AccurateRipLookup, 0);
        if (format != nullptr)
            SetText(SettingId::GeneralFormat, format);
        SetText(SettingId::FilesDirectory, out_);
        std::string out, errors;
        ASSERT_EQ(RunSplit("", &out, &errors), 0) << errors;
        EXPECT_EQ(MaskSums(out),
                  "track 1: " + out_ + "/Unknown - 01 - Audio - Track  1.WAV\ntrack 1: CRC32 *\n" +
                      "rip log: " + out_ + "/quillet-rip.log\ncue sheet: " + out_ +
                      "/Unknown - Unknown.cue\nplaylist: " + out_ + "/Unknown - Unknown.m3u8\n");
        EXPECT_NE(ReadFile(kProfileName).find("Format = \"WAV\""), std::string::npos)
            << ReadFile(kProfileName);
    }

    std::filesystem::remove(kProfileName);
    std::filesystem::create_directory(kProfileName);
    std::string out, errors;
    EXPECT_EQ(RunSplit("", &out, &errors), 1);
    EXPECT_EQ(out, "");
    EXPECT_NE(errors.find("no output format is set (General/Format in QUILLET.INI) and the "
                          "default WAV could not be stored there"),
              std::string::npos)
        << errors;
    std::filesystem::remove(kProfileName);
}

// MP3 with no plug-in named: the program's own (here the build tree's) encodes it, and the file
// decodes to the track's length.
TEST_F(GrabTool, Mp3WithoutAPluginNamedUsesTheProgramsOwn) {
    UseDisc("--lengths 40");
    _CduTerm();
    SetText(SettingId::GeneralFormat, "MP3");
    SetText(SettingId::FilesDirectory, out_);
    SetText(SettingId::FilesFilePattern, "%n");
    std::string out, errors;
    ASSERT_EQ(RunSplit("", &out, &errors), 0) << errors;
    EXPECT_NE(out.find("track 1: " + out_ + "/01.MP3"), std::string::npos) << out;
    const std::string decoded = (dir_ / "decoded.raw").string();
    ASSERT_EQ(std::system(("mpg123 -q -s " + testsupport::ShellQuote(out_ + "/01.MP3") + " > " +
                           testsupport::ShellQuote(decoded))
                              .c_str()),
              0);
    const std::uintmax_t pairs = 40u * 588u;
    EXPECT_GE(std::filesystem::file_size(decoded) / 4 + 1152, pairs);
}

// A fresh profile writes where users keep music, made when it is missing, not into the
// directory the tool was started from.
TEST_F(GrabTool, FreshProfileWritesIntoTheMusicDirectory) {
    UseDisc("--lengths 20");
    _CduTerm();
    const std::string music = (dir_ / "home" / "Music").string();
    testfiles::EnvValue musicVar("XDG_MUSIC_DIR", music);
    SetText(SettingId::FilesFilePattern, "%n");
    std::string out, errors;
    ASSERT_EQ(RunSplit("", &out, &errors), 0) << errors;
    EXPECT_NE(out.find("track 1: " + music + "/01.WAV"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(music + "/quillet-rip.log"));
    EXPECT_FALSE(std::filesystem::exists("01.WAV"));
}

// Each encoded kind the program offers, written by the tool: named by what the toolbar stores (in
// any case, as the grab reads it), with its extension, whole, its checksums printed.
TEST_F(GrabTool, WritesFlacOpusAndOggVorbis) {
    const std::string bin = UseDisc("--lengths 90,60");
    _CduTerm();
    SetText(SettingId::FilesDirectory, out_);
    SetText(SettingId::FilesFilePattern, "%n");
    const struct {
        const char* format;
        int kind;
        const char* extension;
    } cases[] = {{"FLA", kGrabFlac, ".flac"},
                 {"OPU", kGrabOpus, ".opus"},
                 {"OGG", kGrabVorbis, ".ogg"},
                 {"Opu", kGrabOpus, ".opus"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        SetText(SettingId::GeneralFormat, c.format);
        std::string out, errors;
        ASSERT_EQ(RunSplit("1 2", &out, &errors), 0) << errors;
        EXPECT_EQ(errors, "");
        const std::string one = out_ + "/01" + c.extension, two = out_ + "/02" + c.extension;
        EXPECT_EQ(MaskSums(out), "track 1: " + one + "\ntrack 1: CRC32 *\ntrack 2: " + two +
                                     "\ntrack 2: CRC32 *\nrip log: " + out_ +
                                     "/quillet-rip.log\ncue sheet: " + out_ +
                                     "/Unknown - Unknown.cue\nplaylist: " + out_ +
                                     "/Unknown - Unknown.m3u8\n");
        encoded::ExpectEncodedTrack(c.kind, one, dir_.string(), bin.substr(0, 90 * 2352));
        if (c.kind == kGrabFlac) {
            // Tagged as the ID3 page says, with the track's and the album's ReplayGain.
            const std::string tags = testsupport::RunCommand("metaflac --export-tags-to=- " +
                                                             testsupport::ShellQuote(one));
            for (const char* field : {"TITLE=Audio - Track  1", "TRACKNUMBER=1", "TRACKTOTAL=2",
                                      "REPLAYGAIN_TRACK_GAIN=", "REPLAYGAIN_ALBUM_GAIN="})
                EXPECT_NE(tags.find(field), std::string::npos) << field << "\n" << tags;
        }
        encoded::ExpectEncodedTrack(c.kind, two, dir_.string(), bin.substr(90 * 2352));
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
    }
}

// A copy of the tool with no formats module where it looks, or one that is no module: an
// encoded track (MP3 too, whose ID3v2 tag is the module's) is not written and the message
// names the file and the loader's reason; WAV is written all the same.
TEST_F(GrabTool, WithoutItsFormatsModuleAnEncodedTrackIsNotWrittenAndWavStillIs) {
    const std::filesystem::path bin = dir_ / "bin";
    std::filesystem::create_directory(bin);
    const std::string tool = (bin / "quillet-grab").string();
    std::filesystem::copy_file(QUILLET_GRAB_TOOL, tool);
    const std::vector<std::string> dirs = {bin.string(), (dir_ / "lib/quillet").string()};
    for (const std::string& dir : dirs) {
        if (std::filesystem::exists(dir + "/quillet-formats.so"))
            GTEST_SKIP() << dir << " holds a formats module";
    }
    UseDisc("--lengths 20");
    _CduTerm();
    SetInt(SettingId::AccurateRipLookup, 0);
    SetText(SettingId::FilesDirectory, out_);
    SetText(SettingId::FilesFilePattern, "%n");
    auto run = [&](std::string* errors) {
        int status = 0;
        const std::string file = (dir_ / "stderr.txt").string();
        testsupport::RunCommand(testsupport::ShellQuote(tool) + " 1 </dev/null >/dev/null 2>" +
                                    testsupport::ShellQuote(file),
                                &status);
        *errors = ReadFile(file);
        return status;
    };
    const struct {
        const char* module;  // what lies beside the tool as quillet-formats.so; none if null
        const char* named;   // the file the message names (empty: wherever it looked last)
        const char* reason;  // in dlerror's reason
    } cases[] = {{nullptr, "", "No such file or directory"},
                 {"no module", "bin/quillet-formats.so", "bin/quillet-formats.so: "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module != nullptr ? c.module : "none");
        if (c.module != nullptr)
            cdtest::WriteFile((bin / "quillet-formats.so").string(), c.module);
        for (const char* format : {"FLA", "OPU", "OGG", "MP3"}) {
            SetText(SettingId::GeneralFormat, format);
            std::string errors;
            EXPECT_EQ(run(&errors), 1) << format;
            const std::string named =
                *c.named != '\0' ? (dir_ / c.named).string() + " " : std::string();
            EXPECT_NE(errors.find("The formats module " + named), std::string::npos) << errors;
            EXPECT_NE(errors.find("quillet-formats.so could not be loaded: "), std::string::npos)
                << errors;
            EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
            EXPECT_NE(errors.find("track 1: not written: its encoder could not be started"),
                      std::string::npos)
                << errors;
            for (const auto& e : std::filesystem::directory_iterator(out_))
                EXPECT_NE(e.path().filename().string().rfind("01", 0), 0u) << e.path();
        }
        SetText(SettingId::GeneralFormat, "WAV");
        std::string errors;
        EXPECT_EQ(run(&errors), 0) << errors;
        EXPECT_TRUE(std::filesystem::exists(out_ + "/01.WAV"));
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
    }
}

// What the tool says about settings that allow no writing: the key, the value, the reason.
TEST_F(GrabTool, SaysWhatIsWrongWithTheFormatAndDirectory) {
    UseDisc("--lengths 20");
    _CduTerm();
    cdtest::WriteFile((dir_ / "plain").string(), "x");
    struct Case {
        const char* what;
        const char* format;     // null: absent
        std::string directory;  // Files/Directory
        std::string said;
    };
    const Case cases[] = {
        {"lower case", "wav", out_, "can not write the format \"wav\" (General/Format"},
        {"unknown format", "AAC", out_,
         "the formats are WAV, RAW, MP3, FLA (FLAC), OPU (Opus) and OGG (Ogg Vorbis)"},
        // FLAC, Opus and Ogg Vorbis by the whole text that the toolbar stores.
        {"a label uncut", "FLAC", out_, "can not write the format \"FLAC\""},
        {"first letter only", "Wave", out_, "can not write the format \"Wave\""},
        {"missing directory", "WAV", out_ + "/gone",
         "output directory \"" + std::string(out_) + "/gone\""},
        {"missing directory's reason", "WAV", out_ + "/gone", "it does not exist"},
        {"a file", "WAV", (dir_ / "plain").string(), "it is not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(kProfileName);
        if (c.format != nullptr)
            SetText(SettingId::GeneralFormat, c.format);
        SetText(SettingId::FilesDirectory, c.directory);
        std::string out, errors;
        EXPECT_EQ(RunSplit("", &out, &errors), 1);
        EXPECT_EQ(out, "");
        EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
        EXPECT_EQ(errors.find("result"), std::string::npos) << errors;
        EXPECT_TRUE(std::filesystem::is_empty(out_));
    }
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
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "Unknown - 01 - Audio - Track  1.RAW", "Unknown - 02 - Audio - Track  2.RAW",
                  "Unknown - Unknown.cue", "Unknown - Unknown.m3u8", "quillet-rip.log"}))
        << output;

    EXPECT_EQ(RunTool("3", &output), 1);
    EXPECT_NE(output.find("track 3 is a data track"), std::string::npos) << output;
}

// What is left of a track cut short: only its partial file, holding exactly the sectors read,
// which are the track's first ones, under a header that announces just those.
void ExpectPartialWav(const std::string& path, const std::string& track) {
    const std::string file = testfiles::ReadFile(path);
    ASSERT_GT(file.size(), kWavHeaderBytes) << path;
    const std::size_t data = file.size() - kWavHeaderBytes;
    EXPECT_EQ(data % kAudioSectorBytes, 0u) << path;
    EXPECT_LT(data, track.size()) << path;
    auto header = BuildWavHeader(static_cast<std::uint32_t>(data / kAudioSectorBytes));
    EXPECT_EQ(file.substr(0, kWavHeaderBytes),
              std::string(reinterpret_cast<const char*>(header.data()), header.size()))
        << path;
    EXPECT_TRUE(file.compare(kWavHeaderBytes, data, track, 0, data) == 0) << path;
    // A real reader agrees.
    EXPECT_EQ(testsupport::RunCommand("soxi -s " + testsupport::ShellQuote(path)),
              std::to_string(data / 4) + "\n");
}

// The tool stops in the second burst of track 1 (sector 50 is not found 60 times, each try
// followed by a real 50 ms wait), so a test can act while the first burst is in the temporary
// file.
class GrabToolStalled : public GrabTool {
  protected:
    void SetUp() override {
        GrabTool::SetUp();
        bin_ = UseDisc("--lengths 300,300");
        _CduTerm();
        SetText(SettingId::GeneralFormat, "WAV");
        SetText(SettingId::FilesDirectory, out_);
        SetText(SettingId::FilesFilePattern, "%n");
        SetInt(SettingId::AdvancedSecBurst, 27);
        SetInt(SettingId::AdvancedSecRetry, 999);
        SetInt(SettingId::AdvancedSpinDelay, 50);
        log_ = (dir_ / "tool.log").string();
    }
    // The tool with the given track numbers, its output and errors in log_.
    std::unique_ptr<testfiles::ChildProcess> Start(const std::vector<std::string>& tracks) {
        std::vector<std::string> argv{QUILLET_GRAB_TOOL};
        argv.insert(argv.end(), tracks.begin(), tracks.end());
        auto tool = std::make_unique<testfiles::ChildProcess>();
        ::setenv("QUILLET_FAULTS", "readlong:50:8:60", 1);
        EXPECT_TRUE(tool->Start(argv, log_));
        ::unsetenv("QUILLET_FAULTS");
        return tool;
    }
    // Waits (at most 20 s) until the temporary file of track 1 holds its header and first burst.
    bool WaitForFirstBurst() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(out_, ec)) {
                if (e.path().filename().string().starts_with(".01.WAV.") &&
                    e.file_size(ec) == kWavHeaderBytes + 27 * kAudioSectorBytes)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Waits (at most 20 s) until the temporary file of track 1 as FLAC holds more than its
    // header: the encoder has written the first burst's frames.
    bool WaitForFirstFlacFrames() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(out_, ec)) {
                if (e.path().filename().string().starts_with(".01.flac.") &&
                    e.file_size(ec) > 16384)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string Log() const { return testfiles::ReadFile(log_); }

    std::string bin_;
    std::string log_;
};

TEST_F(GrabToolStalled, TerminatedKeepsThePartialTrackAndSaysSo) {
    auto tool = Start({"1", "2"});
    ASSERT_TRUE(WaitForFirstBurst()) << Log();
    tool->Signal(SIGTERM);
    // The burst being read is finished, then the run ends: track 2 is never started.
    EXPECT_EQ(tool->Wait(), 3) << Log();
    EXPECT_EQ(OutputNames(), (std::vector<std::string>{"01.partial.WAV", "quillet-rip.log"}))
        << Log();
    ExpectPartialWav(out_ + "/01.partial.WAV", bin_.substr(0, 300 * kAudioSectorBytes));
    EXPECT_EQ(std::filesystem::file_size(out_ + "/01.partial.WAV"),
              kWavHeaderBytes + 54 * kAudioSectorBytes);
    const std::string log = Log();
    EXPECT_NE(log.find("track 1: partial: 54 of 300 sectors in " + out_ + "/01.partial.WAV"),
              std::string::npos)
        << log;
    EXPECT_NE(
        log.find("Tracks 1 and 2 are not clean copies (track 1 kept as a .partial file; see " +
                 out_ + "/quillet-rip.log)"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("300/300 sectors"), std::string::npos) << log;
}

TEST_F(GrabToolStalled, KilledLeavesOnlyTheTemporaryName) {
    auto tool = Start({"1"});
    ASSERT_TRUE(WaitForFirstBurst()) << Log();
    tool->Signal(SIGKILL);
    EXPECT_EQ(tool->Wait(), 128 + SIGKILL);
    const std::vector<std::string> names = OutputNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\.01\.WAV\.[A-Za-z0-9]{6})"))) << names[0];
    EXPECT_EQ(names[1], "quillet-rip.log");
}

// The same for FLAC, encoded on its own thread: the tool ends with a FLAC file under the partial
// name that passes flac -t and decodes to exactly the sectors the log says it holds; killed, it
// leaves only the temporary name.
TEST_F(GrabToolStalled, TerminatedKeepsAPartialFlacThatDecodes) {
    SetText(SettingId::GeneralFormat, "FLA");
    auto tool = Start({"1", "2"});
    ASSERT_TRUE(WaitForFirstFlacFrames()) << Log();
    tool->Signal(SIGTERM);
    EXPECT_EQ(tool->Wait(), 3) << Log();
    EXPECT_EQ(OutputNames(), (std::vector<std::string>{"01.partial.flac", "quillet-rip.log"}))
        << Log();
    const std::optional<std::uint64_t> sectors = KeptSectorsOfFlacTrack1(Log(), 300, out_);
    ASSERT_TRUE(sectors.has_value()) << Log();
    EXPECT_GE(*sectors, 27u);
    EXPECT_LT(*sectors, 300u);
    encoded::ExpectEncodedTrack(kGrabFlac, out_ + "/01.partial.flac", dir_.string(),
                                bin_.substr(0, *sectors * kAudioSectorBytes));
}

TEST_F(GrabToolStalled, KilledWhileEncodingLeavesOnlyTheTemporaryName) {
    SetText(SettingId::GeneralFormat, "FLA");
    auto tool = Start({"1"});
    ASSERT_TRUE(WaitForFirstFlacFrames()) << Log();
    tool->Signal(SIGKILL);
    EXPECT_EQ(tool->Wait(), 128 + SIGKILL);
    const std::vector<std::string> names = OutputNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\.01\.flac\.[A-Za-z0-9]{6})")))
        << names[0];
    EXPECT_EQ(names[1], "quillet-rip.log");
}

TEST_F(GrabToolStalled, DirectoryRemovedMidTrackIsAFailure) {
    auto tool = Start({"1"});
    ASSERT_TRUE(WaitForFirstBurst()) << Log();
    std::filesystem::remove_all(out_);
    EXPECT_EQ(tool->Wait(), 1) << Log();
    const std::string log = Log();
    EXPECT_NE(
        log.find("Can not write file " + out_ + "/01.WAV (it was removed while it was written)"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("track 1: not written"), std::string::npos) << log;
    EXPECT_EQ(log.find("300/300 sectors"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(out_));
}

// A verified read stuck on a long stretch that never reads (every re-read failing at once, the
// highest re-read limit): SIGTERM still ends the run, with what was read kept as partial.
TEST_F(GrabToolStalled, TerminatedWhileAVerifiedReadIsStuck) {
    SetInt(SettingId::AdvancedJitterOpts, 1);
    SetInt(SettingId::AdvancedJittRetry, 999);
    SetInt(SettingId::AdvancedContAfterFail, 1);
    const std::string requests = (dir_ / "requests.log").string();
    ::setenv("QUILLET_FAULTS", "readlong:150-299:8:0;nowait", 1);
    ::setenv("QUILLET_FAULTS_LOG", requests.c_str(), 1);
    testfiles::ChildProcess tool;
    EXPECT_TRUE(tool.Start({QUILLET_GRAB_TOOL, "1"}, log_));
    ::unsetenv("QUILLET_FAULTS");
    ::unsetenv("QUILLET_FAULTS_LOG");
    // Stuck: thousands of failed requests on the stretch.
    auto stuck = [&] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(requests, ec);
        return !ec && size > 200000;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stuck() && tool.Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(stuck()) << Log();
    ASSERT_TRUE(tool.Running()) << Log();
    tool.Signal(SIGTERM);
    // A hang is what this test is about, so it is cut off rather than waited for.
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tool.Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (tool.Running())
        tool.Signal(SIGKILL);
    EXPECT_EQ(tool.Wait(), 3) << Log();
    const std::string log = Log();
    EXPECT_NE(log.find("PARTIAL: cancelled"), std::string::npos) << log;
    EXPECT_EQ(OutputNames(), (std::vector<std::string>{"01.partial.WAV", "quillet-rip.log"}))
        << log;
}

// A disk that is full after `kib` KiB: a tmpfs on the output directory where the test may
// mount one (as root), else a file size limit (RLIMIT_FSIZE, the kernel's own EFBIG) as large.
class FullDisk {
  public:
    FullDisk(const std::string& dir, int kib) {
        const std::string size = "size=" + std::to_string(kib) + "k";
        if (::geteuid() == 0 && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) == 0)
            mounted_ = dir;
        else
            limit_ =
                "trap '' XFSZ; ulimit -f " + std::to_string(kib * 2) + "; ";  // 512-byte blocks
    }
    ~FullDisk() { Unmount(); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool Mounted() const { return !mounted_.empty(); }
    void Unmount() {
        if (!mounted_.empty())
            ::umount2(mounted_.c_str(), MNT_DETACH);
        mounted_.clear();
    }
    // The grab tool on this disk, its output and error output together.
    std::string RunTool(const std::string& args, int* status) const {
        return testsupport::RunCommand(
            "sh -c " + testsupport::ShellQuote(limit_ + "exec " +
                                               testsupport::ShellQuote(QUILLET_GRAB_TOOL) + " " +
                                               args + " </dev/null 2>&1"),
            status);
    }

  private:
    std::string mounted_;
    std::string limit_;
};

// A full disk of 400 KiB.
TEST_F(GrabTool, FullDiskKeepsPartialTracksAndNoEmptyFiles) {
    const std::string bin = UseDisc("--lengths 300,300");
    _CduTerm();
    SetText(SettingId::GeneralFormat, "WAV");
    SetText(SettingId::FilesDirectory, out_);
    SetText(SettingId::FilesFilePattern, "%n");
    const FullDisk disk(out_, 400);
    int status = 0;
    std::string output = disk.RunTool("1 2", &status);
    EXPECT_EQ(status, 3) << output;
    EXPECT_NE(output.find(disk.Mounted() ? "No space left on device" : "File too large"),
              std::string::npos)
        << output;
    // Track 1 is kept partial; track 2 too, or (on the full tmpfs) nothing of it when no sector
    // fitted. No file carries a final name, none is empty, no temporary file is left.
    const std::vector<std::string> names = OutputNames();
    ASSERT_FALSE(names.empty()) << output;
    EXPECT_EQ(names[0], "01.partial.WAV") << output;
    for (const std::string& name : names) {
        if (name == "quillet-rip.log")
            continue;
        ASSERT_TRUE(name == "01.partial.WAV" || name == "02.partial.WAV") << name;
        const std::size_t track = name[1] == '1' ? 0 : 1;
        ExpectPartialWav(out_ + "/" + name,
                         bin.substr(track * 300 * kAudioSectorBytes, 300 * kAudioSectorBytes));
    }
    EXPECT_EQ(output.find("300/300 sectors"), std::string::npos) << output;
}

// The same full disk for FLAC, Opus and Ogg Vorbis: each track the disk refused is cut back to
// its last whole frame or page and kept as partial, and it checks and decodes to the sectors
// the tool says it kept. (Under the file size limit instead of the mount, the spool meets the
// limit too, so the reader ends the track; what is kept must check the same.)
TEST_F(GrabTool, FullDiskKeepsEncodedPartialsThatStillDecode) {
    const std::string bin = UseDisc("--lengths 300,300");
    _CduTerm();
    SetText(SettingId::FilesDirectory, out_);
    SetText(SettingId::FilesFilePattern, "%n");
    for (const encoded::KindCase& k : encoded::kKinds) {
        SCOPED_TRACE(k.format);
        SetText(SettingId::GeneralFormat, k.format);
        FullDisk disk(out_, 64);
        int status = 0;
        std::string output = disk.RunTool("1 2", &status);
        EXPECT_EQ(status, 3) << output;
        // Every track with a file is named with the sectors it keeps; at least the first.
        const std::regex kept("track ([12]): partial: ([0-9]+) of 300 sectors in " + out_ +
                              "/0[12]\\.partial\\" + k.extension);
        std::size_t files = 0;
        for (auto it = std::sregex_iterator(output.begin(), output.end(), kept);
             it != std::sregex_iterator(); ++it) {
            const std::size_t track = std::stoul((*it)[1].str()) - 1;
            const std::uint64_t sectors = std::stoull((*it)[2].str());
            EXPECT_GT(sectors, 0u);
            EXPECT_LT(sectors, 300u);
            const std::string path =
                out_ + "/0" + std::to_string(track + 1) + ".partial" + k.extension;
            encoded::ExpectCutShortTrack(
                k.kind, path, dir_.string(),
                bin.substr(track * 300 * kAudioSectorBytes, 300 * kAudioSectorBytes), sectors);
            ++files;
        }
        EXPECT_GE(files, 1u) << output;
        // No final name, no temporary file, nothing else.
        EXPECT_EQ(OutputNames().size(), files + 1) << output;
        disk.Unmount();
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
    }
}

// The same for a FLAC track split across the encoder threads: the disk refuses the file while a
// later segment is copied behind the ones before (on the tmpfs) or the spool meets the limit
// first; either way the file ends at its last whole frame and STREAMINFO says so.
TEST_F(GrabTool, FullDiskCutsASplitFlacTrackBackToAWholeFrame) {
    const std::string bin = UseDisc("--lengths 3000");
    _CduTerm();
    SetText(SettingId::FilesDirectory, out_);
    SetText(SettingId::FilesFilePattern, "%n");
    SetText(SettingId::GeneralFormat, "FLA");
    SetInt(SettingId::AdvancedEncoders, 4);
    FullDisk disk(out_, 3000);
    int status = 0;
    const std::string output = disk.RunTool("1", &status);
    EXPECT_EQ(status, 3) << output;
    const std::optional<std::uint64_t> sectors = KeptSectorsOfFlacTrack1(output, 3000, out_);
    ASSERT_TRUE(sectors.has_value()) << output;
    EXPECT_GT(*sectors, 0u);
    EXPECT_LT(*sectors, 3000u);
    encoded::ExpectCutShortTrack(kGrabFlac, out_ + "/01.partial.flac", dir_.string(), bin,
                                 *sectors);
    EXPECT_EQ(testsupport::RunCommand("metaflac --show-md5sum " +
                                      testsupport::ShellQuote(out_ + "/01.partial.flac")),
              std::string(32, '0') + "\n");
}

// A secure run as a user sees it: the checksums and corrections of every track, the
// rip log in the output directory, and an exit status that tells a partial track from a good one.
TEST_F(GrabTool, SecureRunLogsEveryTrackAndAPartialOneFailsTheRun) {
    const std::string bin = UseDisc("--lengths 60,80,70");
    _CduTerm();
    SetText(SettingId::GeneralFormat, "WAV");
    SetText(SettingId::FilesDirectory, out_);
    SetText(SettingId::FilesFilePattern, "%n");
    SetInt(SettingId::AdvancedJitterOpts, 1);
    SetInt(SettingId::AdvancedContAfterFail, 1);
    const std::string log = out_ + "/quillet-rip.log";
    std::string output;

    // Jitter in track 1 and a stretch of track 2 (sectors 90 and 91) that never reads.
    ::setenv("QUILLET_FAULTS", "readlong:20-25:shift=-40:2;readlong:90-91:8;nowait", 1);
    const int status = RunTool("", &output);
    ::unsetenv("QUILLET_FAULTS");
    EXPECT_EQ(status, 3) << output;
    EXPECT_NE(output.find("jitter fixes"), std::string::npos) << output;
    EXPECT_NE(output.find("2 sectors could not be read and were filled with silence"),
              std::string::npos)
        << output;
    EXPECT_EQ(ReadFile(out_ + "/01.WAV").substr(kWavHeaderBytes), bin.substr(0, 60 * 2352));
    std::string text = ReadFile(log);
    EXPECT_NE(text.find("Read mode: secure"), std::string::npos) << text;
    EXPECT_NE(text.find("continue after failure: yes"), std::string::npos) << text;
    EXPECT_NE(text.find("skipped sectors: 2\n  Verdict: PARTIAL"), std::string::npos) << text;
    EXPECT_NE(text.find("skipped sectors: 0\n  Verdict: OK"), std::string::npos) << text;
    EXPECT_NE(text.find("Start: sector 60 (00:00.60), length 80 sectors (00:01.05)"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(
        "Not every track was read without uncorrected errors: 1 of 3 is not good.\n"))
        << text;
    // The tool prints the checksums the log records.
    for (const char* track : {"1", "2", "3"}) {
        const std::string prefix = std::string("track ") + track + ": CRC32 ";
        const std::size_t at = output.find(prefix);
        ASSERT_NE(at, std::string::npos) << output;
        const std::string crc = output.substr(at + prefix.size(), 8);
        EXPECT_NE(text.find("Copy CRC32: " + crc), std::string::npos) << crc << text;
    }

    // A clean run adds its own section; its last line says every track is good.
    std::filesystem::remove_all(out_ + "/01.WAV");
    // The track with silence in it is kept only under its partial name.
    EXPECT_FALSE(std::filesystem::exists(out_ + "/02.WAV"));
    EXPECT_NE(output.find("track 2: partial: 80 of 80 sectors in " + out_ + "/02.partial.WAV"),
              std::string::npos)
        << output;
    std::filesystem::remove_all(out_ + "/02.partial.WAV");
    std::filesystem::remove_all(out_ + "/03.WAV");
    ASSERT_EQ(RunTool("", &output), 0) << output;
    text = ReadFile(log);
    EXPECT_NE(text.find("1 of 3 is not good."), std::string::npos);
    EXPECT_TRUE(text.ends_with("All 3 tracks were read without uncorrected errors.\n")) << text;
}

}  // namespace
