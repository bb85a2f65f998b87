// The MusicBrainz disc id against libdiscid (python3-libdiscid) on generated tables of contents:
// audio discs of 1 to 99 tracks, enhanced CDs (data track last) and mixed-mode discs (data track
// first), the documentation's example, and discs read from real images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "cdrom/cdutils.h"
#include "cdrom/device.h"
#include "musicbrainz/discid.h"
#include "tests/support/run_command.h"
#include "tests/support/scratch.h"

namespace {

// A disc as the CD layer holds it: track starts, a control byte each, the lead-out.
struct Disc {
    std::vector<std::uint32_t> starts;
    std::vector<std::uint8_t> controls;
    std::uint32_t leadOut = 0;
};

DiscInfo InfoOf(const Disc& d) {
    DiscInfo info;
    info.valid = true;
    info.trackCount = static_cast<std::uint32_t>(d.starts.size());
    for (std::size_t i = 0; i < d.starts.size(); ++i) {
        TrackEntry e;
        e.startFrame = d.starts[i];
        e.endFrame = i + 1 < d.starts.size() ? d.starts[i + 1] : d.leadOut;
        e.start = AddressOfFrame(e.startFrame);
        e.end = AddressOfFrame(e.endFrame);
        e.control = d.controls.empty() ? 0 : d.controls[i];
        info.tracks.push_back(e);
    }
    return info;
}

// What libdiscid is given for the disc: the audio tracks up to the last one, and for an
// enhanced CD the lead-out of the audio session.
std::string LibdiscidLine(const Disc& d) {
    std::size_t last = d.starts.size();
    while (last > 0 && !d.controls.empty() && (d.controls[last - 1] & kDataTrack) != 0) {
        --last;
    }
    std::uint32_t leadOut = last < d.starts.size() ? d.starts[last] - kMbDataSessionGap : d.leadOut;
    std::ostringstream line;
    line << 1 << ' ' << last << ' ' << leadOut;
    for (std::size_t i = 0; i < last; ++i) {
        line << ' ' << d.starts[i];
    }
    return line.str();
}

// The ids libdiscid computes, one per line of input.
std::vector<std::string> LibdiscidIds(const std::vector<std::string>& lines) {
    testfiles::ScratchDir dir;
    EXPECT_TRUE(dir.Make("quillet-mbid"));
    std::string input;
    for (const std::string& l : lines) {
        input += l + "\n";
    }
    testfiles::WriteFile(dir.path() / "tocs.txt", input);
    int status = -1;
    std::string out = testsupport::RunCommand(
        std::string(QUILLET_SYSTEM_PYTHON) + " " + testsupport::ShellQuote(QUILLET_MB_DISCIDS) +
            " < " + testsupport::ShellQuote((dir.path() / "tocs.txt").string()),
        &status);
    dir.Remove();
    EXPECT_EQ(status, 0) << "python3-libdiscid is needed";
    std::vector<std::string> ids;
    std::istringstream in(out);
    for (std::string id; std::getline(in, id);) {
        ids.push_back(id);
    }
    return ids;
}

std::vector<Disc> GeneratedDiscs() {
    std::vector<Disc> discs;
    discs.push_back({{150}, {}, 450});              // one track
    discs.push_back({{150}, {}, 150 + 79 * 4500});  // one track of 79 minutes
    std::mt19937 rng(20250101);
    auto audio = [&rng](int count, std::uint32_t start, Disc* d) {
        std::uint32_t position = start;
        for (int t = 0; t < count; ++t) {
            d->starts.push_back(position);
            d->controls.push_back(0);
            position += 1 + rng() % (count > 50 ? 3500 : 25000);
        }
        return position;
    };
    for (int n = 0; n < 200; ++n) {
        Disc d;
        int count = n % 10 == 0 ? 99 : 1 + static_cast<int>(rng() % 99);
        d.leadOut = audio(count, 150 + (n % 3 == 0 ? rng() % 400 : 0), &d);
        discs.push_back(d);
    }
    // Enhanced CDs: the data session starts 11,400 sectors after the audio session's lead-out.
    for (int n = 0; n < 50; ++n) {
        Disc d;
        std::uint32_t audioEnd = audio(1 + static_cast<int>(rng() % 12), 150, &d);
        std::uint32_t dataStart = audioEnd + kMbDataSessionGap;
        d.starts.push_back(dataStart);
        d.controls.push_back(kDataTrack);
        d.leadOut = dataStart + 1000 + rng() % 50000;
        discs.push_back(d);
    }
    // Mixed mode: a data track 1, then audio; the data track counts.
    for (int n = 0; n < 20; ++n) {
        Disc d;
        d.starts.push_back(150);
        d.controls.push_back(kDataTrack);
        d.leadOut = audio(1 + static_cast<int>(rng() % 20), 150 + 20000 + rng() % 100000, &d);
        discs.push_back(d);
    }
    // libdiscid takes discs of up to 100 minutes.
    std::erase_if(discs, [](const Disc& d) { return d.leadOut >= 400000; });
    return discs;
}

TEST(MusicBrainzDiscId, EqualsLibdiscidOnGeneratedDiscs) {
    const std::vector<Disc> discs = GeneratedDiscs();
    ASSERT_GT(discs.size(), 200u);
    std::vector<std::string> lines;
    for (const Disc& d : discs) {
        lines.push_back(LibdiscidLine(d));
    }
    const std::vector<std::string> expected = LibdiscidIds(lines);
    ASSERT_EQ(expected.size(), discs.size());
    for (std::size_t i = 0; i < discs.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const std::string id = MbDiscIdOfDisc(InfoOf(discs[i]));
        EXPECT_EQ(id, expected[i]);
        EXPECT_TRUE(MbValidDiscId(id));
    }
}

// The example of the disc id's documentation: six tracks, lead-out 95462.
TEST(MusicBrainzDiscId, DocumentationExample) {
    MbToc toc{1, 6, 95462, {150, 15363, 32314, 46592, 63414, 80489}};
    EXPECT_EQ(MbDiscIdOfToc(toc), "49HHV7Eb8UKF3aQiNmu1GR8vKTY-");
    EXPECT_EQ(MbDiscIdOfDisc(InfoOf({toc.offsets, {}, toc.leadOut})),
              "49HHV7Eb8UKF3aQiNmu1GR8vKTY-");
    // The disc of quillet-cdinfo's manual page (CDDB id 1801c003).
    EXPECT_EQ(MbDiscIdOfToc({1, 3, 33760, {150, 14645, 25570}}), "WRVCpri6xJ4GUWwNf9GukPj2WBI-");
}

TEST(MusicBrainzDiscId, TablesThatMakeNoIdGiveNone) {
    const MbToc bad[] = {
        {1, 0, 1000, {}},                                         // no track
        {0, 1, 1000, {150}},                                      // no track 0
        {1, 2, 1000, {150}},                                      // fewer offsets than tracks
        {1, 100, 1000000, std::vector<std::uint32_t>(100, 150)},  // past track 99
        {1, 2, 300, {150, 300}},  // lead-out not after the last track
    };
    for (const MbToc& toc : bad) {
        EXPECT_EQ(MbDiscIdOfToc(toc), "") << toc.last << " " << toc.leadOut;
    }
    DiscInfo none;
    EXPECT_EQ(MbDiscIdOfDisc(none), "");
    // A data disc has no audio to name.
    EXPECT_EQ(MbDiscIdOfDisc(InfoOf({{150}, {kDataTrack}, 3000})), "");
}

TEST(MusicBrainzDiscId, ValidIdsAreTheAlphabetAndLength) {
    EXPECT_TRUE(MbValidDiscId("49HHV7Eb8UKF3aQiNmu1GR8vKTY-"));
    EXPECT_TRUE(MbValidDiscId("._-abcdefghijklmnopqrstuvwxy"));
    for (const char* id : {"", "49HHV7Eb8UKF3aQiNmu1GR8vKTY", "49HHV7Eb8UKF3aQiNmu1GR8vKTY--",
                           "49HHV7Eb8UKF3aQiNmu1GR8vKT/-", "../../../../../../etc/passwd",
                           "49HHV7Eb8UKF3aQiNmu1GR8vKT?-", "49HHV7Eb8UKF3aQiNmu1GR8vKT -"}) {
        EXPECT_FALSE(MbValidDiscId(id)) << id;
    }
}

// Discs read from CUE/BIN images through the CD layer, as quillet-cdinfo and quillet-cddb see
// them. The enhanced image's data track follows the audio after a two-second gap only, less
// than an audio session's lead-out area: the audio then ends where the last audio track ends.
class MusicBrainzImageDiscId : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.Enter("quillet-mbimage")); }
    void TearDown() override {
        _CduTerm();
        ::unsetenv("QUILLET_CDROM");
        dir_.Remove();
    }
    testfiles::ScratchDir dir_;
};

