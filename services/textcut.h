// Cutting texts to a number of bytes without splitting a UTF-8 character: names from disc texts
// and CDDB records are UTF-8, and a name cut inside a character is no valid name in any program
// that shows it.
#pragma once

#include <cstddef>
#include <string>

// The length to keep of text (size bytes) so that at most limit bytes remain and no UTF-8
// character is split: limit, or less when a character starts before limit and ends after it.
// Bytes that are not UTF-8 (a Latin-1 text) are cut where they stand.
std::size_t Utf8CutLength(const char* text, std::size_t size, std::size_t limit);

// text cut in place to at most limit bytes (Utf8CutLength).
void Utf8Cut(std::string& text, std::size_t limit);
