// Playing a track from a disc image: the samples, read through the CD layer, go to a real
// PulseAudio server with a null sink, and what the sink's monitor received is compared with the
// image's bytes. Stopping by the next play, by _CduStopAudio and by _CduTerm; a play that
// finds no sound server, a drive that refuses, a data track.
#include <chrono>
#include <thread>

#include "cdtest.h"
#include "tests/support/soundserver.h"

namespace {

using cdtest::CdTest;
using testfiles::SoundServer;

void Sleep(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The last tenth of a second of a recording is silence: nothing plays any more.
::testing::AssertionResult SilentTail(const std::string& recording) {
    constexpr std::size_t kTail = 4 * 4410;
    if (recording.size() < kTail)
        return ::testing::AssertionFailure()
               << "the recording holds " << recording.size() << " bytes";
    const std::size_t loud = recording.find_last_not_of('\0');
    if (loud != std::string::npos && loud >= recording.size() - kTail)
        return ::testing::AssertionFailure()
               << "sound " << (recording.size() - loud) << " bytes before the recording's end of "
               << recording.size();
    return ::testing::AssertionSuccess();
}

bool Playing(std::uint32_t drive) {
    std::uint32_t status = 0;
    return _CduGetCDROMStatus(drive, &status) == CDU_OK && (status & CDS_PLAYING) != 0;
}

class SoundPlay : public CdTest {
  protected:
    void TearDown() override {
        _CduTerm();
        server_.Stop();
        CdTest::TearDown();
    }
    // The server, and the layer pointed at it; false (the test skipped or failed) otherwise.
    bool StartServer() {
        if (!SoundServer::Available()) {
            return false;
        }
        if (!server_.Start()) {
            ADD_FAILURE() << "the sound server did not start:\n" << server_.Log();
            return false;
        }
        ::setenv("PULSE_SERVER", server_.Address().c_str(), 1);
        return true;
    }
    // A disc in the only drive, its table read.
    void UseDisc(const std::string& options) {
        cue_ = MakeDisc("disc", options);
        ASSERT_EQ(UseDrives({cue_}), CDU_OK);
        ASSERT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
    }
    // The samples of a track as the BIN holds them (origin 150: byte (frame - 150) x 2352).
    std::string TrackBytes(std::uint32_t track) {
        TrackEntry entry;
        EXPECT_EQ(_CduGetTrack(0, track, &entry), CDU_OK);
        std::string bin = cdtest::ReadFile(cue_.substr(0, cue_.size() - 4) + ".bin");
        std::size_t from = static_cast<std::size_t>(entry.startFrame - 150) * kAudioSectorBytes;
        std::size_t bytes =
            static_cast<std::size_t>(entry.endFrame - entry.startFrame) * kAudioSectorBytes;
        return bin.substr(from, bytes);
    }
    static std::string Sector(const std::string& track, std::size_t index) {
        return track.substr(index * kAudioSectorBytes, kAudioSectorBytes);
    }
    // Where sector index of the track was heard; npos when it was not.
    static std::size_t HeardAt(const std::string& recording, const std::string& track,
                               std::size_t index) {
        return recording.find(Sector(track, index));
    }
    static void ExpectWholeTrackHeard(const std::string& recording, const std::string& track) {
        EXPECT_EQ(testfiles::WhyTrackNotHeard(recording, track), "");
    }
    // Waits for the end of a play (at most 20 seconds, far beyond any track here).
    static bool WaitUntilQuiet() {
        for (int i = 0; i < 2000 && Playing(0); ++i) {
            Sleep(10);
        }
        return !Playing(0);
    }

    SoundServer server_;
    std::string cue_;
};

#define START_SERVER_OR_SKIP()                                        \
    do {                                                              \
        if (!SoundServer::Available())                                \
            GTEST_SKIP() << "pulseaudio and parec are not installed"; \
        ASSERT_TRUE(StartServer());                                   \
    } while (0)

TEST_F(SoundPlay, SinkReceivesExactlyTheTracksSamples) {
    START_SERVER_OR_SKIP();
    UseDisc("--tracks 3 --sectors 75");
    ASSERT_TRUE(server_.StartRecording());
    ASSERT_EQ(_CduPlayTrack(0, 1), CDU_OK);
    EXPECT_TRUE(Playing(0));
    ASSERT_TRUE(WaitUntilQuiet());
    // What the sink played last reaches its monitor and the file.
    ASSERT_TRUE(server_.AwaitSilence(std::chrono::milliseconds(300)));
    std::string recording = server_.StopRecording();

    std::string track = TrackBytes(1);
    ExpectWholeTrackHeard(recording, track);
    // Nothing of the tracks around it.
    EXPECT_EQ(recording.find(Sector(TrackBytes(0), 74)), std::string::npos);
    EXPECT_EQ(recording.find(Sector(TrackBytes(2), 0)), std::string::npos);
    // The play has ended: a stop finds nothing to stop.
    EXPECT_EQ(_CduStopAudio(0), CDU_OK);
}

TEST_F(SoundPlay, NextPlayAndStopEndWhatPlays) {
    START_SERVER_OR_SKIP();
    UseDisc("--tracks 2 --seconds 5");
    ASSERT_TRUE(server_.StartRecording());
    ASSERT_EQ(_CduPlayTrack(0, 0), CDU_OK);
    Sleep(500);
    ASSERT_EQ(_CduPlayTrack(0, 1), CDU_OK);
    Sleep(500);
    ASSERT_EQ(_CduStopAudio(0), CDU_OK);
    EXPECT_FALSE(Playing(0));
    ASSERT_TRUE(server_.AwaitSilence(std::chrono::milliseconds(400)));
    std::string recording = server_.StopRecording();

    std::string one = TrackBytes(0);
    std::string two = TrackBytes(1);
    std::size_t oneAt = HeardAt(recording, one, 10);
    std::size_t twoAt = HeardAt(recording, two, 10);
    ASSERT_NE(oneAt, std::string::npos);
    ASSERT_NE(twoAt, std::string::npos);
    EXPECT_LT(oneAt, twoAt);
    // Neither track played to its end.
    EXPECT_EQ(recording.find(Sector(one, 374)), std::string::npos);
    EXPECT_EQ(recording.find(Sector(two, 374)), std::string::npos);
    // After the stop the sink hears silence.
    EXPECT_TRUE(SilentTail(recording));
}

TEST_F(SoundPlay, TermEndsThePlay) {
    START_SERVER_OR_SKIP();
    UseDisc("--tracks 1 --seconds 5");
    ASSERT_TRUE(server_.StartRecording());
    std::string track = TrackBytes(0);
    ASSERT_EQ(_CduPlayTrack(0, 0), CDU_OK);
    Sleep(300);
    _CduTerm();
    ASSERT_TRUE(server_.AwaitSilence(std::chrono::milliseconds(400)));
    std::string recording = server_.StopRecording();
    EXPECT_NE(HeardAt(recording, track, 10), std::string::npos);
    EXPECT_EQ(recording.find(Sector(track, 374)), std::string::npos);
    EXPECT_TRUE(SilentTail(recording));
}

TEST_F(SoundPlay, ReadFailureEndsThePlayWithAWord) {
    START_SERVER_OR_SKIP();
    UseDisc("--tracks 1 --seconds 3");
    testsupport::StatusCapture sink;
    EnableFaultLayer(true);
    AddFault({DeviceRequestKind::ReadLong, 40, 40, DEV_SECTOR_NOT_FOUND, 0, ""});
    ASSERT_EQ(_CduPlayTrack(0, 0), CDU_OK);
    ASSERT_TRUE(WaitUntilQuiet());
    const auto entries = sink.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].posted);
    EXPECT_EQ(entries[0].text,
              "Playing track 1 stopped: sectors 27 to 53 can not be read (error 8)");
    // The player read the track from its start, burst by burst, and stopped at the failure.
    std::vector<std::uint32_t> reads;
    for (const RequestRecord& r : RecordedRequests()) {
        if (r.kind == DeviceRequestKind::ReadLong) {
            reads.push_back(r.sector);
        }
    }
    EXPECT_EQ(reads, (std::vector<std::uint32_t>{0, 27}));
}

