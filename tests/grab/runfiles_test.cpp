// What a run leaves besides its tracks' audio: the tags and ReplayGain of each MP3 file (read
// back with mutagen, the gains against loudgain's on the same tracks), the album's values, the
// cue sheet (parsed by cueprint) and the playlist, and the eject; only a run whose every track is
// good writes the album's values and the listings, and ejects.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "grab/grabrun.h"
#include "grab/runfiles.h"
#include "grab/wavfile.h"
#include "services/prompt.h"
#include "tests/grab/grab_fixture.h"
#include "tests/grab/tagcheck.h"
#include "tests/support/filefaults.h"
#include "tests/support/queue_window.h"

namespace {

using tagtest::Field;
using tagtest::LongAccentedTitle;
using tagtest::ReadTags;

// The user who cancels the run when a box asks something, once the first track has ended (the
// encoders stop at a cancel too), and lets the track go on.
class CancellingPrompt : public PromptService {
  public:
    CancellingPrompt(GrabRun& run, testsupport::QueueWindow& window) : run_(run), window_(window) {}
    int MessageBox(const MessageBoxRequest&) override {
        window_.WaitUntil([](const std::vector<PostedMessage>& messages) {
            return std::any_of(messages.begin(), messages.end(), [](const PostedMessage& m) {
                return m.msg == UM_GRAB_DONE && m.mp1 == 1;
            });
        });
        run_.Cancel();
        return MBID_YES;
    }
    int Choose(const ChoiceRequest&) override { return -1; }

