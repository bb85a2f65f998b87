// The program's own string and message tables: the built-in texts of the message catalogue.
// A national-language library carries the same numbers with translated texts.
#pragma once

#include <cstdint>
#include <span>

struct BuiltInText {
    std::int32_t number;
    const char* text;
};

std::span<const BuiltInText> BuiltInStrings();
std::span<const BuiltInText> BuiltInMessages();
// The built-in string (strings != 0) or message with that number; an empty text when the table
// has none.
const char* FindBuiltInText(std::int32_t number, int strings);
