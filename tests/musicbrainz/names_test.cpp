// The desktop program's MusicBrainz step against lighttpd on 127.0.0.1: the front image from the
// Cover Art Archive (JPEG, PNG behind a redirect, a text body sent as an image, none, too large),
// and a disc's names from a reply (one release, several with and without someone to choose, a
// various-artists release, the second disc of two, an enhanced CD), kept images answering
// without the network.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/discnames.h"
#include "musicbrainz/cache.h"
#include "musicbrainz/coverart.h"
#include "musicbrainz/discid.h"
#include "musicbrainz/names.h"
#include "replies.h"
#include "servers.h"
#include "ws_server.h"

namespace {

namespace fs = std::filesystem;
using mbtest::DiscReply;
using mbtest::ReleaseSpec;
using mbtest::Songs;
using mbtest::TrackSpec;

// These have the full form of a release id in lower case, because the image fetch refuses short
// ones such as "rel-1".
const std::string kRelease = "0b1e3c2a-1111-4000-8000-000000000001";
const std::string kOther = "0b1e3c2a-2222-4000-8000-000000000002";

// Image bytes as the archive sends them: the format's signature, then anything.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF picture";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR picture";

// A disc of the given track starts (sectors from the disc's origin) and lead-out.
DiscInfo Disc(const std::vector<std::uint32_t>& starts, std::uint32_t leadOut,
              std::vector<std::uint8_t> controls = {}) {
    // Builds the disc in memory, without a drive. Disc({0, 20000, 40000}, 60000) gives three
    // tracks starting at frames 150, 20150 and 40150, the last one ending at 60150.
    DiscInfo info;
    info.valid = true;
    info.trackCount = static_cast<std::uint32_t>(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        TrackEntry e;
        // Frames count from 150 sectors (two seconds at 75 a second) before the disc's origin, so
        // the same offset goes on starts and ends alike.
        e.startFrame = starts[i] + 150;
        // A track ends where the next one starts, and the last one ends at the lead-out. There are
        // no gaps between tracks.
        e.endFrame = (i + 1 < starts.size() ? starts[i + 1] : leadOut) + 150;
        // Without controls each track gets 0. When they are given, there must be one for each
        // start, as they are read by the same index.
        e.control = controls.empty() ? 0 : controls[i];
        info.tracks.push_back(e);
    }
    return info;
}

// One local server plays both services, the release lookup and the image archive, so its log holds
// the requests of both and stopping it takes both away.
class CoverAndNames : public ::testing::Test {
  protected:
    void SetUp() override {
        testpeers::ClearProxyEnvironment();
        MbResetRequestGate();
        ASSERT_TRUE(server_.Start()) << server_.Log();
        cache_ = dir_.path() / "cache";
        fs::create_directory(cache_);
        settings_.server = server_.Url();
        settings_.cacheDirectory = cache_.string();
        // The image settings hold an address of their own; left unset, the fetch would not go to
        // the local server.
        cover_.server = server_.Url();
    }
    void TearDown() override { MbResetRequestGate(); }
    // The start of the archive's messages, apart from the lookup's "MusicBrainz server", so a text
    // shows which of the two services failed.
    std::string Archive() const { return "Cover Art Archive " + server_.Url(); }