  private:
    GrabRun& run_;
    testsupport::QueueWindow& window_;
};

class RunFilesTest : public GrabTest {
  protected:
    void SetUp() override {
        GrabTest::SetUp();
        SetText(SettingId::GeneralFormat, "MP3");
        SetText(SettingId::Mp3Plugin, std::string(LAME_ENC_DIR) + "/lame_enc.so");
        SetText(SettingId::FilesFilePattern, "%n %s");
        SetInt(SettingId::Id3CommentOption, 1226);
        SetText(SettingId::Id3CommentPattern, "encoded using Quillet! ✓");
    }
    GrabRunParams Params() {
        GrabRunParams p;
        p.window = window_.hwnd;
        p.directory = out_;
        p.discTitle = "Été à Évora";
        p.artist = "Les Ômes";
        p.year = 2001;
        p.genre = 17;
        p.settings = ReadRunSettings();
        return p;
    }
    // Builds the run of the tracks and runs it to its last message.
    void RunTracks(GrabRun& run, const std::vector<std::string>& songs) {
        window_.Clear();  // an earlier run's messages
        std::vector<GrabRunTrack> tracks;
        for (std::uint32_t i = 0; i < songs.size(); ++i)
            tracks.push_back({i, songs[i]});
        ASSERT_EQ(run.Build(Params(), tracks), GrabRunBuild::Ready);
        ASSERT_TRUE(run.Start());
        window_.WaitUntil([](const std::vector<PostedMessage>& messages) {
            return std::any_of(messages.begin(), messages.end(), [](const PostedMessage& m) {
                return m.msg == UM_GRAB_DONE && m.mp1 == 0;
            });
        });
        run.Finished();
        ASSERT_TRUE(run.Done());
    }
    // The files of the output directory whose names end so.
    std::vector<std::string> NamesEnding(const std::string& end) const {
        std::vector<std::string> names;
        for (const std::string& name : OutputNames()) {
            if (name.ends_with(end))
                names.push_back(name);
        }
        return names;
    }
    testsupport::QueueWindow window_;
};

double GainOf(const std::string& text) {
    EXPECT_TRUE(text.ends_with(" dB")) << text;
    return std::strtod(text.c_str(), nullptr);
}

TEST_F(RunFilesTest, Mp3RunTagsEveryFileWithLoudgainsGainsAndListsThem) {
    const std::string bin = UseDisc("--lengths 300,225,375 --levels 1,0.3,2");
    const std::vector<std::string> songs = {LongAccentedTitle(), "Zweites \"Lied\"", "Drittes"};
    GrabRun run;
    RunTracks(run, songs);
    ASSERT_TRUE(run.AllGood()) << ::testing::PrintToString(status_.Texts());

    std::vector<std::string> wavs;
    for (std::uint32_t t = 0; t < 3; ++t)
        wavs.push_back(
            tagtest::WriteWav(dir_, "t" + std::to_string(t) + ".wav", TrackBytes(bin, t)));
    const std::map<std::string, double> loudgain = tagtest::LoudgainGains(wavs);
    ASSERT_EQ(loudgain.size(), 4u);
    std::string albumGain;
    for (std::uint32_t t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        const GrabJob& job = run.Job(t);
        const std::string file = ReadFile(job.path);
        // The ID3v1 tag ends the file as it always did.
        ASSERT_GT(file.size(), 128u);
        EXPECT_EQ(file.substr(file.size() - 128),
                  std::string(reinterpret_cast<const char*>(job.tag.image), 128));
        const std::vector<std::string> tags = ReadTags(job.path);
        EXPECT_EQ(Field(tags, "ID3v2"), "2.4.0");
        EXPECT_EQ(Field(tags, "TIT2"), songs[t]);  // whole, accents and all
        EXPECT_EQ(Field(tags, "TPE1"), "Les Ômes");
        EXPECT_EQ(Field(tags, "TPE2"), "Les Ômes");
        EXPECT_EQ(Field(tags, "TALB"), "Été à Évora");
        EXPECT_EQ(Field(tags, "TRCK"), std::to_string(t + 1) + "/3");
        EXPECT_EQ(Field(tags, "TDRC"), "2001");
        EXPECT_EQ(Field(tags, "TCON"), "Rock");
        EXPECT_EQ(Field(tags, "COMM:XXX:"), "encoded using Quillet! ✓");
        // ReplayGain of the audio read, as loudgain measures the same track and album.
        EXPECT_NEAR(GainOf(Field(tags, "TXXX:REPLAYGAIN_TRACK_GAIN")), loudgain.at(wavs[t]), 0.1);
        EXPECT_NEAR(GainOf(Field(tags, "TXXX:REPLAYGAIN_ALBUM_GAIN")), loudgain.at("Album"), 0.1);
        EXPECT_FALSE(Field(tags, "TXXX:REPLAYGAIN_TRACK_PEAK").empty());
        if (t > 0) {
            EXPECT_EQ(Field(tags, "TXXX:REPLAYGAIN_ALBUM_GAIN"), albumGain);
        }
        albumGain = Field(tags, "TXXX:REPLAYGAIN_ALBUM_GAIN");
        int status = 0;
        testsupport::RunCommand("mpg123 -q -t " + testsupport::ShellQuote(job.path), &status);
        EXPECT_EQ(status, 0);
    }

    // The cue sheet and the playlist beside the log, named by the directory pattern.
    const std::string base = out_ + "/Les Ômes - Été à Évora";
    EXPECT_EQ(run.CueSheetPath(), base + ".cue");
    EXPECT_EQ(run.PlaylistPath(), base + ".m3u8");
    const std::vector<std::string> printed = tagtest::CommandLines(
        "cueprint -d '%N|%P|%T\\n' -t '%n|%p|%t\\n' " + testsupport::ShellQuote(base + ".cue"));
    EXPECT_EQ(printed,
              (std::vector<std::string>{"3|Les Ômes|Été à Évora", "1|Les Ômes|" + songs[0],
                                        "2|Les Ômes|Zweites 'Lied'", "3|Les Ômes|Drittes"}));
    // Each FILE line names a track's file beside it, in the run's order.
    std::vector<std::string> named;
    for (const std::string& line : tagtest::Lines(ReadFile(base + ".cue"))) {
        if (line.starts_with("FILE \"")) {
            EXPECT_TRUE(line.ends_with("\" MP3")) << line;
            named.push_back(line.substr(6, line.size() - 6 - 5));
        }
    }
    ASSERT_EQ(named.size(), 3u);
    for (std::uint32_t t = 0; t < 3; ++t) {
        EXPECT_EQ(out_ + "/" + named[t], run.Job(t).path);
        EXPECT_TRUE(std::filesystem::exists(out_ + "/" + named[t])) << named[t];
    }
    const std::string cue = ReadFile(base + ".cue");
    for (const char* line : {"REM GENRE \"Rock\"\n", "REM DATE 2001\n", "REM DISCID "})
        EXPECT_NE(cue.find(line), std::string::npos) << line << cue;
    EXPECT_EQ(ReadFile(base + ".m3u8"),
              "#EXTM3U\n#EXTINF:4,Les Ômes - " + songs[0] + "\n01 " + songs[0] +
                  ".MP3\n"
                  "#EXTINF:3,Les Ômes - Zweites \"Lied\"\n02 Zweites _Lied_.MP3\n"
                  "#EXTINF:5,Les Ômes - Drittes\n03 Drittes.MP3\n");
    // Every file went through its temporary name: none is left.
    for (const std::string& name : OutputNames())
        EXPECT_NE(name[0], '.') << name;
}

// The VBR header frame beWriteVBRHeader wrote is the first frame behind the ID3v2 tag, so a
// decoder still finds it and gives the track's samples exactly (its gapless lengths).
TEST_F(RunFilesTest, VbrHeaderIsFoundBehindTheId3v2Tag) {
    const std::string bin = UseDisc("--lengths 450");
    SetText(SettingId::GeneralBitrate, "VBR");
    SetInt(SettingId::Mp3CreateVBRTAG, 1);
    GrabRun run;
    RunTracks(run, {"Eins"});
    ASSERT_TRUE(run.AllGood());
    const std::string file = ReadFile(run.Job(0).path);
    ASSERT_EQ(file.compare(0, 3, "ID3"), 0);
    std::size_t tag = 0;
    for (int i = 6; i < 10; ++i)
        tag = tag << 7 | (static_cast<unsigned char>(file[i]) & 0x7F);
    const std::string first = file.substr(10 + tag, 400);
    EXPECT_TRUE(first.find("Xing") != std::string::npos || first.find("Info") != std::string::npos);
    int status = 0;
    const std::string pcm = testsupport::RunCommand(
        "mpg123 -q -s " + testsupport::ShellQuote(run.Job(0).path), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pcm.size(), TrackBytes(bin, 0).size());
}

// A read failure, an existing file kept, a cancel: the good tracks keep their own values, but no
// file gets the album's, no cue sheet or playlist is written and the disc stays in.
TEST_F(RunFilesTest, OnlyARunOfGoodTracksWritesAlbumValuesListingsAndEjects) {
    enum class Spoil { ReadFailure, DeclinedOverwrite, Cancel };
    const struct {
        const char* what;
        Spoil spoil;
    } cases[] = {{"a read failure", Spoil::ReadFailure},
                 {"an existing file kept", Spoil::DeclinedOverwrite},
                 {"a cancel", Spoil::Cancel}};
    UseDisc("--lengths 150,150,150");
    SetInt(SettingId::GeneralEject, 1);
    SetInt(SettingId::AdvancedSecRetry, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
        ResetFaultLayer();
        EnableFaultLayer(true);
        GrabRun run;
        CancellingPrompt cancelling(run, window_);
        switch (c.spoil) {
            case Spoil::ReadFailure: {
                FaultRule rule;
                rule.kind = DeviceRequestKind::ReadLong;
                rule.firstSector = rule.lastSector = 200;  // in track 2
                rule.code = 2;
                AddFault(rule);
                break;
            }
            case Spoil::DeclinedOverwrite:
                cdtest::WriteFile(out_ + "/02 Zwei.MP3", "kept");
                prompt_.Answer(MBID_NO);
                break;
            case Spoil::Cancel:
                // Asked about the third track's file, the user cancels the run.
                cdtest::WriteFile(out_ + "/03 Drei.MP3", "old");
                SetPromptService(&cancelling);
                break;
        }
        RunTracks(run, {"Eins", "Zwei", "Drei"});
        SetPromptService(&prompt_);
        EXPECT_FALSE(run.AllGood());
        ASSERT_TRUE(run.Job(0).complete);
        const std::vector<std::string> tags = ReadTags(run.Job(0).path);
        EXPECT_FALSE(Field(tags, "TXXX:REPLAYGAIN_TRACK_GAIN").empty());
        EXPECT_EQ(Field(tags, "TXXX:REPLAYGAIN_ALBUM_GAIN"), "");
        EXPECT_EQ(Field(tags, "TXXX:REPLAYGAIN_ALBUM_PEAK"), "");
        EXPECT_TRUE(NamesEnding(".cue").empty());
        EXPECT_TRUE(NamesEnding(".m3u8").empty());
        EXPECT_EQ(run.CueSheetPath(), "");
        EXPECT_TRUE(Requests(DeviceRequestKind::Eject).empty());
    }
}

TEST_F(RunFilesTest, SwitchesAndKindsDecideWhatIsWritten) {
    const std::string bin = UseDisc("--lengths 75,75");
    const struct {
        const char* format;
        int replayGain, cueSheet, playlist;
        const char* fileType;  // on the cue sheet's FILE lines; nullptr: no cue sheet
        bool listed;           // a playlist is written
    } cases[] = {
        {"MP3", 0, 1, 0, "MP3", false},
        {"MP3", 1, 0, 1, nullptr, true},
        {"WAV", 1, 1, 1, "WAVE", true},
        {"RAW", 1, 1, 0, "BINARY", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.replayGain) +
                     std::to_string(c.cueSheet) + std::to_string(c.playlist));
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
        SetText(SettingId::GeneralFormat, c.format);
        SetInt(SettingId::FilesReplayGain, c.replayGain);
        SetInt(SettingId::FilesCueSheet, c.cueSheet);
        SetInt(SettingId::FilesPlaylist, c.playlist);
        GrabRun run;
        RunTracks(run, {"Eins", "Zwei"});
        ASSERT_TRUE(run.AllGood());
        EXPECT_EQ(NamesEnding(".cue").size(), c.fileType != nullptr ? 1u : 0u);
        EXPECT_EQ(NamesEnding(".m3u8").size(), c.listed ? 1u : 0u);
        if (c.fileType != nullptr) {
            const std::string cue = ReadFile(run.CueSheetPath());
            EXPECT_NE(cue.find("FILE \"01 Eins." + std::string(c.format).substr(0, 3) + "\" " +
                               c.fileType + "\n"),
                      std::string::npos)
                << cue;
        }
        if (std::string(c.format) == "MP3") {
            const std::vector<std::string> tags = ReadTags(run.Job(0).path);
            EXPECT_EQ(Field(tags, "TIT2"), "Eins");
            EXPECT_EQ(Field(tags, "TXXX:REPLAYGAIN_TRACK_GAIN").empty(), c.replayGain == 0);
            EXPECT_EQ(Field(tags, "TXXX:REPLAYGAIN_ALBUM_GAIN").empty(), c.replayGain == 0);
        } else {
            // WAV and RAW carry no tag: the files are the audio as it was read.
            const std::string pcm = TrackBytes(bin, 1);
            const std::string file = ReadFile(run.Job(1).path);
            EXPECT_EQ(file.substr(file.size() - pcm.size()), pcm);
            EXPECT_EQ(file.size(), pcm.size() + (c.format[0] == 'W' ? kWavHeaderBytes : 0));
        }
    }
}

