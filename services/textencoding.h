// Text encodings at the edges of the program. Inside, every text is UTF-8. CDDB records come in
// either UTF-8 (protocol level 6) or ISO-8859-1 (the older levels, and most stored records); an
// ID3v1 tag is read by players as ISO-8859-1.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Length of the well-formed UTF-8 sequence that starts at s[i] (no overlong form, no surrogate,
// nothing above U+10FFFF), or 0 when none starts there. An ASCII byte is a sequence of 1.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);
bool IsValidUtf8(std::string_view s);

// The text as UTF-8: as it is when it is valid UTF-8, else read as ISO-8859-1.
std::string Utf8FromUtf8OrLatin1(std::string_view s);

// The UTF-8 text in ISO-8859-1; each character outside it becomes replacement. Bytes that are
// not UTF-8 are taken to be ISO-8859-1 already and kept.
std::string Latin1FromUtf8(std::string_view s, char replacement = '?');
