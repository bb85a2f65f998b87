// How QUILLET.INI writes a value: the three written forms and their decoding.
//
//   Key = 123          a value of exactly 4 bytes: a 32-bit little-endian integer
//   Key = "text"       the characters and one terminating zero; escapes \\ \" \n \r \t \xHH
//   Key = hex:01 02    any other bytes
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// s without its leading and trailing blanks and tabs.
std::string_view TrimBlanks(std::string_view s);

// The integer form's bytes.
std::int32_t LoadLe32(std::string_view bytes);  // the first 4 bytes
std::string StoreLe32(std::int32_t value);

// The quoted form of a text: "..." with the escapes \\ \" \n \r \t, and \xHH for any other
// control byte and any byte above 0x7F that is not part of a well-formed UTF-8 sequence (those
// are written as they are).
std::string QuoteProfileText(std::string_view chars);
// The characters of a quoted text: s starts with the opening quote, and only blanks may follow
// the closing one. Nothing when it does not parse.
std::optional<std::string> UnquoteProfileText(std::string_view s);

// The written form of a stored value. A 4-byte value is an integer unless the key is a text key
// of the key table, or (for a key outside the table) it reads as three plain characters and a
// zero; a value ending in a zero is a text; anything else is hex.
std::string EncodeProfileValue(const std::string& app, const std::string& key,
                               std::string_view bytes);
// The stored bytes of a written value (blanks around it already removed); nothing when it does
// not parse.
std::optional<std::string> DecodeProfileValue(std::string_view written);
