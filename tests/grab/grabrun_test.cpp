// The run of a whole grab: the jobs it builds from the chosen tracks, the order and the cancel of
// its threads, and the progress texts the dialog shows.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "grab/grabrun.h"
#include "grab/wavfile.h"
#include "services/textstore.h"
#include "settings/patterns.h"
#include "tests/grab/encoded_files.h"
#include "tests/grab/grab_fixture.h"
#include "tests/grab/waiting_window.h"

namespace {

class GrabRunTest : public GrabTest {
  protected:
    void SetUp() override {
        GrabTest::SetUp();
        SetText(SettingId::GeneralFormat, "WAV");
    }
    GrabRunParams Params() {
        GrabRunParams p;
        p.window = window_.hwnd;
        p.directory = out_;
        p.discTitle = "Disc";
        p.artist = "Band";
        p.settings = ReadRunSettings();
        return p;
    }
    static std::vector<GrabRunTrack> Tracks(std::initializer_list<std::uint32_t> indices) {
        std::vector<GrabRunTrack> tracks;
        for (std::uint32_t i : indices)
            tracks.push_back({i, "Song " + std::to_string(i + 1)});
        return tracks;
    }
    // Runs every job to its end; the file names in the order their ends were posted.
    std::vector<std::string> RunAll(GrabRun& run) {
        std::vector<std::string> ended;
        if (!run.Start())
            return ended;
        std::vector<std::size_t> jobs;
        EXPECT_TRUE(window_.WaitForEnd(&jobs));
        run.Finished();
        for (std::size_t i : jobs)
            ended.push_back(run.Job(i).name);
        return ended;
    }
    WaitingWindow window_;
};

TEST_F(GrabRunTest, ChosenTracksBecomeJobsInOrderAndFilesHoldTheirSectors) {
    std::string bin = UseDisc("--tracks 9 --sectors 30");
    SetText(SettingId::FilesFilePattern, "%n %s");
    GrabRun run;
    ASSERT_EQ(run.Build(Params(), Tracks({1, 4, 8})), GrabRunBuild::Ready);
    ASSERT_EQ(run.JobCount(), 3u);
    EXPECT_FALSE(run.Done());
    EXPECT_EQ(RunAll(run), (std::vector<std::string>{"02 Song 2", "05 Song 5", "09 Song 9"}));
    EXPECT_TRUE(run.Done());
    EXPECT_TRUE(run.AllGood());
    EXPECT_TRUE(ReadFile(run.LogPath())
                    .ends_with("All 3 tracks were read without uncorrected "
                               "errors.\n"));
    for (std::uint32_t index : {1u, 4u, 8u}) {
        std::string name = out_ + "/" + (index < 9 ? "0" : "") + std::to_string(index + 1) +
                           " Song " + std::to_string(index + 1) + ".WAV";
        std::string file = ReadFile(name);
        ASSERT_EQ(file.size(), kWavHeaderBytes + 30u * kAudioSectorBytes) << name;
        EXPECT_EQ(file.substr(kWavHeaderBytes), TrackBytes(bin, index)) << name;
    }
    // Each job carries its track, its path in the shared directory and the tag's song.
    EXPECT_EQ(run.Job(1).track, 4u);
    EXPECT_EQ(run.Job(1).path, out_ + "/05 Song 5.WAV");
    EXPECT_STREQ(run.Job(1).tag.title, "Song 5");
}

TEST_F(GrabRunTest, OnlyDriveIsWrittenWhateverTheDriveSettingSays) {
    // The setting still names a second drive that is no longer attached: the scan read the one
    // drive there is, and writing its list must read that drive too, not fail on "Invalid disk".
    std::string bin = UseDisc("--tracks 2 --sectors 20");
    SetInt(SettingId::GeneralCdRom, 1);
    SetText(SettingId::FilesFilePattern, "%n");
    GrabRun run;
    GrabRunParams params = Params();
    params.drive = ScanDrive();
    ASSERT_EQ(run.Build(params, Tracks({1})), GrabRunBuild::Ready);
    EXPECT_EQ(RunAll(run), (std::vector<std::string>{"02"}));
    EXPECT_EQ(run.Job(0).result, 0);
    std::string file = ReadFile(out_ + "/02.WAV");
    ASSERT_EQ(file.size(), kWavHeaderBytes + 20u * kAudioSectorBytes);
    EXPECT_EQ(file.substr(kWavHeaderBytes), TrackBytes(bin, 1));
    EXPECT_TRUE(
        ReadFile(run.LogPath()).ends_with("\nThe track was read without uncorrected errors.\n"));
}

TEST_F(GrabRunTest, AbsentPatternIsTheNotebooksAndCollidingNamesRefuseTheRun) {
    UseDisc("--tracks 3 --sectors 10");
    GrabRun run;
    ASSERT_EQ(run.Build(Params(), Tracks({0, 2})), GrabRunBuild::Ready);
    EXPECT_STREQ(run.Job(0).name, "Band - 01 - Song 1");
    EXPECT_STREQ(run.Job(1).name, "Band - 03 - Song 3");

    // Without the track number every name is the same, even when only the case differs.
    struct Case {
        const char* pattern;
        std::vector<GrabRunTrack> tracks;
    } cases[] = {
        {"%a", Tracks({0, 2})},
        {"%s", {{0, "Intro"}, {1, "Other"}, {2, "INTRO"}}},
    };
    for (const Case& c : cases) {
        SetText(SettingId::FilesFilePattern, c.pattern);
        GrabRun refused;
        EXPECT_EQ(refused.Build(Params(), c.tracks), GrabRunBuild::DuplicateName) << c.pattern;
        EXPECT_NE(refused.Refusal().find("Tracks 1 and 3"), std::string::npos) << refused.Refusal();
        EXPECT_EQ(refused.JobCount(), 0u);
        EXPECT_FALSE(refused.Start());
    }
    EXPECT_TRUE(std::filesystem::is_empty(out_));
}

TEST_F(GrabRunTest, DataTrackIsLeftOutWithAStatusText) {
    UseDisc("--tracks 2 --sectors 20 --data-track");
    GrabRun run;
    ASSERT_EQ(run.Build(Params(), Tracks({0, 2})), GrabRunBuild::Ready);
    EXPECT_EQ(run.JobCount(), 1u);
    EXPECT_EQ(run.Skipped(), 1);
    EXPECT_EQ(status_.Last(), "Not written: track 3 is a data track");

    GrabRun onlyData;
    EXPECT_EQ(onlyData.Build(Params(), Tracks({2})), GrabRunBuild::Empty);
    EXPECT_FALSE(onlyData.Start());
    EXPECT_TRUE(onlyData.Done());
}

// The per-disc directory is made only when a file of the run fits in it: a 200-character
// accented artist makes every path too long, and the refused run leaves no directory behind.
TEST_F(GrabRunTest, PerDiscDirectoryIsMadeOnlyForFilesThatFit) {
    UseDisc("--lengths 10");
    SetText(SettingId::FilesDirectory, out_);
    SetInt(SettingId::FilesCreateDirs, 1);
    SetText(SettingId::FilesDirPattern, "%a");
    SetText(SettingId::FilesFilePattern, "%a - %n");
    std::string accented;
    for (int i = 0; i < 100; ++i)
        accented += "\xC3\xA9";  // 100 characters, 200 bytes
    const struct {
        std::string artist;
        bool made;
    } cases[] = {{accented, false}, {accented + accented, false}, {"Band", true}};
    for (const auto& c : cases) {
        GrabRunParams p = Params();
        char dir[kPathBuffer] = "";
        p.makeDirectory = PrepareOutputDirectory("Disc", c.artist.c_str(), dir);
        p.directory = dir;
        p.artist = c.artist;
        GrabRun run;
        ASSERT_EQ(run.Build(p, Tracks({0})), GrabRunBuild::Ready);
        RunAll(run);
        EXPECT_EQ(run.Job(0).complete, c.made) << c.artist.size();
        // Whatever was made below out_ is a whole name, never one cut inside a character.
        std::vector<std::string> names = OutputNames();
        EXPECT_EQ(names.size(), c.made ? 1u : 0u) << c.artist.size();
        if (c.made) {
            EXPECT_EQ(names[0], "Band");
            EXPECT_TRUE(std::filesystem::exists(out_ + "/Band/Band - 01.WAV"));
        } else {
            const std::vector<std::string> texts = status_.Texts();
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
                return t.find("longer than 259") != std::string::npos;
            })) << status_.Last();
        }
    }
}

