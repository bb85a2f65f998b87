// The reader of disc replies on replies in the service's shape and on broken ones: every field
// a ripper uses lands in the records, the medium is the one holding the disc, and a reply that
// is cut or has a field of the wrong type gives no record at all and a text naming the field.
#include <gtest/gtest.h>

#include <functional>

#include "musicbrainz/release.h"
#include "replies.h"

namespace {

using mbtest::Credit;
using mbtest::DiscReply;
using mbtest::ReleaseSpec;
using mbtest::Songs;

// The id passed to every MbReadDiscReply call here. DiscReply also writes it as the reply's own
// top-level id, but a release is kept only if one of its media lists it under "discs".
const std::string kDisc = "49HHV7Eb8UKF3aQiNmu1GR8vKTY-";
// Marks media that must not match: the first disc of the box and the only disc of the release that
// is dropped.
const std::string kOtherDisc = "xxxxxxxxxxxxxxxxxxxxxxxxxxx-";

TEST(MusicBrainzReply, OneReleaseFillsEveryField) {
    // A credit reads as name plus join phrase, in order: "Singer" + " feat. " + "Guest" + "" gives
    // "Singer feat. Guest". The media list starts empty and is filled below.
    ReleaseSpec r{"rel-1", "Album", {{"Singer", " feat. "}, {"Guest", ""}}, {}};
    r.label = "Label One";
    r.media.push_back({{kDisc}, Songs(2)});
    // The second track credits an artist of its own; a track without a credit takes its
    // recording's.
    r.media[0].tracks[1].credit = {{"Other", ""}};
    // The third track leaves its own credit empty and gives only the recording one, so the
    // expected artist "Recorded & Band" can come from nowhere else.
    r.media[0].tracks.push_back({"Song 3", {}, {{"Recorded", " & "}, {"Band", ""}}});
    std::vector<MbRelease> releases;
    // Starts with a text, so the check for "" below shows that a good read clears it.
    std::string error = "old";
    ASSERT_EQ(MbReadDiscReply(DiscReply(kDisc, {r}), kDisc, &releases, &error), kMbReplyOk);
    EXPECT_EQ(error, "");
    // An ASSERT, because releases[0] below would be out of range on an empty list.
    ASSERT_EQ(releases.size(), 1u);
    const MbRelease& got = releases[0];
    EXPECT_EQ(got.releaseId, "rel-1");
    EXPECT_EQ(got.title, "Album");
    EXPECT_EQ(got.artist, "Singer feat. Guest");
    // The artist text joins both names, while the id is that of the first credited artist alone.
    EXPECT_EQ(got.artistId, "artist-Singer");
    EXPECT_EQ(got.date, "2001-05-06");
    EXPECT_EQ(got.year, 2001u);
    EXPECT_EQ(got.country, "GB");
    EXPECT_EQ(got.barcode, "5012345678900");
    EXPECT_EQ(got.label, "Label One");
    EXPECT_EQ(got.discId, kDisc);
    EXPECT_EQ(got.discNumber, 1u);
    EXPECT_EQ(got.discCount, 1u);
    EXPECT_EQ(got.format, "CD");
    ASSERT_EQ(got.tracks.size(), 3u);
    const MbTrack& first = got.tracks[0];
    EXPECT_EQ(first.position, 1u);
    EXPECT_EQ(first.number, "1");
    EXPECT_EQ(first.title, "Song 1");
    EXPECT_EQ(first.artist, "Singer feat. Guest");  // no credit anywhere: the release's
    EXPECT_EQ(first.artistId, "artist-Singer");
    EXPECT_EQ(first.trackId, "rel-1-m1-t1");
    EXPECT_EQ(first.recordingId, "rel-1-rec-m1-t1");
    // The default length of TrackSpec, in milliseconds.
    EXPECT_EQ(first.lengthMs, 180000u);
    EXPECT_EQ(got.tracks[1].artist, "Other");
    EXPECT_EQ(got.tracks[1].artistId, "artist-Other");
    EXPECT_EQ(got.tracks[2].artist, "Recorded & Band");
    EXPECT_EQ(got.tracks[2].artistId, "artist-Recorded");
    // With a single disc the summary has no "disc 1 of 1" part; the box in the next test shows the
    // part for several discs.
    EXPECT_EQ(MbReleaseSummary(got),
              "Singer feat. Guest - Album (2001-05-06, GB, Label One, 5012345678900)");
}

// A release of two discs: the medium whose disc list holds the id gives the tracks and the disc
// number; releases without the disc are left out, the others kept in the reply's order.
TEST(MusicBrainzReply, TheMediumHoldingTheDiscIsChosen) {
    ReleaseSpec twoDiscs{"rel-2", "Box", {{"Band", ""}}, {}};
    // This medium has another track count and another title prefix than the right one, so choosing
    // it by mistake would show in both checks.
    twoDiscs.media.push_back({{kOtherDisc}, Songs(3, "One ")});
    // The wanted id stands second in the list, so looking at the first disc id of each medium is
    // not enough.
    twoDiscs.media.push_back({{"aaaaaaaaaaaaaaaaaaaaaaaaaaa-", kDisc}, Songs(2, "Two ")});
    // Its reply still carries kDisc as the top-level id, yet no medium of this release lists it,
    // so the release must not appear in the result.
    ReleaseSpec elsewhere{"rel-3", "Other", {{"Band", ""}}, {}};
    elsewhere.media.push_back({{kOtherDisc}, Songs(3)});
    ReleaseSpec single{"rel-4", "Single", {{"Band", ""}}, {}};
    single.date = "1999";
    single.media.push_back({{kDisc}, Songs(2)});
    std::vector<MbRelease> releases;
    // The error pointer is null here: a caller that wants only the code and the records may leave
    // it out.
    ASSERT_EQ(
        MbReadDiscReply(DiscReply(kDisc, {twoDiscs, elsewhere, single}), kDisc, &releases, nullptr),
        kMbReplyOk);
    // Three releases go in and rel-3 drops out, so rel-4 moves up to index 1.
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].releaseId, "rel-2");
    EXPECT_EQ(releases[0].discNumber, 2u);
    EXPECT_EQ(releases[0].discCount, 2u);
    ASSERT_EQ(releases[0].tracks.size(), 2u);
    EXPECT_EQ(releases[0].tracks[0].title, "Two 1");
    // "m2" is the place of the medium in the release, counted from 1, and "t2" the place of the
    // track on it.
    EXPECT_EQ(releases[0].tracks[1].trackId, "rel-2-m2-t2");
    // This release has no label, so the summary leaves that part out instead of printing an empty
    // one.
    EXPECT_EQ(MbReleaseSummary(releases[0]),
              "Band - Box (2001-05-06, GB, disc 2 of 2, 5012345678900)");
    EXPECT_EQ(releases[1].releaseId, "rel-4");
    EXPECT_EQ(releases[1].year, 1999u);
}

