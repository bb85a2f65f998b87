// The poll that notices a disc put in, taken out or changed while the program runs, against real
// images; a drive's media-changed flag is stood in for by the fault layer's answer.
#include "cdrom/discwatch.h"

#include <filesystem>
#include <string>

#include "tests/cdrom/cdtest.h"

namespace {

class DiscWatchTest : public cdtest::CdTest {
  protected:
    // The request kinds the last poll issued, as "name=result" words.
    static std::string Requests() {
        std::string s;
        for (const RequestRecord& r : RecordedRequests())
            s += (s.empty() ? "" : " ") + std::string(DeviceRequestName(r.kind)) + "=" +
                 std::to_string(r.result);
        ClearRecordedRequests();
        return s;
    }
};

// An image keeps no media-changed flag: its presence and its files decide, and only a change
// (a rewrite, the image gone, the image back) asks for a scan, once.
TEST_F(DiscWatchTest, ImageChangesAreSeenOnce) {
    MakeDisc("disc", "--lengths 300,200");
    ASSERT_EQ(UseDrives({dir_ + "/disc.cue"}), CDU_OK);
    EnableFaultLayer(true);
    DiscWatch watch;
    EXPECT_FALSE(PollDisc(&watch, 0));  // the first look only remembers
    EXPECT_EQ(Requests().rfind("mediachanged=3 ", 0), 0u);
    EXPECT_FALSE(PollDisc(&watch, 0));

    MakeDisc("disc", "--lengths 300,200,100");
    EXPECT_TRUE(PollDisc(&watch, 0));
    EXPECT_FALSE(PollDisc(&watch, 0));

    std::filesystem::remove(dir_ + "/disc.bin");
    EXPECT_TRUE(PollDisc(&watch, 0));
    EXPECT_FALSE(watch.seen.present);
    EXPECT_FALSE(PollDisc(&watch, 0));
    MakeDisc("disc", "--lengths 300");
    EXPECT_TRUE(PollDisc(&watch, 0));
    EXPECT_TRUE(watch.seen.present);

    // A rescan the user asked for makes the disc on show the one remembered.
    MakeDisc("disc", "--lengths 400");
    RememberDisc(&watch, 0);
    EXPECT_FALSE(PollDisc(&watch, 0));
    // A drive not in the list is never a disc to scan.
    DiscWatch other;
    EXPECT_FALSE(PollDisc(&other, 5));
    EXPECT_FALSE(PollDisc(&other, 5));
}

// A drive whose flag says nothing changed is asked only that: the disc is not opened or read, so
// the poll stays cheap. A drive whose flag cannot be read is watched like an image.
TEST_F(DiscWatchTest, MediaChangedFlagSparesTheDisc) {
    MakeDisc("disc", "--lengths 300,200");
    ASSERT_EQ(UseDrives({dir_ + "/disc.cue"}), CDU_OK);
    EnableFaultLayer(true);
    FaultRule unchanged;
    unchanged.kind = DeviceRequestKind::MediaChanged;
    unchanged.code = 0;  // answers 0: the flag is read and says "not changed"
    AddFault(unchanged);
    DiscWatch watch;
    EXPECT_FALSE(PollDisc(&watch, 0));
    Requests();
    EXPECT_FALSE(PollDisc(&watch, 0));
    EXPECT_EQ(Requests(), "mediachanged=0");

    ResetFaultLayer();
    EnableFaultLayer(true);
    FaultRule broken;
    broken.kind = DeviceRequestKind::MediaChanged;
    broken.code = 2;  // not ready
    AddFault(broken);
    MakeDisc("disc", "--lengths 300,200,100");
    EXPECT_TRUE(PollDisc(&watch, 0));
}

}  // namespace
