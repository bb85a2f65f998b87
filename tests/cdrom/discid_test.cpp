// Disc identity: ComputeDiscId and BuildQueryLine against libdiscid on many generated tables of
// contents, the size and copy of _CduGetCddbInfo, and the identity of a real image.
#include <random>
#include <sstream>

#include "cdrom/device.h"
#include "cdtest.h"

namespace {

using cdtest::CdTest;

// Checks disc ids and query lines against a worked example, against libdiscid and through disc
// images. A Toc holds absolute frame numbers, 75 to the second, and is turned by EntriesOf and
// PlayingTimeOf into the arguments of ComputeDiscId and BuildQueryLine. GeneratedTocs supplies the
// discs for the comparison, where a Python script gives the expected rows. The image tests go
// through the drive calls instead, which need _CduReadTOC first.
struct Toc {
    std::uint32_t leadOut;
    std::vector<std::uint32_t> offsets;
};

// A track ends where the next one starts, and the last ends at the lead-out, so an end is the
// first frame past the track. For {33760, {150, 14645, 25570}} the third entry runs from 25570 to
// 33760.
std::vector<TrackEntry> EntriesOf(const Toc& toc) {
    std::vector<TrackEntry> entries;
    for (std::size_t i = 0; i < toc.offsets.size(); ++i) {
        TrackEntry e;
        e.start = AddressOfFrame(toc.offsets[i]);
        e.end = AddressOfFrame(i + 1 < toc.offsets.size() ? toc.offsets[i + 1] : toc.leadOut);
        e.startFrame = toc.offsets[i];
        e.endFrame = FrameNumber(e.end);
        entries.push_back(e);
    }
    return entries;
}

// Drops the frame part of both addresses before subtracting, which can differ from dividing the
// distance. Lead-out 33834 is 07:31:09 and a start at 224 is 00:02:74, so the result is 451 - 2 =
// 449, although the 33610 frames between them hold only 448 full seconds. Needs at least one
// track.
std::uint16_t PlayingTimeOf(const Toc& toc) {
    RedBookAddress lo = AddressOfFrame(toc.leadOut);
    RedBookAddress first = AddressOfFrame(toc.offsets[0]);
    return static_cast<std::uint16_t>((lo.minute * 60 + lo.second) -
                                      (first.minute * 60 + first.second));
}

// Random discs of 1 to 99 tracks within 80 minutes, plus the shapes that matter: a track at
// 00:00:xx is impossible on a disc (frame 150 is the first), so the shortest start is 00:02:00;
// frames that change only the frame part; a digit sum that is a multiple of 255.
std::vector<Toc> GeneratedTocs() {
    std::vector<Toc> tocs;
    tocs.push_back({33760, {150, 14645, 25570}});  // 00:02:00, 03:15:20, 05:40:70; 07:30:10
    tocs.push_back({33760 + 74, {150 + 74, 14645, 25570}});  // frames only
    tocs.push_back({450, {150}});
    tocs.push_back({400000, {150, 399000}});
    // The fixed seed and plain remainders give the same discs on every run, so a failing row can
    // be reproduced.
    std::mt19937 rng(20261222);
    for (int n = 0; n < 300; ++n) {
        int count = 1 + static_cast<int>(rng() % 99);
        if (n % 10 == 0) {
            count = 99;
        }
        Toc toc;
        std::uint32_t position = 150 + (n % 3 == 0 ? rng() % 400 : 0);
        for (int t = 0; t < count; ++t) {
            toc.offsets.push_back(position);
            position += 1 + rng() % (count > 50 ? 3500 : 25000);
        }
        toc.leadOut = position;
        // Up to 50 tracks of up to 25000 frames can run past the limit; such a disc is dropped, so
        // fewer than 300 may be added here.
        if (toc.leadOut < 400000) {
            tocs.push_back(toc);
        }
    }
    // Some disc whose digit-sum total is a multiple of 255 (top byte 00).
    for (int attempt = 0; attempt < 100000; ++attempt) {
        Toc toc{0, {}};
        std::uint32_t position = 150;
        int count = 20 + static_cast<int>(rng() % 60);
        for (int t = 0; t < count; ++t) {
            toc.offsets.push_back(position);
            position += 75 + rng() % 4000;
        }
        toc.leadOut = position;
        // ComputeDiscId only picks the disc here; libdiscid still decides whether its id is right.
        // If the search found none, the sawZeroTop check of the comparison could fail.
        if (toc.leadOut < 400000 &&
            (ComputeDiscId(EntriesOf(toc), PlayingTimeOf(toc), count) >> 24) == 0) {
            tocs.push_back(toc);
            break;
        }
    }
    return tocs;
}

TEST(DiscIdentity, WorkedExample) {
    // The tracks start at 2, 195 and 340 seconds, whose digits add up to 2 + 15 + 7 = 24, or 0x18,
    // the top byte. The playing time 450 - 2 = 448 is 0x01c0 in the middle, and the track count 3
    // is the low byte.
    Toc toc{33760, {150, 14645, 25570}};
    std::uint32_t id = ComputeDiscId(EntriesOf(toc), PlayingTimeOf(toc), 3);
    EXPECT_EQ(id, 0x1801c003u);
    EXPECT_EQ(BuildQueryLine(id, 3, EntriesOf(toc), PlayingTimeOf(toc)),
              "cddb query 1801c003 3 150 14645 25570 448\n");
}

TEST(DiscIdentity, MatchesLibdiscidOnGeneratedDiscs) {
    std::vector<Toc> tocs = GeneratedTocs();
    // mkdtemp writes the chosen name into this array, so it must be writable and names the
    // directory afterwards.
    char pattern[] = "/tmp/quillet-discid-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::string input = std::string(pattern) + "/tocs.txt";
    std::ostringstream lines;
    for (const Toc& toc : tocs) {
        lines << toc.leadOut;
        for (std::uint32_t o : toc.offsets) {
            lines << ' ' << o;
        }
        lines << '\n';
    }
    cdtest::WriteFile(input, lines.str());
    int status = 0;
    std::string out = testsupport::RunCommand(std::string(QUILLET_SYSTEM_PYTHON) + " " +
                                                  testsupport::ShellQuote(QUILLET_FREEDB_IDS) +
                                                  " < " + testsupport::ShellQuote(input),
                                              &status);
    // Removed before the assertion on the status, which would leave the test and the directory
    // behind.
    std::filesystem::remove_all(pattern);
    ASSERT_EQ(status, 0) << "python3-libdiscid is needed";
    std::istringstream in(out);
    std::string row;
    bool sawZeroTop = false;
    for (const Toc& toc : tocs) {
        ASSERT_TRUE(std::getline(in, row));
        std::string::size_type tab = row.find('\t');
        ASSERT_NE(tab, std::string::npos);
        std::string expectedLine = row.substr(tab + 1);
        // getline has already taken the row's own line end; the two characters still closing the
        // query text are replaced by the single newline that BuildQueryLine writes.
        expectedLine.replace(expectedLine.size() - 2, 2, "\n");

        std::uint32_t count = static_cast<std::uint32_t>(toc.offsets.size());
        std::uint16_t playing = PlayingTimeOf(toc);
        std::uint32_t id = ComputeDiscId(EntriesOf(toc), playing, count);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", id);
        SCOPED_TRACE(row);
        EXPECT_EQ(hex, row.substr(0, tab));
        EXPECT_EQ(BuildQueryLine(id, count, EntriesOf(toc), playing), expectedLine);
        sawZeroTop = sawZeroTop || (id >> 24) == 0;
    }
    EXPECT_TRUE(sawZeroTop);
}

TEST(DiscIdentity, QueryLineOfNinetyNineTracksIsWhole) {
    Toc toc{449000, {}};
    // Six-digit offsets throughout make the line long: the last is 150000 + 98 * 3000 = 444000,
    // and the whole line has 721 characters. Checking its end shows that nothing was cut.
    for (int t = 0; t < 99; ++t) {
        toc.offsets.push_back(150000 + t * 3000);
    }
    std::uint16_t playing = PlayingTimeOf(toc);
    std::uint32_t id = ComputeDiscId(EntriesOf(toc), playing, 99);
    std::string line = BuildQueryLine(id, 99, EntriesOf(toc), playing);
    EXPECT_GT(line.size(), 700u);
    EXPECT_TRUE(line.ends_with(" 444000 " + std::to_string(playing) + "\n")) << line;
}

using CddbInfoOfImage = CdTest;

TEST_F(CddbInfoOfImage, BlockIsSelfContained) {
    ASSERT_EQ(UseDrives({MakeDisc("disc", "--tracks 99 --sectors 3"),
                         MakeDisc("other", "--tracks 2 --sectors 80")}),
              CDU_OK);
    std::uint32_t size = 0;
    // Even a request for the size alone fails until the table of contents has been read.
    EXPECT_EQ(_CduGetCddbInfo(0, nullptr, &size), CDU_NO_TOC);
    std::uint32_t id = 0;
    ASSERT_EQ(_CduReadTOC(0, &id), CDU_OK);
    EXPECT_EQ(_CduGetCddbInfo(0, nullptr, nullptr), CDU_INTERNAL);
    ASSERT_EQ(_CduGetCddbInfo(0, nullptr, &size), CDU_OK);
    DiscInfo disc;
    ASSERT_EQ(_CduGetDiscInfo(0, &disc), CDU_OK);
    ASSERT_GE(size, sizeof(CddbInfo) + disc.queryLine.size() + 1);

    // Allocating exactly the reported size lets a memory checker notice a write past it.
    CddbInfo* block = static_cast<CddbInfo*>(std::malloc(size));
    ASSERT_EQ(_CduGetCddbInfo(0, block, &size), CDU_OK);
    // The copy outlives the disc state.
    ASSERT_EQ(_CduReadTOC(1, nullptr), CDU_OK);
    _CduTerm();
    EXPECT_EQ(block->discId, id);
    EXPECT_EQ(block->trackCount, 99u);
    EXPECT_EQ(block->playingTime, disc.playingTime);
    EXPECT_EQ(std::string(block->queryLine), disc.queryLine);
    // The query line must lie inside the caller's block, behind the structure and with its
    // terminator, or the pointer would dangle after _CduTerm.
    EXPECT_GE(block->queryLine, reinterpret_cast<char*>(block + 1));
    EXPECT_LE(block->queryLine + disc.queryLine.size() + 1, reinterpret_cast<char*>(block) + size);
    std::free(block);
}

TEST_F(CddbInfoOfImage, IdentityOfAnImageAgreesWithLibdiscid) {
    // The lengths add up from 182 to starts at 3182, 7682 and 8015 and a lead-out at 15015, which
    // is the last track's endFrame.
    std::string cue = MakeDisc("disc", "--lengths 3000,4500,333,7000 --first-frame 182");
    ASSERT_EQ(UseDrives({cue}), CDU_OK);
    std::uint32_t id = 0;
    ASSERT_EQ(_CduReadTOC(0, &id), CDU_OK);
    DiscInfo disc;
    ASSERT_EQ(_CduGetDiscInfo(0, &disc), CDU_OK);
    std::string input = dir_ + "/toc.txt";
    std::ostringstream toc;
    toc << disc.tracks.back().endFrame;
    for (const TrackEntry& e : disc.tracks) {
        toc << ' ' << e.startFrame;
    }
    cdtest::WriteFile(input, toc.str() + "\n");
    std::string out = testsupport::RunCommand(std::string(QUILLET_SYSTEM_PYTHON) + " " +
                                              testsupport::ShellQuote(QUILLET_FREEDB_IDS) + " < " +
                                              testsupport::ShellQuote(input));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", id);
    EXPECT_EQ(out.substr(0, 8), hex);
    EXPECT_EQ(disc.queryLine, "cddb query " + std::string(hex) + " 4 182 3182 7682 8015 " +
                                  std::to_string(disc.playingTime) + "\n");
}

}  // namespace