// The year is read from the start of the date: "1987-11" gives 1987. A text that is too short,
// such as "19", or has no digits gives 0 without failing the read, and the date text itself is
// kept unchanged in each case.
TEST(MusicBrainzReply, DatesGiveTheirYear) {
    const struct {
        const char* date;
        unsigned year;
    } cases[] = {{"2001-05-06", 2001}, {"1987-11", 1987}, {"1999", 1999}, {"", 0}, {"19", 0},
                 {"abcd-01", 0},       {"0000", 0}};
    for (const auto& c : cases) {
        // The release needs a medium listing kDisc even though only the date matters, since it
        // would otherwise be left out and the size check below would fail.
        ReleaseSpec r{"rel", "T", {}, {{{kDisc}, Songs(1)}}};
        r.date = c.date;
        std::vector<MbRelease> releases;
        ASSERT_EQ(MbReadDiscReply(DiscReply(kDisc, {r}), kDisc, &releases, nullptr), kMbReplyOk);
        ASSERT_EQ(releases.size(), 1u);
        EXPECT_EQ(releases[0].year, c.year) << c.date;
        EXPECT_EQ(releases[0].date, c.date);
    }
}

// The service writes null for some absent values; a CD stub names no release.
TEST(MusicBrainzReply, NullsAndStubsAreNoFault) {
    // Written by hand because ReleaseJson has no way to produce nulls. Only the ids, the titles
    // and the two nested lists hold values.
    const std::string nulls =
        "{\"releases\": [{\"id\": \"r\", \"title\": \"T\", \"date\": null, \"country\": null, "
        "\"barcode\": null, \"artist-credit\": null, \"label-info\": [{\"label\": null}], "
        "\"media\": [{\"position\": null, \"discs\": [{\"id\": \"" +
        kDisc +
        "\"}], \"tracks\": [{\"id\": \"t\", \"title\": \"S\", \"length\": null, "
        "\"recording\": null}]}]}]}";
    std::vector<MbRelease> releases;
    std::string error;
    ASSERT_EQ(MbReadDiscReply(nulls, kDisc, &releases, &error), kMbReplyOk) << error;
    ASSERT_EQ(releases.size(), 1u);
    // A null position does not give disc 0: the only medium still counts as number 1.
    EXPECT_EQ(releases[0].discNumber, 1u);
    EXPECT_EQ(releases[0].tracks[0].lengthMs, 0u);
    // Track, recording and release all lack a credit, so the fallback ends in an empty text.
    EXPECT_EQ(releases[0].tracks[0].artist, "");

    // A reply without "releases" is accepted in this form, while a bare "{}" is a wrong shape in
    // the next test; the keys written here make the difference.
    const std::string stub =
        "{\"id\": \"stub\", \"title\": \"T\", \"artist\": \"A\", \"tracks\": [{\"title\": \"S\"}]}";
    ASSERT_EQ(MbReadDiscReply(stub, kDisc, &releases, &error), kMbReplyOk) << error;
    // The list still held the release of the first read, so this also shows that a successful read
    // replaces old content.
    EXPECT_TRUE(releases.empty());
}

