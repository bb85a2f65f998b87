// The verdict of a track against the entries, its text, and the run's line.
#include "artest.h"

namespace {

// Each pair becomes one track of the entry, confidence first and checksum second. The order of the
// pairs matters, because a verdict finds its track by position: in an AudioDisc the second pair
// belongs to the text's "Track 2".
ArEntry EntryOf(std::vector<std::pair<std::uint32_t, std::uint32_t>> confidenceAndChecksum) {
    ArEntry e;
    for (const auto& [confidence, checksum] : confidenceAndChecksum) {
        ArTrackEntry t;
        t.confidence = confidence;
        t.checksum = checksum;
        e.tracks.push_back(t);
    }
    return e;
}

// Track numbers are zero-based here and one-based in the texts. With 0, 1 and 2 all audio, a
// track's number is also its position in an entry.
ArDisc AudioDisc() {
    ArDisc disc;
    disc.audioTracks = {0, 1, 2};
    return disc;
}

// The data track has no place in an entry, so positions run over audioTracks: track number 1 is at
// position 0. That is why MixedModeFirstAudioTrack expects confidence 8 from the first of its
// pairs, and why the data track, number 0, gets no submissions although all three pairs hold kV1.
ArDisc MixedModeDisc() {  // track 1 holds data
    ArDisc disc;
    disc.audioTracks = {1, 2, 3};
    return disc;
}

// The three checksums must differ from one another and from the 0 that fills the tracks a case is
// not about; otherwise a filler could count as a match.
constexpr std::uint32_t kV1 = 0x11111111;
constexpr std::uint32_t kV2 = 0x22222222;
constexpr std::uint32_t kOther = 0x33333333;

// The confidence in text and the submissions field are different figures. The text gives the
// highest single confidence that matches, while submissions adds up the confidences at the track's
// position over the entries, matching or not. With 3 for v1 in one entry and 9 for v2 in another,
// the text says 9 and submissions is 12.
struct VerdictCase {
    const char* name;
    ArDisc disc;
    std::vector<ArEntry> entries;
    ArTrackRip rip;
    const char* text;
    ArTrackResult result;
    std::uint32_t submissions;
};

// The edge cases fix these rules: equal confidences go to v2, and so does a rip whose two sums are
// the same. A matching checksum with confidence 0 is no match and adds nothing, so 0 and 2 give "2
// submissions, none match". When the sum is 0, or the entry is too short to reach the track, the
// result is NotInDatabase rather than NotAccurate.
std::vector<VerdictCase> Cases() {
    using R = ArTrackResult;
    // Track number 1 is "Track 2" in the texts; the v1 sum comes before the v2 sum.
    const ArTrackRip track2{1, kV1, kV2};
    return {
        {"V1Matches",
         AudioDisc(),
         {EntryOf({{2, 0}, {5, kV1}, {2, 0}})},
         track2,
         "Track 2: Accurately ripped (confidence 5, v1)",
         R::Accurate,
         5},
        {"V2Matches",
         AudioDisc(),
         {EntryOf({{2, 0}, {6, kV2}, {2, 0}})},
         track2,
         "Track 2: Accurately ripped (confidence 6, v2)",
         R::Accurate,
         6},
        {"HigherConfidenceWinsV2",
         AudioDisc(),
         {EntryOf({{1, 0}, {3, kV1}, {1, 0}}), EntryOf({{1, 0}, {9, kV2}, {1, 0}})},
         track2,
         "Track 2: Accurately ripped (confidence 9, v2)",
         R::Accurate,
         12},
        {"HigherConfidenceWinsV1",
         AudioDisc(),
         {EntryOf({{1, 0}, {9, kV1}, {1, 0}}), EntryOf({{1, 0}, {3, kV2}, {1, 0}})},
         track2,
         "Track 2: Accurately ripped (confidence 9, v1)",
         R::Accurate,
         12},
        {"TieGoesToV2",
         AudioDisc(),
         {EntryOf({{1, 0}, {4, kV1}, {1, 0}}), EntryOf({{1, 0}, {4, kV2}, {1, 0}})},
         track2,
         "Track 2: Accurately ripped (confidence 4, v2)",
         R::Accurate,
         8},
        {"EqualSumsMatchAsV2",
         AudioDisc(),
         {EntryOf({{1, 0}, {4, kV1}, {1, 0}})},
         ArTrackRip{1, kV1, kV1},
         "Track 2: Accurately ripped (confidence 4, v2)",
         R::Accurate,
         4},
        {"OtherTracksDoNotCount",
         AudioDisc(),
         {EntryOf({{9, kV1}, {3, kOther}, {9, kV2}})},
         track2,
         "Track 2: Not accurate (3 submissions, none match)",
         R::NotAccurate,
         3},
        {"SubmissionsAddUp",
         AudioDisc(),
         {EntryOf({{1, 0}, {3, kOther}, {1, 0}}), EntryOf({{1, 0}, {4, kOther + 1}, {1, 0}})},
         track2,
         "Track 2: Not accurate (7 submissions, none match)",
         R::NotAccurate,
         7},
        {"OneSubmission",
         AudioDisc(),
         {EntryOf({{1, 0}, {1, kOther}, {1, 0}})},
         track2,
         "Track 2: Not accurate (1 submission, none match)",
         R::NotAccurate,
         1},
        {"MatchWithoutConfidenceIsNone",
         AudioDisc(),
         {EntryOf({{1, 0}, {0, kV1}, {1, 0}}), EntryOf({{1, 0}, {2, kOther}, {1, 0}})},
         track2,
         "Track 2: Not accurate (2 submissions, none match)",
         R::NotAccurate,
         2},
        {"NoSubmissionForTheTrack",
         AudioDisc(),
         {EntryOf({{1, 0}, {0, kV1}, {1, 0}})},
         track2,
         "Track 2: Not in the database",
         R::NotInDatabase,
         0},
        {"NoEntry", AudioDisc(), {}, track2, "Track 2: Not in the database", R::NotInDatabase, 0},
        {"MixedModeFirstAudioTrack",
         MixedModeDisc(),
         {EntryOf({{8, kV1}, {1, 0}, {1, 0}})},
         ArTrackRip{1, kV1, kV2},
         "Track 2: Accurately ripped (confidence 8, v1)",
         R::Accurate,
         8},
        {"MixedModeDataTrack",
         MixedModeDisc(),
         {EntryOf({{8, kV1}, {8, kV1}, {8, kV1}})},
         ArTrackRip{0, kV1, kV2},
         "Track 1: Not in the database",
         R::NotInDatabase,
         0},
        {"ShortEntryIsNoSubmission",
         AudioDisc(),
         {EntryOf({{8, kV1}})},
         ArTrackRip{2, kV1, kV2},
         "Track 3: Not in the database",
         R::NotInDatabase,
         0},
    };
}

TEST(ArTrackVerdicts, HighestMatchingConfidenceOverEveryEntry) {
    for (const VerdictCase& c : Cases()) {
        // Names the case in a failure, since the cases share the same expectations.
        SCOPED_TRACE(c.name);
        const ArTrackVerdict v = ArVerdictOf(c.disc, c.entries, c.rip);
        // The verdict carries the rip's zero-based number through, even for a data track that no
        // entry can cover.
        EXPECT_EQ(v.track, c.rip.track);
        EXPECT_EQ(v.result, c.result);
        EXPECT_EQ(v.submissions, c.submissions);
        EXPECT_EQ(ArVerdictText(v), c.text);
    }
}

// Sets just the two fields the summary cases vary; the rest of the verdict keeps its initial
// values.
ArTrackVerdict V(std::uint32_t track, ArTrackResult result) {
    ArTrackVerdict v;
    v.track = track;
    v.result = result;
    return v;
}

// The entries stay empty, so a test that needs them adds them afterwards. Where a reason is given,
// the expected texts show it in parentheses after the status.
ArLookup LookupOf(ArStatus status, std::string reason = std::string()) {
    ArLookup lookup;
    lookup.status = status;
    lookup.reason = Literal(std::move(reason));
    return lookup;
}

TEST(ArRunSummary, NamesTheTracksThatAreNotAccurate) {
    using R = ArTrackResult;
    const ArLookup found = LookupOf(ArStatus::Found);
    struct Case {
        ArLookup lookup;
        std::vector<ArTrackVerdict> verdicts;
        const char* text;
    };
    // With a Found lookup the verdicts decide the wording. Mixed results give the accurate count
    // and then the one-based numbers of the rest, grouped by result, with "track" or "tracks"
    // chosen separately for the total and for each list. If no track is in the database, the line
    // shrinks to the same text as a lookup that found nothing. An empty verdict list has its own
    // text, so it doesn't pass for "every track accurate".
    const Case cases[] = {
        {found, {V(0, R::Accurate), V(1, R::Accurate)}, "AccurateRip: every track accurate"},
        {found,
         {V(0, R::Accurate), V(1, R::NotAccurate), V(2, R::NotAccurate)},
         "AccurateRip: 1 of 3 tracks accurate; not accurate: tracks 2, 3"},
        {found,
         {V(0, R::NotAccurate), V(1, R::Accurate), V(4, R::NotInDatabase)},
         "AccurateRip: 1 of 3 tracks accurate; not accurate: track 1; not in the database: "
         "track 5"},
        {found,
         {V(6, R::NotAccurate)},
         "AccurateRip: 0 of 1 track accurate; not accurate: track 7"},
        {found,
         {V(0, R::NotInDatabase), V(1, R::NotInDatabase)},
         "AccurateRip: not in the database"},
        {found, {}, "AccurateRip: no track to compare"},
        {LookupOf(ArStatus::NotInDatabase),
         {V(0, R::NotInDatabase)},
         "AccurateRip: not in the database"},
        {LookupOf(ArStatus::NotInDatabase,
                  "the reply from 127.0.0.1 port 80 is not a list of "
                  "entries"),
         {V(0, R::NotInDatabase)},
         "AccurateRip: not in the database (the reply from 127.0.0.1 port 80 is not a list of "
         "entries)"},
        {LookupOf(ArStatus::NotChecked, "Connection refused: 127.0.0.1 port 8080"),
         {V(0, R::NotChecked)},
         "AccurateRip: not checked (Connection refused: 127.0.0.1 port 8080)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ArSummaryText(c.lookup, c.verdicts), c.text);
    }
}

TEST(ArRunSummary, LookupTexts) {
    ArLookup found = LookupOf(ArStatus::Found);
    // Only the number of entries shows in the text, so default-made ones will do; 1 and 3 cover
    // the singular and the plural.
    found.entries.resize(1);
    EXPECT_EQ(ArLookupText(found), "AccurateRip: found (1 entry)");
    found.entries.resize(3);
    EXPECT_EQ(ArLookupText(found), "AccurateRip: found (3 entries)");
    EXPECT_EQ(ArLookupText(LookupOf(ArStatus::NotInDatabase)), "AccurateRip: not in the database");
    EXPECT_EQ(ArLookupText(LookupOf(ArStatus::NotChecked, "turned off: AccurateRip Lookup is 0")),
              "AccurateRip: not checked (turned off: AccurateRip Lookup is 0)");
}

TEST(ArRunSummary, NothingIsAccurateWhenTheLookupWasNotChecked) {
    // Even with entries left in the record, a lookup that was not checked judges no track.
    ArLookup lookup = LookupOf(ArStatus::NotChecked, "No whole reply within 10 s: host port 80");
    // These entries match kV1 for all three tracks, so both rips would come out Accurate if the
    // status were ignored.
    lookup.entries = {EntryOf({{5, kV1}, {5, kV1}, {5, kV1}})};
    const std::vector<ArTrackVerdict> verdicts =
        ArVerdictsOf(AudioDisc(), lookup, {{0, kV1, kV2}, {1, kV1, kV2}});
    // Stops the test here on a wrong count, because verdicts[1] is read below.
    ASSERT_EQ(verdicts.size(), 2u);
    for (const ArTrackVerdict& v : verdicts) {
        EXPECT_EQ(v.result, ArTrackResult::NotChecked);
    }
    EXPECT_EQ(ArVerdictText(verdicts[1]), "Track 2: Not checked");
    EXPECT_EQ(ArSummaryText(lookup, verdicts),
              "AccurateRip: not checked (No whole reply within 10 s: host port 80)");

    // Only the status changes; the entries are the same ones, which shows that the status alone
    // held the judgement back.
    lookup.status = ArStatus::Found;
    // The second rip has kOther for both sums, so the confidence of 5 at its position counts as
    // submissions without a match.
    const std::vector<ArTrackVerdict> judged =
        ArVerdictsOf(AudioDisc(), lookup, {{0, kV1, kV2}, {1, kOther, kOther}});
    EXPECT_EQ(ArVerdictText(judged[0]), "Track 1: Accurately ripped (confidence 5, v1)");
    EXPECT_EQ(ArVerdictText(judged[1]), "Track 2: Not accurate (5 submissions, none match)");
}

}  // namespace