    testpeers::TempDir dir_;
    testpeers::WebServiceServer server_;
    fs::path cache_;
    MbSettings settings_;
    CoverArtSettings cover_;
};

TEST(CoverKind, IsReadFromTheFirstBytes) {
    // The cut cases mark how much is needed: two bytes of the JPEG signature or three of the PNG
    // one are not enough. An empty text has no kind either and must not be read past its end.
    const struct {
        std::string bytes;
        CoverKind kind;
    } cases[] = {
        {kJpeg, CoverKind::Jpeg},
        {kPng, CoverKind::Png},
        {"\xFF\xD8", CoverKind::None},  // cut before the third byte
        {std::string("\x89PN", 3), CoverKind::None},
        {"<html>Not Found</html>", CoverKind::None},
        {"", CoverKind::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CoverKindOf(c.bytes), c.kind) << c.bytes;
    EXPECT_TRUE(CoverArtValidReleaseId(kRelease));
    // In order: too short, capital letters in the hexadecimal digits, a slash where the last digit
    // belongs, and a path.
    for (const char* bad : {"rel-1", "0B1E3C2A-1111-4000-8000-000000000001",
                            "0b1e3c2a-1111-4000-8000-00000000000/", "../../etc/passwd"})
        EXPECT_FALSE(CoverArtValidReleaseId(bad)) << bad;
}

TEST_F(CoverAndNames, FrontImageIsTakenOnlyWhenItIsAJpegOrAPng) {
    // The redirect in the second case leads to this file, so it has to exist before the loop runs.
    server_.StaticFile("images/front.png", kPng);
    // Three signature bytes and 10 MiB of filling make 10,485,763 bytes, three over the limit.
    // Since the start is that of a JPEG, only the size can be the reason to refuse it.
    const std::string big = std::string("\xFF\xD8\xFF", 3) + std::string(10u << 20, 'x');
    // The message is the whole expected text, empty on success. The text case repeats the type the
    // server declared, to show that a claim of image/jpeg does not count against the bytes.
    const struct {
        const char* what;
        std::string headers, body;
        int code;
        CoverKind kind;
        std::string message;
    } cases[] = {
        {"jpeg", "Content-Type: image/jpeg", kJpeg, kCoverFound, CoverKind::Jpeg, ""},
        {"png behind a redirect", "Status: 307 Temporary Redirect\r\nLocation: /images/front.png",
         "", kCoverFound, CoverKind::Png, ""},
        {"text sent as an image", "Content-Type: image/jpeg", "<html>an image, honestly</html>",
         kCoverFailed, CoverKind::None,
         Archive() + ": the front image of " + kRelease +
             " is neither a JPEG nor a PNG picture (sent as image/jpeg); it was not taken"},
        {"none", "Status: 404 Not Found", "", kCoverNone, CoverKind::None,
         Archive() + " has no front image of " + kRelease},
        {"too large", "Content-Type: image/jpeg", big, kCoverFailed, CoverKind::None,
         Archive() + ": the front image of " + kRelease +
             " is larger than 10 MiB; it was not taken"},
        {"server error", "Status: 500 Internal Server Error", "", kCoverFailed, CoverKind::None,
         Archive() + " answered the front image of " + kRelease + " with HTTP status 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server_.CoverReply(kRelease, c.headers, c.body);
        // A new result for each case, so no image or message of the case before can pass for this
        // one's.
        CoverArtResult result;
        EXPECT_EQ(CoverArtFetchFront(cover_, kRelease, &result), c.code);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.message, c.message);
        // The redirect case has no body of its own, so the PNG bytes can only have come from the
        // file it points to.
        if (c.code == kCoverFound)
            EXPECT_EQ(std::string(result.image.begin(), result.image.end()),
                      c.kind == CoverKind::Jpeg ? kJpeg : kPng);
        else
            EXPECT_TRUE(result.image.empty());
    }
    const std::vector<std::string> requests = server_.Requests();
    ASSERT_FALSE(requests.empty());
    // Only the part before the first tab, the path, is compared. The first entry belongs to the
    // jpeg case; the redirect adds a request of its own, so the log is longer than the list of
    // cases.
    EXPECT_EQ(requests[0].substr(0, requests[0].find('\t')), "/release/" + kRelease + "/front-500");

    // Switched off, or an id that is none: nothing is asked.
    const std::size_t asked = server_.Requests().size();
    // The result is used for both calls, so the message checked below is that of the second one,
    // the refused id.
    CoverArtResult result;
    CoverArtSettings off = cover_;
    off.use = false;
    EXPECT_EQ(CoverArtFetchFront(off, kRelease, &result), kCoverSwitchedOff);
    EXPECT_EQ(CoverArtFetchFront(cover_, "rel-1", &result), kCoverFailed);
    EXPECT_EQ(result.message, "'rel-1' is no MusicBrainz release id");
    EXPECT_EQ(server_.Requests().size(), asked);
}

TEST_F(CoverAndNames, OneReleaseNamesTheDiscAndKeepsItsImage) {
    const DiscInfo disc = Disc({0, 20000, 40000}, 60000);
    // The id is worked out from the track starts, so the reply must be stored under it and its
    // medium must carry it. Changing a start above changes the id with it.
    const std::string id = MbDiscIdOfDisc(disc);
    ReleaseSpec r{kRelease, "Album", {{"Band", ""}}, {{{id}, Songs(3)}}};
    server_.Reply(id, DiscReply(id, {r}));
    server_.CoverReply(kRelease, "Content-Type: image/jpeg", kJpeg);

    MbNamesResult result;
    // No one to choose is passed as nullptr, which is enough for a single release.
    ASSERT_EQ(MbNamesOfDisc(settings_, cover_, disc, nullptr, &result), kMbFound) << result.message;
    const DiscNames& n = result.names;
    EXPECT_EQ(n.source, NamesSource::MusicBrainz);
    EXPECT_EQ(n.title, "Album");
    EXPECT_EQ(n.artist, "Band");
    EXPECT_EQ(n.date, "2001-05-06");
    // The year is the first part of the date, 2001 of "2001-05-06"; the date itself stays whole.
    EXPECT_EQ(n.year, 2001u);
    EXPECT_EQ(n.discNumber, 1u);
    EXPECT_EQ(n.discCount, 1u);
    EXPECT_EQ(n.discId, id);
    EXPECT_EQ(n.releaseId, kRelease);
    EXPECT_EQ(n.albumArtistId, "artist-Band");
    ASSERT_EQ(n.tracks.size(), 3u);
    EXPECT_EQ(n.tracks[2].title, "Song 3");
    EXPECT_EQ(n.tracks[2].artist, "");  // the album's
    // A track has two ids, one for the recording and one for its place on this release. The helper
    // marks the first with "rec", so mixing them up would show.
    EXPECT_EQ(n.tracks[2].recordingId, kRelease + "-rec-m1-t3");
    EXPECT_EQ(n.tracks[2].trackId, kRelease + "-m1-t3");
    EXPECT_EQ(std::string(n.cover.begin(), n.cover.end()), kJpeg);
    EXPECT_EQ(n.coverExtension, "jpg");
    EXPECT_EQ(n.coverMimeType, "image/jpeg");
    EXPECT_EQ(result.coverMessage, "");
    // The image is kept under its release id with the extension found from its bytes, and with the
    // bytes unchanged.
    EXPECT_EQ(testpeers::ReadFile(MbCoverCacheFileName(cache_.string(), kRelease, "jpg")), kJpeg);

    // With no server, only what is kept: the reply and the image.
    server_.Stop();
    MbSettings kept = settings_;
    // Images stay switched on in cover_ although the server is gone, so the equal cover below
    // shows that the kept file was used.
    kept.cacheOnly = true;
    MbNamesResult again;
    ASSERT_EQ(MbNamesOfDisc(kept, cover_, disc, nullptr, &again), kMbFound) << again.message;
    EXPECT_EQ(again.names.source, NamesSource::MusicBrainzCache);
    EXPECT_EQ(again.names.cover, n.cover);

    // A disc not kept is not found then, and nothing is sent.
    MbNamesResult none;
    // Other track starts give another id, for which nothing is kept. The code is "not found" and
    // not "failed", although the server is stopped: with cacheOnly the network is not tried.
    EXPECT_EQ(MbNamesOfDisc(kept, cover_, Disc({0, 30000}, 50000), nullptr, &none), kMbNotFound);
}

TEST_F(CoverAndNames, SeveralReleasesAreChosenOrDeclined) {
    const DiscInfo disc = Disc({0, 20000}, 40000);
    const std::string id = MbDiscIdOfDisc(disc);
    ReleaseSpec first{kRelease, "Album", {{"Band", ""}}, {{{id}, Songs(2)}}};
    // The prefix "Re " gives the second release its own track titles, so the names show whose
    // tracks were taken. Both media carry the same disc id.
    ReleaseSpec reissue{kOther, "Album (Remaster)", {{"Band", ""}}, {{{id}, Songs(2, "Re ")}}};
    reissue.date = "2011";
    server_.Reply(id, DiscReply(id, {first, reissue}));
    CoverArtSettings noImages = cover_;
    // With images off the archive is not asked, and the covers stay empty.
    noImages.use = false;

    std::vector<std::string> offered;
    MbNamesResult chosen;
    // The chooser gets one line for each release and returns an index counted from 0, so 1 takes
    // the second. The lines are copied out to compare them afterwards.
    ASSERT_EQ(MbNamesOfDisc(
                  settings_, noImages, disc,
                  [&](const std::vector<std::string>& lines) {
                      offered = lines;
                      return 1;
                  },
                  &chosen),
              kMbFound);
    // The lines stand in the reply's order, which the returned index relies on. Each is artist,
    // title and, in parentheses, date, country and number, so that releases with the same title
    // can be told apart.
    EXPECT_EQ(offered,
              (std::vector<std::string>{"Band - Album (2001-05-06, GB, 5012345678900)",
                                        "Band - Album (Remaster) (2011, GB, 5012345678900)"}));
    EXPECT_EQ(chosen.names.title, "Album (Remaster)");
    EXPECT_EQ(chosen.names.tracks[0].title, "Re 1");
    EXPECT_TRUE(chosen.names.cover.empty());

    MbNamesResult declined;
    // A negative index means that none was wanted, which has a code of its own and fills no names.
    // The first call has kept the reply, so this call and the next need no new request.
    EXPECT_EQ(MbNamesOfDisc(
                  settings_, noImages, disc, [](const std::vector<std::string>&) { return -1; },
                  &declined),
              kMbDeclined);
    EXPECT_EQ(declined.names.title, "");
    MbNamesResult unasked;
    // With several releases and nobody to ask, none is picked. The message gives their number
    // instead.
    EXPECT_EQ(MbNamesOfDisc(settings_, noImages, disc, nullptr, &unasked), kMbUnchosen);
    EXPECT_EQ(unasked.message, "MusicBrainz knows 2 releases of this disc: Search chooses one");
    EXPECT_TRUE(unasked.names.tracks.empty());
}

// A various-artists disc names each track's artist; the second disc of a box takes its own
// medium, number and count; an enhanced CD's data track gets no name.
TEST_F(CoverAndNames, TrackArtistsDiscNumbersAndDataTracks) {
    CoverArtSettings noImages = cover_;
    noImages.use = false;

    const DiscInfo va = Disc({0, 20000}, 40000);
    const std::string vaId = MbDiscIdOfDisc(va);
    ReleaseSpec hits{kRelease, "Hits", {{"Various Artists", ""}}, {}};
    // A track spec holds the title, the track's own credits, then the recording's. "Closing" has
    // none of its own, so its artist has to come from the recording.
    hits.media.push_back({{vaId},
                          {TrackSpec{"Opening", {{"Singer", " feat. "}, {"Band", ""}}, {}},
                           TrackSpec{"Closing", {}, {{"Other", ""}}}}});
    server_.Reply(vaId, DiscReply(vaId, {hits}));
    MbNamesResult various;
    ASSERT_EQ(MbNamesOfDisc(settings_, noImages, va, nullptr, &various), kMbFound)
        << various.message;
    EXPECT_EQ(various.names.artist, "Various Artists");
    ASSERT_EQ(various.names.tracks.size(), 2u);
    EXPECT_EQ(various.names.tracks[0].artist, "Singer feat. Band");
    EXPECT_EQ(various.names.tracks[0].artistId, "artist-Singer");
    EXPECT_EQ(various.names.tracks[1].artist, "Other");  // the recording's credit
    EXPECT_EQ(TrackArtistOf(various.names, 1), "Other");
    // Index 7 lies past the two tracks and gives an empty text, so a caller may ask for a track
    // the names do not have.
    EXPECT_EQ(TrackArtistOf(various.names, 7), "");

    const DiscInfo second = Disc({0, 15000, 30000}, 45000);
    const std::string secondId = MbDiscIdOfDisc(second);
    ReleaseSpec box{kOther, "Box", {{"Band", ""}}, {}};
    // This medium comes first but belongs to another disc: four tracks where the disc has three.
    // Only a choice by disc id gives "Two 1" and medium 2.
    box.media.push_back({{"aaaaaaaaaaaaaaaaaaaaaaaaaaa-"}, Songs(4, "One ")});
    box.media.push_back({{secondId}, Songs(3, "Two ")});
    server_.Reply(secondId, DiscReply(secondId, {box}));
    MbNamesResult two;
    ASSERT_EQ(MbNamesOfDisc(settings_, noImages, second, nullptr, &two), kMbFound) << two.message;
    EXPECT_EQ(two.names.discNumber, 2u);
    EXPECT_EQ(two.names.discCount, 2u);
    ASSERT_EQ(two.names.tracks.size(), 3u);
    EXPECT_EQ(two.names.tracks[0].title, "Two 1");
    EXPECT_EQ(two.names.tracks[2].trackId, kOther + "-m2-t3");

    // Two audio tracks, then the data session: the medium lists the audio only.
    const DiscInfo enhanced = Disc({0, 20000, 60000}, 80000, {0, 0, kDataTrack});
    const std::string enhancedId = MbDiscIdOfDisc(enhanced);
    // The medium has two tracks where the disc has three entries, a difference that must not be
    // taken for the wrong medium.
    ReleaseSpec single{kRelease, "Single", {{"Band", ""}}, {{{enhancedId}, Songs(2)}}};
    server_.Reply(enhancedId, DiscReply(enhancedId, {single}));
    MbNamesResult withData;
    ASSERT_EQ(MbNamesOfDisc(settings_, noImages, enhanced, nullptr, &withData), kMbFound)
        << withData.message;
    // The names follow the disc's track count, 3, not the medium's 2, so a track's index is the
    // same in both lists. The data track keeps its place with an empty title.
    ASSERT_EQ(withData.names.tracks.size(), 3u);
    EXPECT_EQ(withData.names.tracks[1].title, "Song 2");
    EXPECT_EQ(withData.names.tracks[2].title, "");
}

// Failures of the lookup carry no names; the image's failure leaves the names and says why.
TEST_F(CoverAndNames, FailuresGiveNoNames) {
    const DiscInfo disc = Disc({0, 20000}, 40000);
    const std::string id = MbDiscIdOfDisc(disc);
    // One case fails by the server's status, the other by its content: the first 90 characters of
    // a good reply, which break off inside the JSON.
    const struct {
        const char* what;
        std::string headers, body;
        int code;
    } cases[] = {
        {"busy", "Status: 503 Service Unavailable\r\nRetry-After: 7", "", kMbBusy},
        {"cut", "Content-Type: application/json",
         DiscReply(id, {ReleaseSpec{kRelease, "A", {{"B", ""}}, {{{id}, Songs(2)}}}}).substr(0, 90),
         kMbFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed for the result and not only for speed: the busy case blocks the gate for 7
        // seconds, and without the reset the cut case would give kMbBusy in place of kMbFailed.
        MbResetRequestGate();
        server_.RawReply(id, c.headers, c.body);
        MbNamesResult result;
        EXPECT_EQ(MbNamesOfDisc(settings_, cover_, disc, nullptr, &result), c.code);
        EXPECT_TRUE(result.names.title.empty());
        EXPECT_TRUE(result.names.tracks.empty());
        EXPECT_NE(result.message.find("MusicBrainz server " + server_.Url()), std::string::npos)
            << result.message;
    }
    MbResetRequestGate();
    server_.Reply(id, DiscReply(id, {ReleaseSpec{kRelease, "A", {{"B", ""}}, {{{id}, Songs(2)}}}}));
    // The declared type says PNG, but the bytes are plain text, and the bytes decide.
    server_.CoverReply(kRelease, "Content-Type: image/png", "plain text");
    MbNamesResult found;
    // The code speaks for the names alone, so it stays kMbFound when the image is refused. The
    // reason goes to coverMessage, apart from the lookup's own message.
    ASSERT_EQ(MbNamesOfDisc(settings_, cover_, disc, nullptr, &found), kMbFound);
    EXPECT_EQ(found.names.title, "A");
    EXPECT_TRUE(found.names.cover.empty());
    EXPECT_NE(found.coverMessage.find("is neither a JPEG nor a PNG picture"), std::string::npos)
        << found.coverMessage;
}

}  // namespace