TEST_F(RunFilesTest, EjectAfterAGoodRunOfAnImageSaysItCannot) {
    UseDisc("--lengths 30");
    SetText(SettingId::GeneralFormat, "WAV");
    EnableFaultLayer(true);
    const std::string cue = (dir_ / "disc.cue").string();
    const struct {
        int eject;
        std::uint32_t fault;  // a code the eject request fails with; 0 for none
        std::string said;     // "" when the run says nothing of an eject
    } cases[] = {
        {0, 0, ""},
        {1, 0, "Can not eject the disc in " + cue + " (it is a disc image, which has no tray)"},
        {1, 2, "Can not eject the disc in " + cue + " (the request failed with code 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
        ResetFaultLayer();
        EnableFaultLayer(true);
        if (c.fault != 0) {
            FaultRule rule;
            rule.kind = DeviceRequestKind::Eject;
            rule.code = c.fault;
            AddFault(rule);
        }
        SetInt(SettingId::GeneralEject, c.eject);
        status_.Clear();
        GrabRun run;
        RunTracks(run, {"Eins"});
        ASSERT_TRUE(run.AllGood());
        EXPECT_EQ(Requests(DeviceRequestKind::Eject).size(), c.eject == 1 ? 1u : 0u);
        // Said on the status line (before the run's last word, which says what was written).
        const std::vector<std::string> texts = status_.Texts();
        const auto said = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
            return t.starts_with("Can not eject");
        });
        EXPECT_EQ(said == texts.end() ? std::string() : *said, c.said);
    }
}

