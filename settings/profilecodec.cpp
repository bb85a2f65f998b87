/*
 * Converts the raw bytes of a setting to the text written in the profile and back. Encoding
 * chooses between a decimal integer, a quoted text and hex from the length, the last byte and, for
 * four bytes ending in zero, the setting's definition. Decoding goes by the first characters of
 * the written form alone, so it needs no application or key. The quoted form leaves out the
 * terminating zero and decoding adds it again, which keeps the two directions in step. Malformed
 * input gives nullopt, not a partial value.
 */
#include "settings/profilecodec.h"

#include <climits>

#include "services/textencoding.h"
#include "settings/keys.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// b has to be unsigned: a negative char would make b >> 4 a negative index.
void AppendHexPair(std::string& out, unsigned char b) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 15];
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The byte written as two hex digits at s[i], or -1 when they are not two hex digits.
int HexPair(std::string_view s, std::size_t i) {
    // Both digits must lie inside s, so a single digit at the end is refused.
    if (i + 2 > s.size())
        return -1;
    int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

std::string QuoteProfileText(std::string_view chars) {
    std::string out = "\"";
    for (std::size_t i = 0; i < chars.size();) {
        auto b = static_cast<unsigned char>(chars[i]);
        if (b >= 0x80) {
            // Well-formed sequences are written as they are, so a hand editor shows them; any other
            // byte above 0x7F is escaped.
            std::size_t n = Utf8SequenceLength(chars, i);
            // A length of 0 marks a byte that starts no well-formed sequence; it falls through to
            // the switch and is escaped, so a lone FF becomes \xff.
            if (n > 0) {
                out.append(chars.substr(i, n));
                i += n;
                continue;
            }
        }
        switch (b) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // A zero inside the text is written as \x00 and so survives the round trip.
                if (b < 0x20 || b >= 0x7F) {
                    out += "\\x";
                    AppendHexPair(out, b);
                } else {
                    out += static_cast<char>(b);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

namespace {

std::string EncodeHex(std::string_view bytes) {
    std::string out = "hex:";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += ' ';
        AppendHexPair(out, static_cast<unsigned char>(bytes[i]));
    }
    return out;
}

bool IsPlainText(std::string_view chars) {
    for (char c : chars) {
        // Bytes from 0x80 up fail either way: as negative values where char is signed, as values
        // above 0x7E where it is not.
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> UnquoteProfileText(std::string_view s) {
    if (s.empty() || s[0] != '"')
        return std::nullopt;
    std::string out;
    std::size_t i = 1;
    for (;;) {
        // The text ended before a closing quote.
        if (i >= s.size())
            return std::nullopt;
        char c = s[i++];
        if (c == '"')
            break;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= s.size())
            return std::nullopt;
        char e = s[i++];
        switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                // i already stands behind the x, so \x41 reads 4 and 1 and gives 4 * 16 + 1 = 65.
                int b = HexPair(s, i);
                if (b < 0)
                    return std::nullopt;
                out += static_cast<char>(b);
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    // Only blanks may follow the closing quote.
    if (!TrimBlanks(s.substr(i)).empty())
        return std::nullopt;
    return out;
}

namespace {

// A text value: its characters and the terminating zero.
std::optional<std::string> DecodeText(std::string_view s) {
    std::optional<std::string> chars = UnquoteProfileText(s);
    if (chars)
        *chars += '\0';
    return chars;
}

// Blanks may stand between pairs but not within one: 0102 and 01 02 give the same two bytes, 0 1
// is refused. Nothing after the prefix gives an empty value, not a failure.
std::optional<std::string> DecodeHex(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == ' ' || s[i] == '\t') {
            ++i;
            continue;
        }
        int b = HexPair(s, i);
        if (b < 0)
            return std::nullopt;
        out += static_cast<char>(b);
        i += 2;
    }
    return out;
}

std::optional<std::string> DecodeInt(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    // Refuses an empty text and a lone minus sign.
    if (i >= s.size())
        return std::nullopt;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
        // Checking after each digit keeps v far from overflow however long the input is. The extra
        // 1 lets 2147483648 through, which is needed to read -2147483648.
        if (v > static_cast<long long>(INT32_MAX) + 1)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    // Without a minus sign 2147483648 passed the loop and is refused here.
    if (v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return StoreLe32(static_cast<std::int32_t>(v));
}

}  // namespace

// The result is a view into the caller's characters and is valid only as long as they are.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// bytes must hold at least 4 bytes, which is not checked. The highest byte is taken first: 01 02
// 00 00 gives 2 * 256 + 1 = 513.
std::int32_t LoadLe32(std::string_view bytes) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<std::int32_t>(v);
}

std::string StoreLe32(std::int32_t value) {
    // Shifting the unsigned form gives the two's complement bytes of a negative value: -1 becomes
    // four FF bytes.
    auto v = static_cast<std::uint32_t>(value);
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

std::string EncodeProfileValue(const std::string& app, const std::string& key,
                               std::string_view bytes) {
    bool endsWithZero = !bytes.empty() && bytes.back() == '\0';
    if (bytes.size() == 4) {
        // Four bytes ending in zero are ambiguous: 61 62 63 00 is the text abc or the integer
        // 6513249. A known setting's form decides; for an unknown one, three printable characters
        // make it a text. Either form decodes to the same bytes, so the choice affects only how
        // the line reads.
        const SettingDef* def = FindSetting(app.c_str(), key.c_str());
        bool asText = endsWithZero && (def != nullptr ? def->form == SettingForm::Text
                                                      : IsPlainText(bytes.substr(0, 3)));
        if (!asText)
            return std::to_string(LoadLe32(bytes));
    }
    if (endsWithZero)
        return QuoteProfileText(bytes.substr(0, bytes.size() - 1));
    // An empty value also ends up here and is written as hex: with nothing after it.
    return EncodeHex(bytes);
}

// written must come without leading blanks: a blank before the quote or the prefix would send it
// to DecodeInt, which refuses it.
std::optional<std::string> DecodeProfileValue(std::string_view written) {
    if (written.starts_with('"'))
        return DecodeText(written);
    if (written.starts_with("hex:"))
        return DecodeHex(written.substr(4));
    return DecodeInt(written);
}
