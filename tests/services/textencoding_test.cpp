// Text encodings at the edges: which bytes are UTF-8, a CDDB text read as ISO-8859-1 when it is
// not, and UTF-8 turned into an ID3v1 tag's ISO-8859-1.
#include "services/textencoding.h"

#include <gtest/gtest.h>

namespace {

TEST(TextEncoding, WhatIsUtf8) {
    struct Case {
        const char* bytes;
        bool utf8;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"Bj\xc3\xb6rk", true},
        {"\xe2\x82\xac", true},       // euro sign
        {"\xf0\x9f\x8e\xb5", true},   // a note, beyond the basic plane
        {"Bj\xf6rk", false},          // ISO-8859-1
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong "/"
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xc3", false},              // cut short
        {"\xe2\x82", false},          // cut short
        {"caf\xc3\xa9 \xe9", false},  // one stray byte spoils the text
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes), c.utf8) << c.bytes;
}

TEST(TextEncoding, CddbTextBecomesUtf8) {
    EXPECT_EQ(Utf8FromUtf8OrLatin1("Bj\xf6rk"), "Bj\xc3\xb6rk");
    EXPECT_EQ(Utf8FromUtf8OrLatin1("H\xe9las \xff"), "H\xc3\xa9las \xc3\xbf");
    EXPECT_EQ(Utf8FromUtf8OrLatin1("Bj\xc3\xb6rk"), "Bj\xc3\xb6rk");  // already UTF-8
    EXPECT_EQ(Utf8FromUtf8OrLatin1("plain"), "plain");
}

TEST(TextEncoding, Id3TextBecomesLatin1) {
    EXPECT_EQ(Latin1FromUtf8("Bj\xc3\xb6rk"), "Bj\xf6rk");
    EXPECT_EQ(Latin1FromUtf8("\xc3\xbf\xc2\xa0"), "\xff\xa0");
    EXPECT_EQ(Latin1FromUtf8("5 \xe2\x82\xac"), "5 ?");    // outside ISO-8859-1
    EXPECT_EQ(Latin1FromUtf8("\xf0\x9f\x8e\xb5!"), "?!");  // one mark per character
    EXPECT_EQ(Latin1FromUtf8("\xc5\x81\xc3\xb3"
                             "d\xc5\xba",
                             '_'),
              "_\xf3"
              "d_");
    EXPECT_EQ(Latin1FromUtf8("Bj\xf6rk"), "Bj\xf6rk");  // not UTF-8: taken as ISO-8859-1
}

}  // namespace
