// The program's own string and message tables: the built-in texts of the message catalogue.
// A national-language library carries the same numbers with translated texts.
#pragma once

#include <cstdint>
#include <span>

struct BuiltInText {
    std::int32_t number;
    const char* text;
};

// Messages the program's code shows by number.
inline constexpr std::int32_t kMsgPlayingTrack = 2050;       // "Playing track %u"
inline constexpr std::int32_t kMsgLookupDeclined = 2051;     // the list of matches cancelled
inline constexpr std::int32_t kMsgNoProfile = 2052;          // "no profile %s in %s"
inline constexpr std::int32_t kMsgFirstCddbCategory = 2060;  // "Blues" .. "Soundtrack"

std::span<const BuiltInText> BuiltInStrings();
std::span<const BuiltInText> BuiltInMessages();
// The built-in string (strings != 0) or message with that number; an empty text when the table
// has none.
const char* FindBuiltInText(std::int32_t number, int strings);
