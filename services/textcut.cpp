#include "services/textcut.h"

#include <string_view>

#include "services/textencoding.h"

namespace {

bool Continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

std::size_t Utf8CutLength(const char* text, std::size_t size, std::size_t limit) {
    if (size <= limit)
        return size;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // Look back over at most three continuation bytes for the lead of the character at the cut.
    std::size_t lead = limit;
    while (lead > 0 && limit - lead < 3 && Continuation(bytes[lead]))
        --lead;
    if (lead == limit)
        return limit;  // the cut falls before a lead byte or an ASCII byte
    const std::size_t length = Utf8SequenceLength(std::string_view(text, size), lead);
    // A character the cut would split is left out whole; a sequence that is
    // not UTF-8, or one that ends before the cut, is left as it is.
    if (length == 0 || lead + length <= limit)
        return limit;
    return lead;
}

void Utf8Cut(std::string& text, std::size_t limit) {
    text.resize(Utf8CutLength(text.data(), text.size(), limit));
}
