/*
 * Checks UTF-8 and converts text between UTF-8 and ISO-8859-1. Utf8SequenceLength alone judges
 * what is well formed: IsValidUtf8 steps through a text by its results, and both conversions rest
 * on them. Towards UTF-8 the decision covers the whole text, so a single bad byte has every byte
 * read as ISO-8859-1; in the other direction it is made afresh at each position.
 */
#include "services/textencoding.h"

std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    if (i >= s.size())
        return 0;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80)
        return 1;
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    // C0 and C1 could only start overlong forms and 80 to BF are continuation bytes, so they end
    // in the 0 below.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0)
            low = 0xA0;  // overlong below U+0800
        if (b == 0xED)
            high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0)
            low = 0x90;  // overlong below U+10000
        if (b == 0xF4)
            high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // Must come before the reads below: a sequence cut off by the end of the text counts as
    // malformed.
    if (i + n > s.size())
        return 0;
    const auto second = static_cast<unsigned char>(s[i + 1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    }
    return n;
}

bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8SequenceLength(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string Utf8FromUtf8OrLatin1(std::string_view s) {
    if (IsValidUtf8(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size() * 2);
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // In hex, E9 becomes C3 A9: E9 >> 6 is 3, and its low six bits are 29.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string Latin1FromUtf8(std::string_view s, char replacement) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8SequenceLength(s, i);
        const auto b = static_cast<unsigned char>(s[i]);
        if (n == 0) {
            out += s[i];  // not UTF-8: already a single-byte character
            i += 1;
        } else if (n == 1) {
            out += s[i];
            i += 1;
        } else if (n == 2 && b <= 0xC3) {
            // U+0080 to U+00FF: the code point is the ISO-8859-1 byte.
            out += static_cast<char>(((b & 0x1F) << 6) |
                                     (static_cast<unsigned char>(s[i + 1]) & 0x3F));
            i += 2;
        } else {
            // One replacement stands for the whole character, however many bytes it had.
            out += replacement;
            i += n;
        }
    }
    return out;
}
