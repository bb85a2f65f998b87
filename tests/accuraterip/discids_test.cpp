// The disc's identifiers and address: the worked example, a reference computed from the formulas
// (tests/tools/accuraterip_ids.py, libdiscid for the freedb id) over generated tables with and
// without data tracks, and real images read through the CD layer.
#include <random>

#include "artest.h"
#include "tests/cdrom/cdtest.h"

namespace {

using artest::DiscOf;
using artest::Toc;

// Checks the disc identifiers and the address built from them against fixed numbers, against a
// reference script and on images read through the CD layer. The table tests turn a Toc into a
// DiscInfo with DiscOf and hand it to ArDiscOf and ArAddress, so no drive takes part. The image
// test writes a disc, opens it as a drive and compares the result with the reference for the
// layout that mkdisc.py printed.
TEST(ArDiscIds, WorkedExample) {
    const Toc toc{55370, {150, 11563, 25174, 45863}, {}};
    ArDisc disc;
    ASSERT_EQ(ArDiscOf(DiscOf(toc), &disc), kArOk);
    // The offsets less 150 are 0, 11413, 25024, 45713 and 55220 for the lead-out; their sum is
    // 137370, or 0x2189a.
    EXPECT_EQ(disc.id1, 0x0002189au);
    // The same offsets times 1 to 5, with the first 0 counted as 1: 1 + 22826 + 75072 + 182852 +
    // 276100 = 556851, or 0x87f33.
    EXPECT_EQ(disc.id2, 0x00087f33u);
    // The starts fall at seconds 2, 154, 335 and 611, whose digits add up to 31 (0x1f); 738 - 2 =
    // 736 seconds is 0x2e0; 04 is the track count.
    EXPECT_EQ(disc.freedbId, 0x1f02e004u);
    EXPECT_EQ(disc.audioTracks, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(ArAddress(disc), "a/9/8/dBAR-004-0002189a-00087f33-1f02e004.bin");
    const std::string url =
        "http://www.accuraterip.com/accuraterip/a/9/8/"
        "dBAR-004-0002189a-00087f33-1f02e004.bin";
    EXPECT_EQ(ArUrl("http://www.accuraterip.com", disc), url);
    EXPECT_EQ(ArUrl("http://www.accuraterip.com//", disc), url);
}

// Audio-only discs of 1 to 99 tracks, enhanced CDs (a data track last, after the usual gap of a
// second session) and mixed-mode CDs (a data track first), some starting after frame 150.
std::vector<Toc> GeneratedTocs() {
    std::vector<Toc> tocs;
    tocs.push_back({450, {150}, {}});
    tocs.push_back({33760, {150, 14645, 25570}, {false, false, true}});
    tocs.push_back({33760, {150, 14645, 25570}, {true, false, false}});
    // The seed is fixed and mt19937 is exactly specified, so each run gets the same tables. An
    // added or removed draw changes the tables after it.
    std::mt19937 rng(20270115);
    for (int n = 0; n < 300; ++n) {
        const int shape = n % 3;  // 0 audio only, 1 data last, 2 data first
        // At most 98, so that a data track still fits into the 99 a CD can hold.
        const int audio = 1 + static_cast<int>(rng() % 98);
        Toc toc;
        std::uint32_t position = 150 + (n % 4 == 0 ? rng() % 400 : 0);
        if (shape == 2) {
            toc.starts.push_back(position);
            toc.data.push_back(true);
            position += 300 + rng() % 60000;
        }
        for (int t = 0; t < audio; ++t) {
            toc.starts.push_back(position);
            toc.data.push_back(false);
            // At least one frame, so the starts strictly rise. With more than 50 tracks the audio
            // adds at most 98 * 4000 = 392000 frames.
            position += 1 + rng() % (audio > 50 ? 4000 : 20000);
        }
        if (shape == 1) {
            position += 11400;
            toc.starts.push_back(position);
            toc.data.push_back(true);
            position += 300 + rng() % 60000;
        }
        toc.leadOut = position;
        if (toc.leadOut < 400000) {  // libdiscid refuses longer discs
            tocs.push_back(toc);
        }
    }
    return tocs;
}

TEST(ArDiscIds, MatchReferenceOnGeneratedDiscs) {
    const std::vector<Toc> tocs = GeneratedTocs();
    std::size_t dataFirst = 0, dataLast = 0;
    for (const Toc& toc : tocs) {
        // No generated table has data at both ends, so the two counts never overlap and the rest
        // is audio only.
        dataFirst += !toc.data.empty() && toc.data.front() ? 1 : 0;
        dataLast += !toc.data.empty() && toc.data.back() ? 1 : 0;
    }
    // The length limit drops tables; these bounds make sure enough of each shape are left.
    EXPECT_GT(dataFirst, 50u);
    EXPECT_GT(dataLast, 50u);
    EXPECT_GT(tocs.size() - dataFirst - dataLast, 50u);
    const std::vector<std::string> expected = artest::ReferenceAddresses(tocs);
    ASSERT_EQ(expected.size(), tocs.size());
    for (std::size_t i = 0; i < tocs.size(); ++i) {
        ArDisc disc;
        ASSERT_EQ(ArDiscOf(DiscOf(tocs[i]), &disc), kArOk);
        EXPECT_EQ(ArAddress(disc), expected[i]) << "table " << i;
    }
}

TEST(ArDiscIds, DiscWithoutAudioHasNoAddress) {
    ArDisc disc;
    // A marker value, to show that a failing ArDiscOf does not touch its output.
    disc.id1 = 7;
    EXPECT_EQ(ArDiscOf(DiscInfo(), &disc), kArNoAudio);
    EXPECT_EQ(ArDiscOf(DiscOf({900, {150}, {true}}), &disc), kArNoAudio);
    EXPECT_EQ(disc.id1, 7u);  // left as it was
}

struct ImageCase {
    const char* name;
    const char* options;
    // Indexes from 0 into all tracks of the disc, so with a data track first the audio starts at
    // 1.
    std::vector<std::uint32_t> audioTracks;
};

class ArImageIds : public cdtest::CdTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ArImageIds, AddressOfTheImageReadByTheCdLayer) {
    const ImageCase& c = GetParam();
    const std::string base = dir_ + "/disc";
    const std::string layout = artest::MakeImage(base, c.options);
    ASSERT_EQ(UseDrives({base + ".cue"}), CDU_OK);
    ASSERT_EQ(_CduReadTOC(0, nullptr), CDU_OK);
    DiscInfo info;
    ASSERT_EQ(_CduGetDiscInfo(0, &info), CDU_OK);
    ArDisc disc;
    ASSERT_EQ(ArDiscOf(info, &disc), kArOk);
    EXPECT_EQ(disc.audioTracks, c.audioTracks);
    const std::vector<std::string> expected =
        artest::ReferenceAddresses({artest::TocOfLayout(layout)});
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(ArAddress(disc), expected[0]) << layout;
}

INSTANTIATE_TEST_SUITE_P(
    Images, ArImageIds,
    ::testing::Values(ImageCase{"AudioOnly", "--lengths 300,451,77", {0, 1, 2}},
                      ImageCase{"FirstFrame182", "--lengths 300,200 --first-frame 182", {0, 1}},
                      ImageCase{"EnhancedCd", "--lengths 300,200 --data-track", {0, 1}},
                      ImageCase{"MixedModeCd", "--lengths 300,200,100 --data-first", {1, 2, 3}}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

}  // namespace
