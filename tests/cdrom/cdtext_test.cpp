// CD-TEXT of disc images: TITLE and PERFORMER lines of cue sheets written in UTF-8 and in
// ISO-8859-1, binary packs named by CDTEXTFILE (what a drive returns), and discs without any.
#include "cdtest.h"

namespace {

using cdtest::CdTest;

class CdTextTest : public CdTest {
  protected:
    CdText Read(const std::string& options) {
        const std::string cue = MakeDisc("disc" + std::to_string(++discs_), options);
        EXPECT_EQ(UseDrives({cue}), CDU_OK);
        CdText text;
        EXPECT_EQ(_CduReadCdText(0, &text), CDU_OK) << options;
        _CduTerm();
        return text;
    }
    int discs_ = 0;
};

TEST_F(CdTextTest, TextsOfEveryKindOfImage) {
    const std::string texts =
        "--tracks 3 --sectors 80 --disc-title 'Große Stücke' --disc-performer 'Café Band' "
        "--track-title Eins --track-title 'Zwö' --track-title Drei "
        "--track-performer 'Café Band' --track-performer Gäste --track-performer 'Café Band'";
    for (const char* form : {"", " --cue-encoding latin-1", " --cd-text-file"}) {
        SCOPED_TRACE(form);
        CdText text = Read(texts + form);
        EXPECT_TRUE(text.present);
        EXPECT_EQ(text.albumTitle, "Große Stücke");
        EXPECT_EQ(text.albumArtist, "Café Band");
        EXPECT_EQ(text.trackTitles, (std::vector<std::string>{"Eins", "Zwö", "Drei"}));
        EXPECT_EQ(text.trackArtists, (std::vector<std::string>{"Café Band", "Gäste", "Café Band"}));
    }
}

// Tracks without a text of their own have empty entries, one per track of the disc (a data track
// too); a disc without CD-TEXT has none at all.
TEST_F(CdTextTest, MissingTextsAreEmpty) {
    CdText some = Read("--tracks 2 --sectors 80 --data-track --track-title Only");
    EXPECT_TRUE(some.present);
    EXPECT_EQ(some.albumTitle, "");
    EXPECT_EQ(some.trackTitles, (std::vector<std::string>{"Only", "", ""}));
    EXPECT_EQ(some.trackArtists, (std::vector<std::string>{"", "", ""}));

    CdText none = Read("--tracks 2 --sectors 80");
    EXPECT_FALSE(none.present);
    EXPECT_EQ(none.trackTitles.size(), 2u);
    EXPECT_EQ(none.albumTitle, "");
}

TEST_F(CdTextTest, DrivesWithoutADiscAreRefused) {
    const std::string cue = MakeDisc("gone", "--tracks 1 --sectors 80 --disc-title T");
    ASSERT_EQ(UseDrives({cue}), CDU_OK);
    CdText text;
    EXPECT_EQ(_CduReadCdText(1, &text), CDU_INVALID_DISK);
    EXPECT_EQ(_CduReadCdText(0, nullptr), CDU_INTERNAL);
    std::filesystem::remove(dir_ + "/gone.bin");
    text.present = true;
    EXPECT_EQ(_CduReadCdText(0, &text), CDU_NO_DISC);
    EXPECT_FALSE(text.present);
    _CduTerm();
    EXPECT_EQ(_CduReadCdText(0, &text), CDU_NOT_INITIALIZED);
}

}  // namespace
