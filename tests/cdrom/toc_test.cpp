// Table of contents: what _CduReadTOC holds for real images, checked against cd-info, and the
// failures of the track queries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cdtest.h"

namespace {

using cdtest::CdTest;

struct CdInfoTrack {
    unsigned number;
    unsigned frame;  // (minute * 60 + second) * 75 + frame of its MSF column
    std::string type;
};

// The track list cd-info prints for an image (lead-out as number 170).
std::vector<CdInfoTrack> CdInfoTracks(const std::string& image) {
    // The file extension selects the option. The length test comes first because subtracting 4
    // from a shorter size would wrap around and make substr throw.
    std::string option = image.size() > 4 && image.substr(image.size() - 4) == ".toc"
                             ? "--toc-file "
                             : "--cue-file ";
    // The command goes through a shell, so the path is quoted. Error output is dropped; a failed
    // run shows up as an empty track list, which the caller checks for.
    std::string out =
        testsupport::RunCommand("cd-info --no-device-info --no-cddb --no-analyze -q " + option +
                                testsupport::ShellQuote(image) + " 2>/dev/null");
    std::vector<CdInfoTrack> tracks;
    std::istringstream in(out);
    std::string text;
    while (std::getline(in, text)) {
        // "  1: 00:02:00  000000 audio  ..."; the lead-out's type is "leadout".
        unsigned number = 0, minute = 0, second = 0, frame = 0;
        char type[16] = {};
        // The sector column is read with %*u, which stores nothing and is not counted, so a full
        // match gives 5: number, minute, second, frame and type. The width 15 leaves room for the
        // terminator in the 16-byte buffer. Checking the type drops other output lines that happen
        // to fit the pattern.
        if (std::sscanf(text.c_str(), " %u: %2u:%2u:%2u %*u %15s", &number, &minute, &second,
                        &frame, type) == 5 &&
            (std::strcmp(type, "audio") == 0 || std::strcmp(type, "data") == 0 ||
             std::strcmp(type, "leadout") == 0)) {
            // A start of 00:02:00 becomes (0 * 60 + 2) * 75 + 0 = 150, and 00:02:32 becomes 182.
            tracks.push_back({number, (minute * 60 + second) * 75 + frame, type});
        }
    }
    return tracks;
}

// One disc to build and what reading it must give. The name becomes part of the test name, so it
// has to be unique in the list and may hold only characters that googletest accepts there.
struct Layout {
    const char* name;
    const char* options;
    std::uint32_t result;  // of _CduReadTOC
    std::uint32_t kind;
};

class TocAgainstCdInfo : public CdTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(TocAgainstCdInfo, EntriesMatchWhatCdInfoReads) {
    const Layout& layout = GetParam();
    std::string image = MakeDisc("disc", layout.options);
    // MakeDisc is used for its cue sheet elsewhere; with the --toc option the drive is pointed at
    // the .toc file beside it, so both the layer and cd-info read that format.
    if (std::string(layout.options).find("--toc") != std::string::npos) {
        image = dir_ + "/disc.toc";
    }
    ASSERT_EQ(UseDrives({image}), CDU_OK);
    // A value other than zero, so that the zero expected for a disc without audio must have been
    // written by the call.
    std::uint32_t id = 0xdeadbeef;
    ASSERT_EQ(_CduReadTOC(0, &id), layout.result);
    DiscInfo disc;
    // The disc state can be copied even when the read returned CDU_NO_AUDIO; the entries are held
    // all the same.
    ASSERT_EQ(_CduGetDiscInfo(0, &disc), CDU_OK);