// A file the user would not overwrite is kept as it was: the run names no bad copy then, and the
// track's own text stays the last word on the status line.
TEST_F(GrabRunTest, DeclinedOverwriteKeepsTheFileAndIsNoBadCopy) {
    UseDisc("--tracks 3 --sectors 30");
    const std::string kept = out_ + "/Band - 02 - Song 2.WAV";
    cdtest::WriteFile(kept, "earlier copy");
    prompt_.Answer(MBID_NO);
    GrabRun run;
    ASSERT_EQ(run.Build(Params(), Tracks({0, 1, 2})), GrabRunBuild::Ready);
    RunAll(run);
    EXPECT_TRUE(run.Done());
    EXPECT_EQ(ReadFile(kept), "earlier copy");
    EXPECT_EQ(run.Job(1).result, kGrabDeclined);
    EXPECT_TRUE(run.Job(2).complete);
    EXPECT_FALSE(run.AllGood());  // the run did not write everything it was given
    // The run's last word says what was written and that the file was kept.
    const std::vector<std::string> texts = status_.Texts();
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "File " + kept + " exist. User canceled acction"),
        texts.end());
    EXPECT_EQ(status_.Last(), "2 tracks written to " + out_ + "; track 2 kept as it was");
    const std::string log = ReadFile(run.LogPath());
    EXPECT_NE(log.find("Track  2\n  File: (none)\n  Start: sector 30 (00:00.30), length 30 sectors "
                       "(00:00.30)\n  Not written: the file exists and was kept, as the user "
                       "chose\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(log.ends_with(": 1 of 3 is not good.\n")) << log;
}

// The overwrite box of a run offers "Yes to all" and "No to all": one answer holds for the run's
// later files, so re-ripping a disc asks once.
TEST_F(GrabRunTest, OverwriteToAllIsAskedOnceForTheRun) {
    std::string bin = UseDisc("--tracks 3 --sectors 30");
    const struct {
        int answer;
        bool overwritten;
        const char* said;  // the run's last word, after the directory for a written run
    } cases[] = {{MBID_YESTOALL, true, "3 tracks written to "},
                 {MBID_NOTOALL, false, "Tracks 1, 2 and 3 kept as they were"}};
    for (const auto& c : cases) {
        for (int i = 1; i <= 3; ++i)
            cdtest::WriteFile(
                out_ + "/Band - 0" + std::to_string(i) + " - Song " + std::to_string(i) + ".WAV",
                "earlier copy");
        const std::size_t boxes = prompt_.Boxes().size();
        prompt_.Answer(c.answer);
        GrabRun run;
        ASSERT_EQ(run.Build(Params(), Tracks({0, 1, 2})), GrabRunBuild::Ready);
        RunAll(run);
        const std::vector<MessageBoxRequest> asked = prompt_.Boxes();
        ASSERT_EQ(asked.size(), boxes + 1) << c.answer;
        EXPECT_EQ(asked.back().style & MB_BUTTONMASK, MB_YESNOALL);
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::string file = ReadFile(out_ + "/Band - 0" + std::to_string(i + 1) +
                                              " - Song " + std::to_string(i + 1) + ".WAV");
            if (c.overwritten) {
                EXPECT_EQ(file.substr(kWavHeaderBytes), TrackBytes(bin, i)) << i;
                EXPECT_TRUE(run.Job(i).complete) << i;
            } else {
                EXPECT_EQ(file, "earlier copy") << i;
                EXPECT_EQ(run.Job(i).result, kGrabDeclined) << i;
            }
        }
        EXPECT_EQ(status_.Last(), c.overwritten ? c.said + out_ : std::string(c.said));
    }
    // A run of one track asks Yes or No: nothing follows for "to All" to hold for.
    const std::size_t boxes = prompt_.Boxes().size();
    prompt_.Answer(MBID_YES);
    GrabRun one;
    ASSERT_EQ(one.Build(Params(), Tracks({1})), GrabRunBuild::Ready);
    RunAll(one);
    ASSERT_EQ(prompt_.Boxes().size(), boxes + 1);
    EXPECT_EQ(prompt_.Boxes().back().style & MB_BUTTONMASK, MB_YESNO);
    EXPECT_TRUE(one.Job(0).complete);
}

