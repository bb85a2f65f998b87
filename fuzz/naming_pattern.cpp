// The naming pattern expander on untrusted texts: the pattern comes from the profile, the
// artist, titles and song names from a CDDB server. Whatever they hold, the result is one name
// of at most 259 characters that leaves its directory neither down nor up.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "settings/patterns.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

// The input is: two bytes of track number and the file-mode flag, then the pattern, the song,
// the disc title and the artist, separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    int number = static_cast<signed char>(data[0]) * 256 + data[1];
    bool fileMode = (data[0] & 1) != 0;
    std::vector<std::string> texts(4);
    std::size_t field = 0;
    for (std::size_t i = 2; i < size; ++i) {
        if (data[i] == 0) {
            if (++field == texts.size()) {
                break;
            }
            continue;
        }
        texts[field].push_back(static_cast<char>(data[i]));
    }
    char name[kPathBuffer + 16];
    std::memset(name, 'X', sizeof name);
    ExpandPattern(texts[0].c_str(), number, texts[1].c_str(), texts[2].c_str(), texts[3].c_str(),
                  fileMode, name);
    const void* end = std::memchr(name, '\0', kPathBuffer);
    if (end == nullptr) {
        fuzzsupport::Fault("the name does not end within the path buffer");
    }
    if (std::memcmp(name + kPathBuffer, "XXXXXXXXXXXXXXXX", 16) != 0) {
        fuzzsupport::Fault("the expander wrote past the path buffer");
    }
    std::string result(name);
    if (result.find_first_of("/\\?*:\"") != std::string::npos) {
        fuzzsupport::Fault("the name holds a separator or a forbidden character");
    }
    if (result == "." || result == "..") {
        fuzzsupport::Fault("the name is the directory itself or its parent");
    }
    if (texts[0].find('%') == std::string::npos && texts[0].size() <= kMaxPathChars &&
        texts[0].find_first_of("/\\?*:\"") == std::string::npos && texts[0] != "." &&
        texts[0] != ".." && result != texts[0]) {
        fuzzsupport::Fault("a plain pattern is not the name");
    }
    return 0;
}