    std::vector<CdInfoTrack> expected = CdInfoTracks(image);
    // At least one track and the lead-out are needed. Without this check a cd-info that is missing
    // or prints nothing would leave nothing to compare against.
    ASSERT_GE(expected.size(), 2u) << "cd-info read nothing from " << image;
    ASSERT_EQ(expected.back().type, "leadout");
    // The expected list has one row more than the disc has tracks, the lead-out. This is also what
    // keeps the index i + 1 in the loop below within range for the last track.
    ASSERT_EQ(disc.trackCount, expected.size() - 1);
    ASSERT_EQ(disc.tracks.size(), disc.trackCount);
    for (std::uint32_t i = 0; i < disc.trackCount; ++i) {
        const TrackEntry& e = disc.tracks[i];
        SCOPED_TRACE("track " + std::to_string(i + 1));
        EXPECT_EQ(expected[i].number, i + 1);
        EXPECT_EQ(e.startFrame, expected[i].frame);
        EXPECT_EQ(e.endFrame, expected[i + 1].frame);  // the next start, or the lead-out
        // Bit 0x40 of the control byte is set for a data track and clear for an audio track.
        EXPECT_EQ((e.control & 0x40) != 0, expected[i].type == "data");
        std::uint32_t frames = e.endFrame - e.startFrame;
        // A data sector counts with its 2048 user bytes, an audio sector with all 2352. An audio
        // track of 150 frames thus has 352800 bytes.
        EXPECT_EQ(e.size, frames * (expected[i].type == "data" ? 2048u : 2352u));
    }
    EXPECT_EQ(disc.kind, layout.kind);
    EXPECT_EQ(disc.origin, expected[0].frame);
    // Both frame numbers are rounded down to seconds before the subtraction: a start of 182 and a
    // lead-out at 482 give 6 - 2 = 4. Dividing the difference instead can come out one second
    // shorter, and the disc ID would then no longer match.
    EXPECT_EQ(disc.playingTime, expected.back().frame / 75 - expected[0].frame / 75);
    if (layout.result == CDU_OK) {
        EXPECT_EQ(id, disc.discId);
        // The low byte of the ID is the track count and the 16 bits above it are the playing time.
        // One track of 200 sectors from frame 150 plays 4 - 2 = 2 seconds, so its lower 24 bits
        // are 0x000201.
        EXPECT_EQ(disc.discId & 0xFF, disc.trackCount);
        EXPECT_EQ((disc.discId >> 8) & 0xFFFF, disc.playingTime);
        EXPECT_EQ(disc.queryLine.rfind("cddb query ", 0), 0u);
    } else {
        EXPECT_EQ(id, 0u);
        EXPECT_TRUE(disc.queryLine.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, TocAgainstCdInfo,
    ::testing::Values(Layout{"OneTrack", "--tracks 1 --sectors 200", CDU_OK, 1},
                      Layout{"SeveralTracks", "--lengths 150,301,77,1000", CDU_OK, 1},
                      Layout{"EnhancedCd", "--tracks 2 --sectors 120 --data-track", CDU_OK, 2},
                      Layout{"MixedModeCd", "--tracks 2 --sectors 120 --data-first", CDU_OK, 2},
                      Layout{"FirstFrame182", "--tracks 3 --sectors 100 --first-frame 182", CDU_OK,
                             1},
                      Layout{"NinetyNineTracks", "--tracks 99 --sectors 4", CDU_OK, 1},
                      Layout{"DataOnly", "--data-only", CDU_NO_AUDIO, 3},
                      Layout{"CdrdaoToc", "--tracks 3 --sectors 90 --toc", CDU_OK, 1},
                      Layout{"CdrdaoTocFirstFrame182",
                             "--tracks 2 --sectors 90 --first-frame 182 --toc", CDU_OK, 1}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

using TrackQueries = CdTest;

TEST_F(TrackQueries, TrackInfoCountsSectorsFromTheOrigin) {
    ASSERT_EQ(UseDrives({MakeDisc("d", "--lengths 100,150 --first-frame 182")}), CDU_OK);
    ASSERT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
    std::uint32_t size = 0;
    // With no output block the call only reports the size needed. The next call does the reverse
    // and passes no size, so either pointer may be null, though not both at once.
    ASSERT_EQ(_CduGetTrackInfo(0, 0, nullptr, &size), CDU_OK);
    EXPECT_EQ(size, sizeof(TrackInfo));
    TrackInfo first, second;
    ASSERT_EQ(_CduGetTrackInfo(0, 0, &first, nullptr), CDU_OK);
    ASSERT_EQ(_CduGetTrackInfo(0, 1, &second, &size), CDU_OK);
    // startSector is relative to the first track while start and end are absolute: the second
    // track begins at frame 182 + 100 = 282 and therefore at sector 282 - 182 = 100.
    EXPECT_EQ(first.startSector, 0u);
    EXPECT_EQ(first.sectorCount, 100u);
    EXPECT_EQ(FrameNumber(first.start), 182u);
    EXPECT_EQ(FrameNumber(first.end), 282u);
    EXPECT_EQ(second.startSector, 100u);
    EXPECT_EQ(second.sectorCount, 150u);
    // Whole seconds at 75 sectors each: 150 / 75 = 2.
    EXPECT_EQ(second.seconds, 2u);
    EXPECT_EQ(second.size, 150u * 2352u);
    TrackEntry entry;
    ASSERT_EQ(_CduGetTrack(0, 1, &entry), CDU_OK);
    // The raw entry keeps absolute frames and its end is exclusive, 282 + 150 = 432.
    EXPECT_EQ(entry.startFrame, 282u);
    EXPECT_EQ(entry.endFrame, 432u);
}

TEST_F(TrackQueries, IndexEqualToTheCountIsRefused) {
    ASSERT_EQ(UseDrives({MakeDisc("a", "--tracks 2 --sectors 80"),
                         MakeDisc("b", "--tracks 3 --sectors 80")}),
              CDU_OK);
    TrackEntry entry;
    TrackInfo info;
    std::uint32_t value = 0;
    // Before any table of contents was read.
    EXPECT_EQ(_CduGetTrackCount(0, &value), CDU_NO_TOC);
    EXPECT_EQ(_CduGetTrack(0, 0, &entry), CDU_NO_TOC);
    ASSERT_EQ(_CduReadTOC(0, nullptr), CDU_OK);

    // Two drives and two tracks make 2 the first invalid index for both; a check that let the
    // count itself through would fail here.
    EXPECT_EQ(_CduReadTOC(2, nullptr), CDU_INVALID_DISK);
    EXPECT_EQ(_CduGetTrack(2, 0, &entry), CDU_INVALID_DISK);
    EXPECT_EQ(_CduGetTrack(0, 2, &entry), CDU_INVALID_TRACK);
    EXPECT_EQ(_CduGetTrackInfo(0, 2, &info, &value), CDU_INVALID_TRACK);
    // A call that has nowhere to put its result is a caller's mistake and gets its own code,
    // distinct from a bad drive or track.
    EXPECT_EQ(_CduGetTrackInfo(0, 0, nullptr, nullptr), CDU_INTERNAL);
    EXPECT_EQ(_CduGetTrackCount(0, nullptr), CDU_INTERNAL);
    EXPECT_EQ(_CduPlayTrack(0, 2), CDU_INVALID_TRACK);

    // Read from drive 0, asked about drive 1.
    EXPECT_EQ(_CduGetTrackCount(1, &value), CDU_NO_TOC);
    EXPECT_EQ(_CduGetTrack(1, 0, &entry), CDU_NO_TOC);
    EXPECT_EQ(_CduGetTrackInfo(1, 0, &info, &value), CDU_NO_TOC);
    EXPECT_EQ(_CduPlayTrack(1, 0), CDU_NO_TOC);
    EXPECT_EQ(_CduGetCddbInfo(1, nullptr, &value), CDU_NO_TOC);

    ASSERT_EQ(_CduGetTrackCount(0, &value), CDU_OK);
    EXPECT_EQ(value, 2u);
    // Only one table of contents is held at a time: reading drive 1 replaces that of drive 0,
    // whose queries are then refused as if it had never been read.
    ASSERT_EQ(_CduReadTOC(1, nullptr), CDU_OK);
    EXPECT_EQ(_CduGetTrackCount(0, &value), CDU_NO_TOC);
    ASSERT_EQ(_CduGetTrackCount(1, &value), CDU_OK);
    EXPECT_EQ(value, 3u);
}

// No drive list is set in this test, and every call has to report that before it looks at its
// other arguments, such as the null name buffer.
TEST_F(TrackQueries, EveryOperationWantsTheDriveList) {
    std::uint32_t value = 0;
    CdDrive drive;
    TrackEntry entry;
    TrackInfo info;
    EXPECT_EQ(_CduGetCDROM(0, &drive), CDU_NOT_INITIALIZED);
    EXPECT_EQ(_CduGetCDROMName(&value, nullptr, 0), CDU_NOT_INITIALIZED);
    EXPECT_EQ(_CduGetCDROMDesc(0, nullptr, &value), CDU_NOT_INITIALIZED);
    EXPECT_EQ(_CduGetCDROMStatus(0, &value), CDU_NOT_INITIALIZED);
    EXPECT_EQ(_CduLockCDROM(0), CDU_NOT_INITIALIZED);
    EXPECT_EQ(_CduUnlockCDROM(0), CDU_NOT_INITIALIZED);
    EXPECT_EQ(_CduPlayTrack(0, 0), CDU_NOT_INITIALIZED);
    EXPECT_EQ(_CduReadTOC(0, &value), CDU_NOT_INITIALIZED);
    EXPECT_EQ(_CduGetTrackCount(0, &value), CDU_NOT_INITIALIZED);
    EXPECT_EQ(_CduGetTrack(0, 0, &entry), CDU_NOT_INITIALIZED);
    EXPECT_EQ(_CduGetTrackInfo(0, 0, &info, &value), CDU_NOT_INITIALIZED);
    // Starts as null and must remain so: a refused open hands out no handle.
    CdHandle* handle = nullptr;
    EXPECT_EQ(_CduOpenDrive(0, &handle), CDU_NOT_INITIALIZED);
    EXPECT_EQ(handle, nullptr);
}

// An open of a named pipe blocks until a writer comes. Should the layer open the pipe, this
// writer comes after a while, so the test fails instead of hanging.
class PipeWatch {
  public:
    // The thread starts inside the initializer list and uses the mutex, the condition variable and
    // the flags at once. watcher_ is therefore declared last, so that the other members are
    // constructed before it.
    explicit PipeWatch(std::string path)
        : path_(std::move(path)), watcher_([this] {
              std::unique_lock<std::mutex> lock(mutex_);
              auto finished = [this] { return finished_; };
              // Returns true as soon as the destructor has set finished_, which is the normal end.
              // False means that 20 seconds went by, which is taken as a sign that an open hangs
              // on the pipe.
              if (done_.wait_for(lock, std::chrono::seconds(20), finished)) {
                  return;
              }
              opened_ = true;
              do {  // every open that waits gets its writer
                  // Opening for writing with O_NONBLOCK fails at once when no reader waits, so the
                  // watcher itself can never hang here. When a reader does wait, this open
                  // releases it, and the close then lets it see the end of the file.
                  int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) {
                      ::close(fd);
                  }
              } while (!done_.wait_for(lock, std::chrono::milliseconds(100), finished));
          }) {}
    ~PipeWatch() {
        {
            // The lock is released before the join. The watcher has to take the mutex again to
            // leave its wait, so joining while holding it would deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        watcher_.join();
        // Read without the lock, which is sound only after the join has ended the one thread that
        // writes it.
        EXPECT_FALSE(opened_) << path_ << " was opened";
    }

  private:
    std::string path_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool opened_ = false;
    std::thread watcher_;
};

// Images that cannot be read give "No CD disk in drive" and leave no table of contents.
class BrokenImage : public CdTest,
                    public ::testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(BrokenImage, IsADiscThatCannotBeRead) {
    std::optional<PipeWatch> pipeWatch;
    std::string cue = MakeDisc("disc", "--lengths 100,100,100");
    std::string bin = dir_ + "/disc.bin";
    switch (GetParam().second) {
        case 0:  // no BIN
            std::filesystem::remove(bin);
            break;
        case 1:  // BIN ends before the last track starts
            // The tracks start at sectors 0, 100 and 200. Cutting after 150 sectors ends the file
            // inside the second track, so the third has no data at all.
            std::filesystem::resize_file(bin, 150 * 2352);
            break;
        case 2:  // empty BIN
            std::filesystem::resize_file(bin, 0);
            break;
        case 3:  // a cue sheet that does not parse
            cdtest::WriteFile(cue, "FILE \"disc.bin\" BINARY\n  TRACK xx AUDIO\n  INDEX 01 zz\n");
            break;
        case 4:  // a cue sheet without tracks
            cdtest::WriteFile(cue, "FILE \"disc.bin\" BINARY\n");
            break;
        case 5:  // not an image at all
            cdtest::WriteFile(cue, std::string(5000, '\x7f'));
            break;
        case 6:  // a named pipe where the BIN belongs
        case 7:  // a named pipe where the cue sheet belongs
        {
            std::string pipe = GetParam().second == 6 ? bin : cue;
            // mkfifo fails if the path exists, so the regular file has to go first. The watcher
            // starts only once the pipe is there and before the layer gets to see the path.
            std::filesystem::remove(pipe);
            ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
            pipeWatch.emplace(pipe);
            break;
        }
    }
    std::optional<cdtest::LibraryLeaksIgnored> libraryLeaks;
    if (GetParam().second == 4) {
        libraryLeaks.emplace();
    }
    // Setting up the drive list succeeds with a broken image; the failure appears in the calls
    // that need the disc.
    ASSERT_EQ(UseDrives({cue}), CDU_OK);
    std::uint32_t id = 1, status = 1, count = 0;
    EXPECT_EQ(_CduGetCDROMStatus(0, &status), CDU_NO_DISC);
    // The status was set to 1 above, so this shows that the failed call cleared it.
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(_CduLockCDROM(0), CDU_NO_DISC);
    EXPECT_EQ(_CduReadTOC(0, &id), CDU_NO_DISC);
    EXPECT_EQ(_CduGetTrackCount(0, &count), CDU_NO_TOC);
    EXPECT_EQ(_CduUnlockCDROM(0), CDU_NO_DISC);
    CdHandle* handle = nullptr;
    EXPECT_EQ(_CduOpenDrive(0, &handle), CDU_NO_DISC);
}

// The number in each pair selects the case of the switch in the test body, so names and numbers
// have to be changed together.
INSTANTIATE_TEST_SUITE_P(
    Images, BrokenImage,
    ::testing::Values(std::make_pair("MissingBin", 0), std::make_pair("BinShorterThanTheCue", 1),
                      std::make_pair("EmptyBin", 2), std::make_pair("CueThatDoesNotParse", 3),
                      std::make_pair("CueWithoutTracks", 4), std::make_pair("NotAnImage", 5),
                      std::make_pair("BinIsANamedPipe", 6), std::make_pair("CueIsANamedPipe", 7)),
    [](const auto& info) { return std::string(info.param.first); });

TEST_F(TrackQueries, RequestFailingAfterTheOpenIsADiscThatCannotBeRead) {
    std::string cue = MakeDisc("disc", "--tracks 3 --sectors 80");
    ASSERT_EQ(UseDrives({cue}), CDU_OK);
    ASSERT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
    EnableFaultLayer(true);
    AddFault({DeviceRequestKind::TrackInfo, 3, 3, 1, 1, ""});
    EXPECT_EQ(_CduReadTOC(0, nullptr), CDU_NO_DISC);
    std::uint32_t count = 0;
    // The first read had filled the table. A re-read that fails after the disc was opened must
    // drop it, so that no stale entries are served.
    EXPECT_EQ(_CduGetTrackCount(0, &count), CDU_NO_TOC);
    AddFault({DeviceRequestKind::DiscInfo, 0, kAnySector, 1, 1, ""});
    EXPECT_EQ(_CduReadTOC(0, nullptr), CDU_NO_DISC);
    // The faults are used up: the disc reads again.
    EXPECT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
}

TEST_F(TrackQueries, DriveThatVanishesAfterTheList) {
    std::string cue = MakeDisc("disc", "--tracks 2 --sectors 80");
    ASSERT_EQ(UseDrives({cue}), CDU_OK);
    ASSERT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
    std::filesystem::remove(dir_ + "/disc.bin");
    std::filesystem::remove(cue);
    std::uint32_t status = 0;
    EXPECT_EQ(_CduGetCDROMStatus(0, &status), CDU_NO_DISC);
    // Here the open fails, and unlike a request failing later this leaves the earlier table in
    // place. That is why the play below gets as far as CDU_NO_DISC and is not stopped by
    // CDU_NO_TOC.
    EXPECT_EQ(_CduReadTOC(0, nullptr), CDU_NO_DISC);
    // The table read before stays held; the drive itself cannot be opened.
    EXPECT_EQ(_CduPlayTrack(0, 0), CDU_NO_DISC);
    CdHandle* handle = nullptr;
    EXPECT_EQ(_CduOpenDrive(0, &handle), CDU_NO_DISC);
}

TEST_F(TrackQueries, DataOnlyDiscKeepsItsEntriesButNoIdentity) {
    ASSERT_EQ(UseDrives({MakeDisc("data", "--data-only --data-sectors 200")}), CDU_OK);
    std::uint32_t id = 7;
    ASSERT_EQ(_CduReadTOC(0, &id), CDU_NO_AUDIO);
    EXPECT_EQ(id, 0u);
    std::uint32_t count = 0;
    ASSERT_EQ(_CduGetTrackCount(0, &count), CDU_OK);
    EXPECT_EQ(count, 1u);
    TrackInfo info;
    ASSERT_EQ(_CduGetTrackInfo(0, 0, &info, nullptr), CDU_OK);
    EXPECT_EQ(info.control & 0x40, 0x40);
    // The size counts user data only: 200 * 2048 = 409600 bytes.
    EXPECT_EQ(info.size, 200u * 2048u);
    EXPECT_EQ(_CduPlayTrack(0, 0), CDU_NO_AUDIO);
    std::uint32_t size = 0;
    // The entries are available, but there is no disc ID or query line to hand out, so the lookup
    // data is refused as if no table had been read.
    EXPECT_EQ(_CduGetCddbInfo(0, nullptr, &size), CDU_NO_TOC);
}

}  // namespace

// The scan, a grab and a lookup that runs on after its dialog was cancelled reach the disc state
// from their own threads. Re-reads of two different discs race with copies of the state: every
// copy must be one whole disc (its entries, count and query line agreeing), never a mix or freed
// memory.
TEST_F(TrackQueries, QueriesDuringReReadsSeeOneWholeDisc) {
    ASSERT_EQ(UseDrives({MakeDisc("small", "--tracks 3 --sectors 20"),
                         MakeDisc("large", "--tracks 99 --sectors 4")}),
              CDU_OK);
    ASSERT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::atomic<int> copies{0};
    auto reader = [&] {
        while (!stop.load()) {
            for (std::uint32_t drive : {0u, 1u}) {
                DiscInfo disc;
                // Only one of the two discs is held at a time, so a refusal for the other drive is
                // normal and is skipped.
                if (_CduGetDiscInfo(drive, &disc) != CDU_OK) {
                    continue;
                }
                ++copies;
                std::uint32_t expected = drive == 0 ? 3u : 99u;
                // The spaces on both sides keep a count of 3 from matching inside a longer number
                // in the query line.
                std::string count = " " + std::to_string(expected) + " ";
                if (disc.trackCount != expected || disc.tracks.size() != expected ||
                    disc.queryLine.find(count) == std::string::npos) {
                    ++mixed;
                }
                TrackEntry entry;
                // This is a call of its own, and a re-read may come between it and the copy above,
                // so CDU_NO_TOC is allowed. Any other failure counts as mixed: CDU_INVALID_TRACK
                // for track 98 of drive 1, for example, would mean that its drive number was
                // paired with the three-track table.
                std::uint32_t rc = _CduGetTrack(drive, expected - 1, &entry);
                if (rc != CDU_OK && rc != CDU_NO_TOC) {
                    ++mixed;
                }
            }
        }
    };
    std::thread a(reader), b(reader);
    for (int i = 0; i < 150; ++i) {
        ASSERT_EQ(_CduReadTOC(static_cast<std::uint32_t>(i % 2), nullptr), CDU_OK);
    }
    // The readers use local variables by reference, so they are stopped and joined before the
    // counters are read and go out of scope.
    stop = true;
    a.join();
    b.join();
    // Without a single successful copy, a mixed count of zero would prove nothing.
    EXPECT_GT(copies.load(), 0);
    EXPECT_EQ(mixed.load(), 0);
}

// The size query and the copy are two calls; a longer disc read between them (another thread's
// re-read after a disc change) must not overrun the block allocated for the shorter one.
TEST_F(TrackQueries, CddbInfoRefusesABlockTooSmallForTheDiscReadSinceTheSizeQuery) {
    ASSERT_EQ(UseDrives({MakeDisc("d", "--tracks 2 --sectors 20")}), CDU_OK);
    ASSERT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
    std::uint32_t size = 0;
    ASSERT_EQ(_CduGetCddbInfo(0, nullptr, &size), CDU_OK);
    // The 1024 surplus bytes lie past the size the call is told about. An overrun lands in them,
    // inside memory the test owns, and shows as a changed 0xAB.
    std::vector<unsigned char> block(size + 1024, 0xAB);
    std::uint32_t room = size;
    ASSERT_EQ(_CduGetCddbInfo(0, reinterpret_cast<CddbInfo*>(block.data()), &room), CDU_OK);
    EXPECT_EQ(room, size);

    // Building a disc under the same name replaces the files behind the drive's path, so the drive
    // list need not be set again.
    MakeDisc("d", "--tracks 99 --sectors 4");  // the disc in the drive changes
    ASSERT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
    // The first copy overwrote the start of the block, so the pattern is restored before the call
    // that must not write.
    std::fill(block.begin(), block.end(), 0xAB);
    room = size;
    EXPECT_EQ(_CduGetCddbInfo(0, reinterpret_cast<CddbInfo*>(block.data()), &room), CDU_INTERNAL);
    EXPECT_GT(room, size);  // the room the disc now needs
    // The whole block is checked, not only the surplus: a refused call must not leave even a
    // partial copy in the part it was allowed to use.
    for (std::size_t i = 0; i < block.size(); ++i) {
        ASSERT_EQ(block[i], 0xAB) << i;
    }
}
