// xmcd record lines into the session's texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cddb/session.h"
#include "cddb/xmcd.h"

namespace {

// Lines are taken by value because the parser wants a writable char pointer. They go in one by
// one, in order, which matters for values continued over several lines.
void Parse(CddbSession& s, std::vector<std::string> lines) {
    for (std::string& line : lines) {
        ParseRecordLine(&s, line.data());
    }
}

// The placeholder keeps a text that was never set apart from one set to an empty value.
std::string Or(const std::optional<std::string>& text, const char* absent = "<none>") {
    return text ? *text : absent;
}

// The cut leaves the blank before the hash in place, and a quote that is never closed protects the
// rest of the line.
TEST(StripComment, CutsAtFirstHashOutsideQuotes) {
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"# xmcd", ""},
        {"TTITLE3=Song #9", "TTITLE3=Song "},
        {"TTITLE3=\"Song #9\"", "TTITLE3=\"Song #9\""},
        {"TTITLE3=\"a\" #b", "TTITLE3=\"a\" "},
        {"TTITLE3=\"open #9", "TTITLE3=\"open #9"},
        {"no comment", "no comment"},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        EXPECT_STREQ(StripComment(line.data()), c.expected) << c.line;
    }
}

// Track titles keep their quotes and blanks; only the line ending and an unquoted comment go. A
// repeated key, in either letter case, appends with one space, so "x" and "y" give "x y". Bytes
// above 127 pass through unconverted, and an empty value still counts as set.
TEST(ParseRecordLine, TrackTextsAsTheyStand) {
    struct Case {
        std::vector<std::string> lines;
        int track;
        const char* title;
    } cases[] = {
        {{"TTITLE3=Song #9\r\n"}, 3, "Song "},
        {{"TTITLE3=\"Song #9\"\r\n"}, 3, "\"Song #9\""},
        {{"TTITLE5=First part\r\n", "TTITLE5=second part\r\n"}, 5, "First part second part"},
        {{"TTITLE0=  x  \r\n"}, 0, "  x  "},
        {{"ttitle0=x\n", "TTITLE0=y\n"}, 0, "x y"},
        {{"TTITLE255=last\n"}, 255, "last"},
        {{"TTITLE7=caf\xe9 \xc3\xa9\n"}, 7, "caf\xe9 \xc3\xa9"},
        {{"TTITLE1=\n"}, 1, ""},
    };
    for (const Case& c : cases) {
        CddbSession s;
        Parse(s, c.lines);
        EXPECT_EQ(Or(s.tracks[c.track].title), c.title) << c.lines[0];
    }
}

// Track 255 is the last valid one, so 256 is the first refused. The very long numbers must not
// wrap into the valid range: 4000000000 would turn negative in a signed 32-bit integer, and
// 99999999999 does not fit in 32 bits at all. Ignored lines leave the texts unset, not empty.
TEST(ParseRecordLine, IgnoresOtherKeysAndNumbersOutOfRange) {
    CddbSession s;
    Parse(s, {"DISCID=1801c003\r\n", "DYEAR=1999\r\n", "PLAYORDER=\r\n", "TTITLE300=x\r\n",
              "TTITLE256=x\r\n", "TTITLE-1=x\r\n", "TTITLE=x\r\n", "TTITLE99999999999=x\r\n",
              "EXTT4000000000=x\r\n", "no equals sign\r\n", "=no key\r\n",
              "AVERYLONGKEYNAME16=x\r\n", "\r\n", "# comment\r\n"});
    for (const CddbTrackText& t : s.tracks) {
        EXPECT_FALSE(t.title.has_value());
        EXPECT_FALSE(t.extended.has_value());
    }
    EXPECT_FALSE(s.artist || s.discTitle || s.extendedDisc);
}

TEST(ParseRecordLine, ExtendedData) {
    CddbSession s;
    Parse(s, {"EXTD=liner\r\n", "EXTD=notes\r\n", "EXTT2=take 2\r\n", "extt2=mono\r\n"});
    EXPECT_EQ(Or(s.extendedDisc), "liner notes");
    EXPECT_EQ(Or(s.tracks[2].extended), "take 2 mono");
}