// The status line sends the user to the log; there a track that could not start says why in
// words, not only by its number.
TEST_F(GrabRunTest, TrackThatFoundNoDiscGivesTheReasonInTheLog) {
    UseDisc("--tracks 2 --sectors 30");
    TextStore* store = OpenTextStore();
    SetProgramTextStore(store);
    std::filesystem::remove(dir_ / "disc.bin");  // the image goes while its tracks are shown
    GrabRun run;
    ASSERT_EQ(run.Build(Params(), Tracks({0, 1})), GrabRunBuild::Ready);
    RunAll(run);
    SetProgramTextStore(nullptr);
    CloseTextStore(store);
    EXPECT_EQ(run.Job(0).result, static_cast<int>(CDU_NO_DISC));
    const std::string log = ReadFile(run.LogPath());
    EXPECT_NE(log.find("Track  1\n  File: (none)\n  Start: sector 0 (00:00.00), length 30 sectors "
                       "(00:00.30)\n  Not read: Error CDU001: No CD disk in drive (301)\n"),
              std::string::npos)
        << log;
}

TEST_F(GrabRunTest, CancelDuringTheSecondOfThreeJobsStartsNoOther) {
    UseDisc("--tracks 3 --sectors 600");
    SetInt(SettingId::AdvancedSecBurst, 1);
    GrabRun run;
    ASSERT_EQ(run.Build(Params(), Tracks({0, 1, 2})), GrabRunBuild::Ready);
    // The reader waits at its report of sector 100 of the second track until the cancel is
    // given, so the cancel falls inside that track however fast the disc reads.
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false, released = false;
    window_.onDeliver = [&](const PostedMessage& m) {
        if (m.msg != UM_GRAB_PROGRESS)
            return;
        const GrabProgress* p = PayloadOf<GrabProgress>(m);
        if (p->job != 1 || p->sectorsDone < 100)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        if (reached)
            return;
        reached = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
    };
    ASSERT_TRUE(run.Start());
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return reached; }));
    }
    run.Cancel();
    EXPECT_TRUE(run.Running());
    EXPECT_FALSE(run.Start());  // one run at a time, and none after a cancel
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    std::vector<std::size_t> ended;
    ASSERT_TRUE(window_.WaitForEnd(&ended));
    window_.onDeliver = nullptr;
    run.Finished();
    EXPECT_EQ(ended, (std::vector<std::size_t>{0, 1}));
    EXPECT_FALSE(run.Start());
    EXPECT_TRUE(run.Cancelled());
    EXPECT_TRUE(run.Done());
    EXPECT_FALSE(run.Job(1).complete);
    const std::uintmax_t whole = kWavHeaderBytes + 600u * kAudioSectorBytes;
    EXPECT_EQ(std::filesystem::file_size(out_ + "/Band - 01 - Song 1.WAV"), whole);
    // The cancelled track is kept under its partial name, with a header that matches its data.
    EXPECT_TRUE(OutputIsPartial(run.Job(1).report));
    EXPECT_FALSE(std::filesystem::exists(out_ + "/Band - 02 - Song 2.WAV"));
    const std::string partial = out_ + "/Band - 02 - Song 2.partial.WAV";
    EXPECT_EQ(run.Job(1).report.file, partial);
    const std::string file = ReadFile(partial);
    ASSERT_GT(file.size(), kWavHeaderBytes);
    EXPECT_LT(file.size(), whole);
    EXPECT_EQ(file.size(), kWavHeaderBytes + run.Job(1).report.sectorsWritten * kAudioSectorBytes);
    auto header = BuildWavHeader(run.Job(1).report.sectorsWritten);
    EXPECT_EQ(file.substr(0, kWavHeaderBytes),
              std::string(reinterpret_cast<const char*>(header.data()), header.size()));
    EXPECT_FALSE(std::filesystem::exists(out_ + "/Band - 03 - Song 3.WAV"));
    // The cancelled track and the one never started are named, on the status line and in the
    // run's log.
    const std::string log = out_ + "/quillet-rip.log";
    EXPECT_FALSE(run.AllGood());
    EXPECT_EQ(run.LogPath(), log);
    EXPECT_EQ(status_.Last(),
              "1 track written to " + out_ +
                  "; tracks 2 and 3 are not clean copies (track 2 kept as a .partial "
                  "file; see " +
                  log + ")");
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("Track  2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Verdict: PARTIAL: cancelled"), std::string::npos) << text;
    EXPECT_EQ(text.find("Track  3\n"), std::string::npos) << text;
    EXPECT_TRUE(
        text.ends_with("\n1 of 3 tracks were not started.\n\nNot every track was read "
                       "without uncorrected errors: 2 of 3 are not good.\n"))
        << text;
}