TEST_F(MusicBrainzImageDiscId, EqualsLibdiscidOfTheLayout) {
    struct Case {
        const char* options;
        bool enhanced;
    } cases[] = {
        {"--tracks 1 --sectors 300", false},
        {"--lengths 400,177,1000,75 --first-frame 182", false},
        {"--lengths 400,300 --data-track", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string base = (dir_.path() / "disc").string();
        int status = -1;
        const std::string layout = testsupport::RunCommand(
            std::string(QUILLET_SYSTEM_PYTHON) + " " + testsupport::ShellQuote(QUILLET_MKDISC) +
                " --print-layout " + c.options + " " + testsupport::ShellQuote(base),
            &status);
        ASSERT_EQ(status, 0);
        std::istringstream rows(layout);
        std::vector<std::uint32_t> audio;
        std::uint32_t leadOut = 0;
        std::uint32_t dataStart = 0;
        for (std::string word; rows >> word;) {
            if (word == "leadout") {
                rows >> leadOut;
                continue;
            }
            std::uint32_t start = 0;
            std::uint32_t sectors = 0;
            std::string kind;
            rows >> start >> sectors >> kind;
            (kind == "audio" ? audio.push_back(start) : void(dataStart = start));
        }
        std::ostringstream line;
        line << "1 " << audio.size() << ' ' << (c.enhanced ? dataStart : leadOut);
        for (std::uint32_t s : audio) {
            line << ' ' << s;
        }
        ::setenv("QUILLET_CDROM", (base + ".cue").c_str(), 1);
        ASSERT_EQ(_CduInit(), CDU_OK);
        std::uint32_t count = 0;
        _CduGetCDROMName(&count, nullptr, 0);
        const std::uint32_t drive = count - 1;
        _CduReadTOC(drive, nullptr);
        DiscInfo disc;
        ASSERT_EQ(_CduGetDiscInfo(drive, &disc), CDU_OK);
        const std::vector<std::string> expected = LibdiscidIds({line.str()});
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(MbDiscIdOfDisc(disc), expected[0]) << line.str();
        _CduTerm();
    }
}

}  // namespace