TEST(RunListings, CueSheetAndPlaylistText) {
    RunListing listing;
    listing.kind = kGrabRaw;
    listing.title = "Ein \"Album\"";
    listing.artist = "Band";
    listing.discId = 0x0A02E402;
    listing.tracks = {{2, 150, "Zwei", "Band", "/out/02.RAW"}, {3, 376, "Drei", "", "/out/03.RAW"}};
    EXPECT_EQ(CueSheetText(listing),
              "REM DISCID 0A02E402\n"
              "PERFORMER \"Band\"\n"
              "TITLE \"Ein 'Album'\"\n"
              "FILE \"02.RAW\" BINARY\n"
              "  TRACK 02 AUDIO\n"
              "    TITLE \"Zwei\"\n"
              "    PERFORMER \"Band\"\n"
              "    INDEX 01 00:00:00\n"
              "FILE \"03.RAW\" BINARY\n"
              "  TRACK 03 AUDIO\n"
              "    TITLE \"Drei\"\n"
              "    INDEX 01 00:00:00\n");
    EXPECT_EQ(PlaylistText(listing),
              "#EXTM3U\n#EXTINF:2,Band - Zwei\n02.RAW\n"
              "#EXTINF:5,Drei\n03.RAW\n");
    // Tracks apart on the disc: a cue sheet's numbers still run on, from 1.
    listing.tracks[1].number = 5;
    const std::string cue = CueSheetText(listing);
    EXPECT_NE(cue.find("  TRACK 01 AUDIO\n"), std::string::npos) << cue;
    EXPECT_NE(cue.find("  TRACK 02 AUDIO\n"), std::string::npos) << cue;
    EXPECT_EQ(cue.find("TRACK 05"), std::string::npos) << cue;
}