// Each broken reply: its code and the field its text names. Whatever was in the list before is
// gone, so nothing half-read can be taken for a result.
TEST(MusicBrainzReply, BrokenRepliesNameWhatIsWrong) {
    ReleaseSpec r{"rel", "T", {{"A", ""}}, {{{kDisc}, Songs(2)}}};
    const std::string good = DiscReply(kDisc, {r});
    // Parses the good text afresh for each case, so a change made for one case cannot reach
    // another and each body differs from a readable reply in one place.
    auto with = [&](const std::function<void(nlohmann::json&)>& change) {
        nlohmann::json j = nlohmann::json::parse(good);
        change(j);
        return j.dump();
    };
    // The return type is spelled out because a plain lambda would return a copy, and the changes
    // would be lost.
    auto rel = [](nlohmann::json& j) -> nlohmann::json& { return j["releases"][0]; };
    // The text in "said" may be only a part of the message. The cut at size() - 1 loses just the
    // closing brace, and 99999999999 is a whole number but exceeds 4294967295, the largest 32-bit
    // value. The label case starts from an empty "label-info" list: the non-const operator[] of
    // nlohmann::json adds the missing element and objects, leaving {"label": {"name": 2}}.
    const struct {
        std::string body;
        int code;
        const char* said;
    } cases[] = {
        {"", kMbReplyNotJson, "the reply is not JSON, or it was cut off"},
        {good.substr(0, good.size() / 2), kMbReplyNotJson, "cut off"},
        {good.substr(0, good.size() - 1), kMbReplyNotJson, "cut off"},
        {"<html>Service unavailable</html>", kMbReplyNotJson, "not JSON"},
        {"\"releases\"", kMbReplyWrongShape, "the reply is not an object"},
        {"{}", kMbReplyWrongShape, "the reply holds no list of releases"},
        {"{\"releases\": {}}", kMbReplyWrongShape, "the reply.releases is not a list"},
        {"{\"releases\": [7]}", kMbReplyWrongShape, "releases[0] is not an object"},
        {with([&](auto& j) { rel(j).erase("id"); }), kMbReplyWrongShape,
         "releases[0].id is missing"},
        {with([&](auto& j) { rel(j)["title"] = 5; }), kMbReplyWrongShape,
         "releases[0].title is not a text"},
        {with([&](auto& j) { rel(j)["date"] = true; }), kMbReplyWrongShape,
         "releases[0].date is not a text"},
        {with([&](auto& j) { rel(j)["artist-credit"] = "A"; }), kMbReplyWrongShape,
         "releases[0].artist-credit is not a list"},
        {with([&](auto& j) { rel(j)["artist-credit"][0]["name"] = nullptr; }), kMbReplyWrongShape,
         "releases[0].artist-credit[0].name is missing"},
        {with([&](auto& j) { rel(j)["artist-credit"][0]["artist"] = 1; }), kMbReplyWrongShape,
         "releases[0].artist-credit[0].artist is not an object"},
        {with([&](auto& j) { rel(j).erase("media"); }), kMbReplyWrongShape,
         "releases[0].media is missing"},
        {with([&](auto& j) { rel(j)["media"][0]["discs"][0] = "x"; }), kMbReplyWrongShape,
         "releases[0].media[0].discs[0] is not an object"},
        {with([&](auto& j) { rel(j)["media"][0]["discs"][0]["id"] = 3; }), kMbReplyWrongShape,
         "releases[0].media[0].discs[0].id is not a text"},
        {with([&](auto& j) { rel(j)["media"][0].erase("tracks"); }), kMbReplyWrongShape,
         "releases[0].media[0].tracks is missing"},
        {with([&](auto& j) { rel(j)["media"][0]["position"] = -1; }), kMbReplyWrongShape,
         "releases[0].media[0].position is not a whole number"},
        {with([&](auto& j) { rel(j)["media"][0]["position"] = 1.5; }), kMbReplyWrongShape,
         "releases[0].media[0].position is not a whole number"},
        {with([&](auto& j) { rel(j)["media"][0]["tracks"][1].erase("title"); }), kMbReplyWrongShape,
         "releases[0].media[0].tracks[1].title is missing"},
        {with([&](auto& j) { rel(j)["media"][0]["tracks"][1]["length"] = 99999999999LL; }),
         kMbReplyWrongShape, "releases[0].media[0].tracks[1].length is not a whole number"},
        {with([&](auto& j) { rel(j)["media"][0]["tracks"][0]["recording"] = "r"; }),
         kMbReplyWrongShape, "releases[0].media[0].tracks[0].recording is not an object"},
        {with([&](auto& j) { rel(j)["media"][0]["tracks"][0]["recording"]["id"] = 1; }),
         kMbReplyWrongShape, "releases[0].media[0].tracks[0].recording.id is not a text"},
        {with([&](auto& j) { rel(j)["label-info"][0]["label"]["name"] = 2; }), kMbReplyWrongShape,
         "releases[0].label-info[0].label.name is not a text"},
    };
    for (const auto& c : cases) {
        // Names the failing case by the start of its body; whole replies would swamp the output.
        SCOPED_TRACE(c.body.substr(0, 200));
        // Starts with two default records, so an empty list afterwards proves that the failed read
        // cleared it.
        std::vector<MbRelease> releases(2);
        std::string error;
        EXPECT_EQ(MbReadDiscReply(c.body, kDisc, &releases, &error), c.code);
        EXPECT_TRUE(releases.empty());
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
}

}  // namespace
