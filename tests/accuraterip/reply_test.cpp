// The reply body as bytes: whole entries for the disc are taken, other discs' entries skipped,
// and a body that does not divide into entries gives none, whatever it holds.
#include "artest.h"

namespace {

using artest::Entry;
using artest::TrackSum;

// The three ids and the two audio tracks are what an entry has to carry to count as this disc's.
// The bytes within id1 differ from one another, so a wrong byte order can't go unnoticed.
ArDisc TwoTrackDisc() {
    ArDisc disc;
    disc.id1 = 0x0002189a;
    disc.id2 = 0x00087f33;
    disc.freedbId = 0x1f02e004;
    disc.audioTracks = {0, 1};
    return disc;
}

// In order: confidence, checksum, frame450. There is one element for each audio track of
// TwoTrackDisc; 255 is the most a one-byte confidence holds, and 0xfffffffe has its top bit set.
const std::vector<TrackSum> kSums = {{7, 0x89abcdef, 0x01020304}, {255, 0x00000001, 0xfffffffe}};

// The expected count is 0 wherever the expected reply is not Entries.
struct ReplyCase {
    const char* name;
    std::string body;
    ArReply reply;
    std::size_t entries;
};

std::vector<ReplyCase> Cases() {
    const ArDisc d = TwoTrackDisc();
    const std::string mine = Entry(d, kSums);
    // Each of these three differs from the disc in a single id, so a parser that left that id out
    // of its comparison would count the entry as the disc's own.
    const std::string otherId1 = Entry(2, d.id1 + 1, d.id2, d.freedbId, kSums);
    const std::string otherId2 = Entry(2, d.id1, d.id2 ^ 0x100, d.freedbId, kSums);
    const std::string otherFreedb = Entry(2, d.id1, d.id2, d.freedbId - 1, kSums);
    // The ids all match here and the track count alone differs. At 13 + 3 * 9 = 40 bytes it is
    // also longer than the disc's own entry, so stepping over it has to go by its own count, or
    // what follows is read out of place.
    const std::string threeTracks = Entry(3, d.id1, d.id2, d.freedbId, {kSums[0], kSums[1], {}});
    const std::string noTracks = Entry(0, d.id1, d.id2, d.freedbId, {});
    // Two entries take 62 bytes, so CutInsideAnEntry keeps 51: one whole entry and 20 bytes of the
    // next, and still nothing is taken. The page's first byte, '<', is 60 when read as a track
    // count, which would need 13 + 60 * 9 = 553 bytes, far more than the page has.
    return {
        {"OneEntry", mine, ArReply::Entries, 1},
        {"TwoEntries", mine + mine, ArReply::Entries, 2},
        {"OthersSkipped", otherId1 + mine + otherId2 + otherFreedb + threeTracks + noTracks + mine,
         ArReply::Entries, 2},
        {"OnlyOtherDiscs", otherId1 + otherFreedb + threeTracks, ArReply::NoEntry, 0},
        {"Empty", "", ArReply::NoEntry, 0},
        {"EntryWithoutTracks", noTracks, ArReply::NoEntry, 0},
        {"CutInsideAnEntry", (mine + mine).substr(0, mine.size() + 20), ArReply::NotEntries, 0},
        {"CutInsideAHeader", mine.substr(0, 12), ArReply::NotEntries, 0},
        {"OneByteTooMany", mine + std::string(1, '\0'), ArReply::NotEntries, 0},
        {"HtmlPage",
         "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head><body><h1>Not "
         "Found</h1></body></html>\n",
         ArReply::NotEntries, 0},
    };
}

TEST(ArReplyBody, TakesWholeEntriesOfTheDiscOnly) {
    const ArDisc disc = TwoTrackDisc();
    for (const ReplyCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::vector<ArEntry> entries(3);  // a caller's leftovers are replaced
        const ArReply reply = ParseArReply(reinterpret_cast<const std::uint8_t*>(c.body.data()),
                                           c.body.size(), disc, &entries);
        EXPECT_EQ(reply, c.reply);
        ASSERT_EQ(entries.size(), c.entries);
        for (const ArEntry& e : entries) {
            EXPECT_EQ(e.id1, disc.id1);
            EXPECT_EQ(e.id2, disc.id2);
            EXPECT_EQ(e.freedbId, disc.freedbId);
            ASSERT_EQ(e.tracks.size(), 2u);
        }
    }
}

TEST(ArReplyBody, ReadsLittleEndianValues) {
    const ArDisc disc = TwoTrackDisc();
    const std::string body = Entry(disc, kSums);
    // A header is the track count byte and three 4-byte ids; each track adds a confidence byte and
    // two 4-byte values.
    ASSERT_EQ(body.size(), 13u + 9u * 2u);
    // The bytes as the database sends them, written out once.
    EXPECT_EQ(static_cast<unsigned char>(body[0]), 2u);
    // The explicit length keeps the final zero byte, where a plain literal would end the string
    // after three.
    EXPECT_EQ(body.substr(1, 4), std::string("\x9a\x18\x02\x00", 4));
    EXPECT_EQ(body.substr(13, 5), std::string("\x07\xef\xcd\xab\x89", 5));
    std::vector<ArEntry> entries;
    ASSERT_EQ(ParseArReply(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), disc,
                           &entries),
              ArReply::Entries);
    // Stops the test before entries[0] is read from an empty vector.
    ASSERT_EQ(entries.size(), 1u);
    const auto& t = entries[0].tracks;
    EXPECT_EQ(t[0].confidence, 7u);
    EXPECT_EQ(t[0].checksum, 0x89abcdefu);
    EXPECT_EQ(t[0].frame450, 0x01020304u);
    EXPECT_EQ(t[1].confidence, 255u);
    EXPECT_EQ(t[1].checksum, 1u);
    EXPECT_EQ(t[1].frame450, 0xfffffffeu);
}

TEST(ArReplyBody, EveryCutOfAReplyIsRefusedWhole) {
    // Whatever the length the connection left, a body cut anywhere but between entries gives no
    // entry, and one cut between entries gives the entries before the cut.
    const ArDisc disc = TwoTrackDisc();
    const std::string one = Entry(disc, kSums);
    const std::string body = one + one + one;
    // With 31-byte entries, only sizes 0, 31, 62 and 93 fall between entries.
    for (std::size_t size = 0; size <= body.size(); ++size) {
        std::vector<ArEntry> entries;
        const ArReply reply =
            ParseArReply(reinterpret_cast<const std::uint8_t*>(body.data()), size, disc, &entries);
        if (size % one.size() == 0) {
            EXPECT_EQ(entries.size(), size / one.size()) << size;
            // Size 0 also divides evenly, but an empty body is NoEntry.
            EXPECT_EQ(reply, size == 0 ? ArReply::NoEntry : ArReply::Entries) << size;
        } else {
            EXPECT_EQ(reply, ArReply::NotEntries) << size;
            // At size 61, for example, the whole first entry must not be left behind.
            EXPECT_TRUE(entries.empty()) << size;
        }
    }
}

}  // namespace