// The split falls on the first slash, even inside a name: "AC/DC / Back" gives "AC" and "DC /
// Back". Both halves lose outer blanks and, unlike track titles, their quotes. With no slash, or
// nothing after it, the artist serves as the title too. Continuation lines are joined before the
// split counts, so a slash on the second line still ends an artist begun on the first.
TEST(ParseRecordLine, DiscTitleSplitsIntoArtistAndTitle) {
    struct Case {
        std::vector<std::string> lines;
        const char* artist;
        const char* title;
    } cases[] = {
        {{"DTITLE=Some Artist / Some Title\r\n"}, "Some Artist", "Some Title"},
        {{"DTITLE=Some Compilation\r\n"}, "Some Compilation", "Some Compilation"},
        {{"DTITLE=   Some Artist   /   Some Title   \r\n"}, "Some Artist", "Some Title"},
        {{"DTITLE=AC/DC / Back\r\n"}, "AC", "DC / Back"},
        {{"DTITLE=Artist /\r\n"}, "Artist", "Artist"},
        {{"DTITLE=/ Title\r\n"}, "", ""},
        {{"DTITLE=\"Quoted\" / \"Both\"\r\n"}, "Quoted", "Both"},
        // A long disc title continues on a second line; the pieces are one value.
        {{"DTITLE=Some Artist / A Very Long\r\n", "DTITLE=Title\r\n"},
         "Some Artist",
         "A Very Long Title"},
        {{"DTITLE=Some Very Long Artist\r\n", "DTITLE=Name / Title\r\n"},
         "Some Very Long Artist Name",
         "Title"},
        {{"dtitle=a / b\n", "DTitle=c\n", "DTITLE=d\n"}, "a", "b c d"},
    };
    for (const Case& c : cases) {
        CddbSession s;
        Parse(s, c.lines);
        EXPECT_EQ(Or(s.artist), c.artist) << c.lines[0];
        EXPECT_EQ(Or(s.discTitle), c.title) << c.lines[0];
    }
}

// The limit applies to the value of one line, without its key: 511 of the 600 characters remain.
TEST(ParseRecordLine, ValueIsCutAt511Characters) {
    CddbSession s;
    std::string line = "TTITLE1=" + std::string(600, 'a') + "\r\n";
    ParseRecordLine(&s, line.data());
    EXPECT_EQ(Or(s.tracks[1].title), std::string(511, 'a'));
}

TEST(ParseRecordLine, HugeRecordStaysBounded) {
    CddbSession s;
    std::string piece = std::string(500, 'x');
    // The disc title is offered 5,000,000 characters in all, and each valid track 33 or 34 pieces
    // of 500. Numbers 256 to 299 also come up and are ignored.
    for (int i = 0; i < 10000; ++i) {
        std::string dtitle = "DTITLE=" + piece + "\r\n";
        ParseRecordLine(&s, dtitle.data());
        std::string track = "TTITLE" + std::to_string(i % 300) + "=" + piece + "\r\n";
        ParseRecordLine(&s, track.data());
    }
    // The pieces hold no slash, so artist and title are both filled from the same long text. Both
    // must be set before they are dereferenced below.
    ASSERT_TRUE(s.artist && s.discTitle);
    EXPECT_LE(s.artist->size(), kCddbMaxFieldText);
    EXPECT_LE(s.discTitle->size(), kCddbMaxFieldText);
    for (const CddbTrackText& t : s.tracks) {
        if (t.title) {
            EXPECT_LE(t.title->size(), kCddbMaxFieldText);
        }
    }
}

// Clearing has to reset the joined disc title as well as the visible texts.
TEST(ParseRecordLine, ClearTextsEmptiesEverything) {
    CddbSession s;
    Parse(s, {"DTITLE=a / b\n", "EXTD=x\n", "TTITLE0=t\n", "EXTT0=e\n"});
    CddbClearTexts(&s);
    EXPECT_FALSE(s.artist || s.discTitle || s.extendedDisc || s.tracks[0].title ||
                 s.tracks[0].extended);
    // The disc title starts afresh: no piece of the old record joins the new one.
    Parse(s, {"DTITLE=c / d\n"});
    // Had "a / b" survived, the joined value would be "a / b c / d" and the artist would come out
    // as "a".
    EXPECT_EQ(Or(s.artist), "c");
    EXPECT_EQ(Or(s.discTitle), "d");
}

}  // namespace