// FLAC, Opus and Ogg Vorbis go through the encoder pool as MP3 does: several tracks encoded at
// once on their own threads, each file whole under its final name, the encoding counted in the
// run's progress.
TEST_F(GrabRunTest, EncodedKindsRunThroughTheEncoderPool) {
    const std::string bin = UseDisc("--lengths 120,90,150");
    SetText(SettingId::FilesFilePattern, "%n");
    SetInt(SettingId::AdvancedEncoders, 3);
    for (const encoded::KindCase& k : encoded::kKinds) {
        SCOPED_TRACE(k.format);
        SetText(SettingId::GeneralFormat, k.format);
        GrabRun run;
        ASSERT_EQ(run.Build(Params(), Tracks({0, 1, 2})), GrabRunBuild::Ready);
        ASSERT_TRUE(run.Start());
        std::vector<std::size_t> ended;
        std::vector<GrabProgress> reports;
        ASSERT_TRUE(window_.WaitForEnd(&ended, &reports));
        run.Finished();
        EXPECT_EQ(ended, (std::vector<std::size_t>{0, 1, 2}));
        EXPECT_TRUE(run.AllGood());
        ASSERT_FALSE(reports.empty());
        // The read and the encoding of every sector.
        EXPECT_EQ(reports.back().runTotal, 2u * 360);
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::string path = out_ + "/0" + std::to_string(i + 1) + k.extension;
            EXPECT_TRUE(run.Job(i).complete) << i;
            EXPECT_EQ(run.Job(i).report.file, path);
            encoded::ExpectEncodedTrack(k.kind, path, dir_.string(), TrackBytes(bin, i));
        }
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
    }
}