TEST_F(RunFilesTest, ListingNamesFitAndFailuresNameTheFile) {
    const struct {
        std::string directory;
        std::string pattern;
        std::string title;
        std::string path;  // "" when it cannot be had
    } cases[] = {
        {"/out", "", "Disc", "/out/Band - Disc.cue"},
        {"/out", "%t", "Disc", "/out/Disc.cue"},
        {"/out", "%t/%a", "A/B", "/out/A_B_Band.cue"},
        {"/out", "%t", std::string(300, 'x'), ""},  // past 259 characters
        // No directory: the name alone, cut so that it and its extension fit a file name.
        {"", "%t", std::string(300, 'x'), std::string(251, 'x') + ".cue"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunListingPath(c.directory, c.pattern, c.title, "Band", ".cue"), c.path)
            << c.pattern << " " << c.title.size();

    status_.Clear();
    EXPECT_FALSE(WriteRunListing("", "x", RunListingKind::CueSheet));
    EXPECT_FALSE(WriteRunListing(out_ + "/gone/a.m3u8", "x", RunListingKind::Playlist));
    EXPECT_EQ(status_.Texts(),
              (std::vector<std::string>{
                  "Can not write the cue sheet: its path is longer than 259 characters",
                  "Can not write the playlist " + out_ + "/gone/a.m3u8 (" + std::strerror(ENOENT) +
                      ")"}));
}

// The album's values go in through a copy: a copy that cannot be made leaves the file as it was
// and says so.
TEST_F(RunFilesTest, AlbumRewriteThatFailsLeavesTheFileAsItWas) {
    UseDisc("--lengths 75");
    GrabRun run;
    SetInt(SettingId::FilesCueSheet, 0);
    SetInt(SettingId::FilesPlaylist, 0);
    RunTracks(run, {"Eins"});
    ASSERT_TRUE(run.AllGood());
    const std::string path = run.Job(0).path;
    const std::string before = ReadFile(path);
    TrackTags tags = run.Job(0).tags;
    tags.albumGain = {true, -3.0, 0.5};
    status_.Clear();
    {
        testfiles::FileSizeLimit limit(before.size() / 2);
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(RewriteTrackTags(path, kGrabMp3, tags));
    }
    EXPECT_FALSE(RewriteTrackTags(out_ + "/gone.MP3", kGrabMp3, tags));
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(status_.Texts(),
              (std::vector<std::string>{
                  "Can not write the album's ReplayGain into file " + path + " (" +
                      std::strerror(EFBIG) + "): it keeps the track's values",
                  "Can not write the album's ReplayGain into file " + out_ + "/gone.MP3 (" +
                      std::strerror(ENOENT) + "): it keeps the track's values"}));
    for (const std::string& name : OutputNames())
        EXPECT_NE(name[0], '.') << name;
}

}  // namespace
