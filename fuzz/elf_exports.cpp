// The reader of a plug-in's exported functions on untrusted bytes: any file a profile names as
// the MP3 plug-in. It asks for no byte outside the file, refuses only with a reason, and every
// name it gives is a non-empty string that lies in the file, ended by a zero byte there.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "grab/elfexports.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> names;
    std::string why;
    const bool read = ReadElfExports(
        size,
        [&](std::uint64_t offset, void* out, std::size_t n) {
            if (offset > size || n > size - offset) {
                fuzzsupport::Fault("a read outside the file");
            }
            std::memcpy(out, data + offset, n);
            return true;
        },
        &names, &why);
    if (!read && why.empty()) {
        fuzzsupport::Fault("a refusal without a reason");
    }
    if (!read && !names.empty()) {
        fuzzsupport::Fault("names given with a refusal");
    }
    for (const std::string& name : names) {
        if (name.empty() || name.find('\0') != std::string::npos) {
            fuzzsupport::Fault("a name that is empty or holds a zero byte");
        }
        const std::string ended = name + std::string(1, '\0');
        const std::string_view file(reinterpret_cast<const char*>(data), size);
        if (file.find(ended) == std::string_view::npos) {
            fuzzsupport::Fault("a name that is not in the file");
        }
    }
    return 0;
}
