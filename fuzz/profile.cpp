// The profile reader on untrusted bytes: QUILLET.INI as a person may have edited it. What is read
// must be written back unchanged, every stored value must survive its written form, and a change
// must be read back as made.
#include <optional>
#include <string>

#include "fuzz/fuzz_input.h"
#include "settings/profilecodec.h"
#include "settings/profiledoc.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string content(reinterpret_cast<const char*>(data), size);
    ProfileDocument doc = ParseProfile(content);
    std::string expected = content;
    if (!expected.empty() && expected.back() != '\n') {
        expected.push_back('\n');
    }
    if (SerializeProfile(doc) != expected) {
        fuzzsupport::Fault("a profile read and written again is not the same text");
    }
    const ProfileLine* first = nullptr;
    for (const ProfileLine& line : doc) {
        if (line.kind != ProfileLineKind::Entry) {
            continue;
        }
        std::string written(TrimBlanks(EncodeProfileValue(line.app, line.key, line.value)));
        std::optional<std::string> back = DecodeProfileValue(written);
        if (!back || *back != line.value) {
            fuzzsupport::Fault("a stored value does not survive its written form");
        }
        if (first == nullptr) {
            first = &line;
        }
    }
    if (first == nullptr) {
        return 0;
    }
    // The first entry's key gets the input's first bytes as its new value; read back from the
    // written file, the key holds exactly that, and a deletion leaves it absent.
    std::string app = first->app;
    std::string key = first->key;
    std::string value = content.substr(0, 8);
    ApplyProfileChange(doc, app, key, value);
    ProfileDocument again = ParseProfile(SerializeProfile(doc));
    const ProfileLine* entry = FindProfileEntry(again, app, key);
    if (entry == nullptr || entry->value != value) {
        fuzzsupport::Fault("a changed value is not read back as written");
    }
    ApplyProfileChange(again, app, key, std::nullopt);
    if (FindProfileEntry(ParseProfile(SerializeProfile(again)), app, key) != nullptr) {
        fuzzsupport::Fault("a deleted key is still read from the written file");
    }
    return 0;
}