// The size of the temporary file of a track ("01" ...) in dir; 0 while there is none.
std::uintmax_t PendingSize(const std::string& dir, const std::string& name) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.path().filename().string().starts_with("." + name + "."))
            return e.file_size(ec);
    }
    return 0;
}

// Starts the run and waits for its end, cancelled from its reader once the job's progress
// reaches sectors and the track's temporary file in dir holds at least bytes (waited for, never
// timed); the jobs that ended go to `ended`. False when the run did not start or end.
bool RunCancelledOnceWritten(WaitingWindow& window, GrabRun& run, std::uint32_t job,
                             std::uint32_t sectors, const std::string& dir, const std::string& name,
                             std::uintmax_t bytes, std::vector<std::size_t>* ended) {
    window.onDeliver = [&run, job, sectors, dir, name, bytes](const PostedMessage& m) {
        if (m.msg != UM_GRAB_PROGRESS || run.Cancelled())
            return;
        const GrabProgress* p = PayloadOf<GrabProgress>(m);
        if (p == nullptr || p->job != job || p->sectorsDone < sectors)
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (PendingSize(dir, name) < bytes && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        run.Cancel();
    };
    const bool ran = run.Start() && window.WaitForEnd(ended);
    if (ran)
        run.Finished();
    window.onDeliver = nullptr;
    return ran;
}

// A cancel reaches each encoder at its next chunk. The run is cancelled by its reader halfway
// through the second track, once that track's encoder has written audio: the track keeps what
// was encoded under its partial name, ended so that it decodes to exactly those sectors. The
// first track is whole, or cut the same way when its encoder was still behind; the third never
// starts.
TEST_F(GrabRunTest, CancelledEncodedTrackIsKeptPartialAndDecodes) {
    const std::string bin = UseDisc("--tracks 3 --sectors 600");
    SetInt(SettingId::AdvancedSecBurst, 1);
    SetText(SettingId::FilesFilePattern, "%n");
    for (const encoded::KindCase& k : encoded::kKinds) {
        SCOPED_TRACE(k.format);
        SetText(SettingId::GeneralFormat, k.format);
        GrabRun run;
        ASSERT_EQ(run.Build(Params(), Tracks({0, 1, 2})), GrabRunBuild::Ready);
        // More than any header: the encoder has taken audio.
        std::vector<std::size_t> ended;
        ASSERT_TRUE(RunCancelledOnceWritten(window_, run, 1, 300, out_, "02", 16384, &ended));
        EXPECT_EQ(ended, (std::vector<std::size_t>{0, 1}));
        std::vector<std::string> names{"quillet-rip.log"};
        for (std::uint32_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const TrackReport& rep = run.Job(i).report;
            const std::string name = "0" + std::to_string(i + 1);
            if (i == 0 && run.Job(i).complete) {
                EXPECT_EQ(rep.file, out_ + "/" + name + k.extension);
                encoded::ExpectEncodedTrack(k.kind, rep.file, dir_.string(), TrackBytes(bin, i));
                names.push_back(name + k.extension);
                continue;
            }
            EXPECT_FALSE(run.Job(i).complete);
            EXPECT_EQ(rep.verdict, TrackVerdict::Cancelled);
            ASSERT_GT(rep.sectorsWritten, 0u);
            EXPECT_LT(rep.sectorsWritten, 600u);
            EXPECT_TRUE(OutputIsPartial(rep));
            EXPECT_EQ(rep.file, out_ + "/" + name + ".partial" + k.extension);
            encoded::ExpectEncodedTrack(
                k.kind, rep.file, dir_.string(),
                TrackBytes(bin, i).substr(0, rep.sectorsWritten * kAudioSectorBytes));
            names.push_back(name + ".partial" + k.extension);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(OutputNames(), names);
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
    }
}

// A FLAC track long enough is split across the pool's threads: the file is byte for byte the one
// a single thread writes. Cancelled halfway, a split track keeps the audio up to where its
// encoders stopped, ended so that it decodes to exactly those sectors.
TEST_F(GrabRunTest, LongFlacTrackIsSplitAcrossThePool) {
    const std::string bin = UseDisc("--lengths 3000,2000");
    SetText(SettingId::FilesFilePattern, "%n");
    SetText(SettingId::GeneralFormat, "FLA");
    std::string single[2];
    for (const std::int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        SetInt(SettingId::AdvancedEncoders, threads);
        GrabRun run;
        ASSERT_EQ(run.Build(Params(), Tracks({0, 1})), GrabRunBuild::Ready);
        ASSERT_TRUE(run.Start());
        std::vector<std::size_t> ended;
        ASSERT_TRUE(window_.WaitForEnd(&ended));
        run.Finished();
        EXPECT_TRUE(run.AllGood());
        for (std::uint32_t i = 0; i < 2; ++i) {
            const std::string path = out_ + "/0" + std::to_string(i + 1) + ".flac";
            encoded::ExpectEncodedTrack(kGrabFlac, path, dir_.string(), TrackBytes(bin, i));
            if (threads == 1)
                single[i] = testfiles::ReadFile(path);
            else
                EXPECT_TRUE(testfiles::ReadFile(path) == single[i]) << i;
        }
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
    }

    SetInt(SettingId::AdvancedSecBurst, 1);
    GrabRun run;
    ASSERT_EQ(run.Build(Params(), Tracks({0, 1})), GrabRunBuild::Ready);
    // The first segment has frames in the file.
    std::vector<std::size_t> ended;
    ASSERT_TRUE(RunCancelledOnceWritten(window_, run, 0, 1500, out_, "01", 65536, &ended));
    const TrackReport& rep = run.Job(0).report;
    EXPECT_EQ(rep.verdict, TrackVerdict::Cancelled);
    ASSERT_GT(rep.sectorsWritten, 0u);
    EXPECT_LT(rep.sectorsWritten, 3000u);
    EXPECT_EQ(rep.file, out_ + "/01.partial.flac");
    encoded::ExpectEncodedTrack(
        kGrabFlac, rep.file, dir_.string(),
        TrackBytes(bin, 0).substr(0, rep.sectorsWritten * kAudioSectorBytes));
}

TEST_F(GrabRunTest, CancelBeforeTheStartWritesNothing) {
    UseDisc("--tracks 2 --sectors 10");
    GrabRun run;
    ASSERT_EQ(run.Build(Params(), Tracks({0, 1})), GrabRunBuild::Ready);
    run.Cancel();
    EXPECT_FALSE(run.Start());
    EXPECT_TRUE(run.Cancelled());
    EXPECT_TRUE(std::filesystem::is_empty(out_));
}

// The run's messages: a copy of the progress before every burst and at the track's end, the
// track's end, then the run's.
TEST_F(GrabRunTest, PostsACopyPerBurstThenTheTracksEndAndTheRunsLast) {
    UseDisc("--lengths 100");
    SetInt(SettingId::AdvancedSecBurst, 27);
    GrabRun run;
    ASSERT_EQ(run.Build(Params(), Tracks({0})), GrabRunBuild::Ready);
    ASSERT_TRUE(run.Start());
    std::vector<std::size_t> ended;
    std::vector<GrabProgress> reports;
    ASSERT_TRUE(window_.WaitForEnd(&ended, &reports));
    run.Finished();
    EXPECT_EQ(ended, std::vector<std::size_t>{0});
    std::vector<std::uint32_t> done;
    for (const GrabProgress& p : reports) {
        EXPECT_EQ(p.sectorsTotal, 100u);
        EXPECT_GT(p.startTime, 0);
        EXPECT_EQ(p.job, 0u);
        EXPECT_EQ(p.jobs, 1u);
        EXPECT_EQ(p.runTotal, 100u);
        EXPECT_LE(p.runDone, p.runTotal);
        if (done.empty() || done.back() != p.sectorsDone)
            done.push_back(p.sectorsDone);
    }
    EXPECT_EQ(done, (std::vector<std::uint32_t>{0, 27, 54, 81, 100}));
    EXPECT_EQ(reports.back().runDone, 100u);
    EXPECT_EQ(run.Job(0).result, 0);
    EXPECT_TRUE(run.Job(0).complete);
    EXPECT_EQ(ReadFile(out_ + "/Band - 01 - Song 1.WAV").size(), 44u + 100 * kAudioSectorBytes);
}

// The first letter of General/Format decides WAV and RAW, the whole text (in any case) FLAC,
// Opus and Ogg Vorbis; a format that names none writes nothing.
TEST_F(GrabRunTest, FormatDecidesTheKind) {
    UseDisc("--lengths 30");
    SetText(SettingId::FilesFilePattern, "n");
    const struct {
        const char* format;
        const char* file;  // nullptr: nothing is written
    } cases[] = {{"WAV", "n.WAV"},  {"RAW", "n.RAW"},  {"Wxyz", "n.WAV"}, {"wav", nullptr},
                 {"raw", nullptr},  {"", nullptr},     {"OGG", "n.ogg"},  {"Ogg", "n.ogg"},
                 {"FLA", "n.flac"}, {"Opu", "n.opus"}, {"FLAC", nullptr}, {"Oggy", nullptr}};
    for (const auto& c : cases) {
        SetText(SettingId::GeneralFormat, c.format);
        GrabRun run;
        if (c.file == nullptr) {
            EXPECT_EQ(run.Build(Params(), Tracks({0})), GrabRunBuild::Empty) << c.format;
            EXPECT_FALSE(run.Start()) << c.format;
            EXPECT_TRUE(OutputNames().empty()) << c.format;
            continue;
        }
        ASSERT_EQ(run.Build(Params(), Tracks({0})), GrabRunBuild::Ready) << c.format;
        RunAll(run);
        EXPECT_EQ(OutputNames(), (std::vector<std::string>{"Band - Disc.cue", "Band - Disc.m3u8",
                                                           c.file, "quillet-rip.log"}))
            << c.format;
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(out_);
    }
}

TEST_F(GrabRunTest, LogsLastLineSaysHowTheRunEnded) {
    UseDisc("--tracks 3 --sectors 10");
    using V = TrackVerdict;
    struct Case {
        std::vector<V> logged;
        std::uint32_t planned;
        const char* last;
        bool good;
    };
    const Case cases[] = {
        {{V::Good}, 1, "\nThe track was read without uncorrected errors.\n", true},
        {{V::Good, V::Good}, 2, "\nAll 2 tracks were read without uncorrected errors.\n", true},
        {{V::Partial}, 1, "\nThe track is not a clean copy.\n", false},
        {{}, 1, "\nThe track is not a clean copy.\n", false},
        {{V::Good, V::Cancelled},
         3,
         "\n1 of 3 tracks were not started.\n\nNot every track was read without uncorrected "
         "errors: 2 of 3 are not good.\n",
         false},
        {{V::Good, V::Mismatch}, 2, ": 1 of 2 is not good.\n", false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(RipLogPath(out_.c_str()));
        RipLog* log = OpenRipLog(out_.c_str(), 0, RunSettings{});
        ASSERT_NE(log, nullptr);
        std::uint32_t track = 0;
        for (V verdict : c.logged) {
            TrackReport report;
            report.track = track++;
            report.verdict = verdict;
            RipLogTrack(log, report);
        }
        EXPECT_EQ(CloseRipLog(log, c.planned), c.good) << c.last;
        const std::string text = ReadFile(RipLogPath(out_.c_str()));
        EXPECT_TRUE(text.ends_with(c.last)) << text;
    }
}

TEST(GrabProgressTexts, FollowTheFormulasInSixtyFourBits) {
    struct Case {
        std::uint32_t done, total;
        std::int64_t elapsed;
        const char* sectors;
        int percent;
        const char* speed;  // nullptr: not timed
        const char* time;
        const char* eta;  // nullptr: none
    } cases[] = {
        // 3675 kilobytes in 12 s.
        {1600, 18000, 12, "1600/18000", 8, "306 KB/s (2.0x)", "00:00:12", "00:02:03"},
        // The first second changes only the count and the bar.
        {75, 18000, 0, "75/18000", 0, nullptr, nullptr, nullptr},
        {0, 18000, 3, "0/18000", 0, "0 KB/s (0.0x)", "00:00:03", nullptr},
        // A zero-length track.
        {0, 0, 5, "0/0", 100, "0 KB/s (0.0x)", "00:00:05", nullptr},
        // Past 32 bits: 4000000000 x 2352 and 4000000000 x 100.
        {4000000000u, 4000000000u, 3600, "4000000000/4000000000", 100, "2552083 KB/s (17013.9x)",
         "01:00:00", "00:00:00"},
        {2000000000u, 4000000000u, 7200, "2000000000/4000000000", 50, "638021 KB/s (4253.5x)",
         "02:00:00", "02:00:00"},
    };
    for (const Case& c : cases) {
        GrabProgressTexts v = GrabProgressView(c.done, c.total, c.elapsed);
        EXPECT_EQ(v.sectors, c.sectors);
        EXPECT_EQ(v.percent, c.percent) << c.sectors;
        EXPECT_EQ(v.timed, c.speed != nullptr) << c.sectors;
        if (c.speed != nullptr) {
            EXPECT_EQ(v.speed, c.speed) << c.sectors;
            EXPECT_EQ(v.time, c.time) << c.sectors;
        }
        EXPECT_EQ(v.hasEta, c.eta != nullptr) << c.sectors;
        if (c.eta != nullptr) {
            EXPECT_EQ(v.eta, c.eta) << c.sectors;
        }
    }
}

TEST(GrabProgressTexts, MeterTimesEachTrackOnItsOwnAndUpdatesQuicklyInItsFirstSecond) {
    using namespace std::chrono;
    GrabProgressMeter meter;
    const auto t0 = GrabProgressMeter::Clock::time_point(seconds(1000));
    GrabProgress p;
    p.sectorsTotal = 18000;
    meter.StartTrack();
    // The track's time starts here, and its texts show from this first report on.
    GrabProgressTexts first = meter.Update(p, t0);
    EXPECT_TRUE(first.timed);
    EXPECT_EQ(first.time, "00:00:00");
    EXPECT_EQ(first.speed, "0 KB/s (0.0x)");
    EXPECT_FALSE(first.hasEta);
    p.sectorsDone = 1600;
    GrabProgressTexts v = meter.Update(p, t0 + seconds(12));
    EXPECT_TRUE(v.timed);
    EXPECT_EQ(v.eta, "00:02:03");
    // Within the same second: no new speed.
    p.sectorsDone = 1700;
    v = meter.Update(p, t0 + milliseconds(12500));
    EXPECT_FALSE(v.timed);
    EXPECT_EQ(v.sectors, "1700/18000");
    EXPECT_TRUE(meter.Update(p, t0 + seconds(13)).timed);
    // The next track counts from its own first report.
    meter.StartTrack();
    p.sectorsDone = 0;
    EXPECT_TRUE(meter.Update(p, t0 + seconds(20)).timed);
    // Within the track's first second a quarter of a second is enough for a new speed, as the
    // clock's second may not turn before a short track ends.
    p.sectorsDone = 20;
    v = meter.Update(p, t0 + seconds(20) + milliseconds(100));
    EXPECT_FALSE(v.timed);
    v = meter.Update(p, t0 + seconds(20) + milliseconds(300));
    EXPECT_TRUE(v.timed);
    EXPECT_EQ(v.speed, "150 KB/s (1.0x)");
    p.sectorsDone = 150;
    v = meter.Update(p, t0 + seconds(22));
    EXPECT_EQ(v.time, "00:00:02");
    // Within the first second, the speed is of what was read so far; an estimate is never
    // nothing while sectors are left.
    const struct {
        std::uint32_t done;
        std::int64_t ms;
        const char* speed;
        const char* eta;
    } cases[] = {
        {75, 500, "344 KB/s (2.3x)", "00:02:00"},
        {17999, 12000, "3445 KB/s (23.0x)", "00:00:01"},
        {18000, 12000, "3445 KB/s (23.0x)", "00:00:00"},
    };
    for (const auto& c : cases) {
        GrabProgressTexts t = GrabProgressViewMs(c.done, 18000, c.ms);
        EXPECT_EQ(t.speed, c.speed) << c.done;
        EXPECT_EQ(t.eta, c.eta) << c.done;
    }
}

}  // namespace