using PlayWithoutSound = CdTest;

TEST_F(PlayWithoutSound, NoServerIsAFailureWithItsReason) {
    // The fixture points the layer at a socket nobody listens on.
    ASSERT_EQ(UseDrives({MakeDisc("disc", "--tracks 2 --sectors 75")}), CDU_OK);
    ASSERT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
    EXPECT_EQ(_CduPlayTrack(0, 0), CDU_NO_SOUND);
    EXPECT_EQ(Text(CDU_NO_SOUND), "Error CDU014: Can not play the track: no sound server answers");
    std::uint32_t status = 0;
    ASSERT_EQ(_CduGetCDROMStatus(0, &status), CDU_OK);
    EXPECT_EQ(status & CDS_PLAYING, 0u);
    EXPECT_EQ(_CduStopAudio(0), CDU_OK);
    // The drive opened for the player was closed again: the next try fails the same way.
    EXPECT_EQ(_CduPlayTrack(0, 1), CDU_NO_SOUND);
}

TEST_F(PlayWithoutSound, DataTrackIsNeverPlayed) {
    ASSERT_EQ(UseDrives({MakeDisc("disc", "--tracks 2 --sectors 75 --data-track")}), CDU_OK);
    ASSERT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
    EnableFaultLayer(true);
    EXPECT_EQ(_CduPlayTrack(0, 2), CDU_INVALID_TRACK);
    EXPECT_TRUE(RecordedRequests().empty());
}

TEST_F(PlayWithoutSound, StopAudioAnswers) {
    EXPECT_EQ(_CduStopAudio(0), CDU_NOT_INITIALIZED);
    ASSERT_EQ(UseDrives({MakeDisc("disc", "--tracks 1 --sectors 75")}), CDU_OK);
    EXPECT_EQ(_CduStopAudio(1), CDU_INVALID_DISK);
    // Nothing plays: the stop request still goes to the drive, which may refuse it.
    EnableFaultLayer(true);
    EXPECT_EQ(_CduStopAudio(0), CDU_OK);
    AddFault({DeviceRequestKind::StopAudio, 0, kAnySector, 13, 1, ""});
    EXPECT_EQ(_CduStopAudio(0), CDU_IN_USE);
    AddFault({DeviceRequestKind::Open, 0, kAnySector, 1, 1, ""});
    EXPECT_EQ(_CduStopAudio(0), CDU_NO_DISC);
    std::vector<RequestRecord> r = RecordedRequests();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[1].kind, DeviceRequestKind::StopAudio);
    EXPECT_EQ(r[3].result, 13u);
}

}  // namespace
