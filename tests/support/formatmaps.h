// The libraries only a run that writes an encoded format needs, as this process maps them
// (/proc/self/maps): the formats module and what it links.
#pragma once

#include <fstream>
#include <set>
#include <string>

namespace testsupport {

// Each of those found mapped, by the part of its name looked for.
inline std::set<std::string> MappedFormatLibraries() {
    static const char* const kNames[] = {
        "quillet-formats.so", "libtag.so", "libFLAC",      "libopus",
        "libvorbis",          "libogg.so", "libebur128.so"};
    std::set<std::string> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        for (const char* name : kNames) {
            if (line.find(name) != std::string::npos)
                found.insert(name);
        }
    }
    return found;
}

}  // namespace testsupport
