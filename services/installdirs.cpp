/*
 * Builds the ordered directory lists for installed files. Both list functions hand their pair of
 * build settings to Candidates, which appends the relative one to the directory taken from
 * /proc/self/exe and then adds the absolute one unless it is the same path. Nothing is cached, so
 * each call reads the link again.
 */
#include "services/installdirs.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

// The build sets each directory relative to the program directory (${bindir}) and absolute:
// QUILLET_PKGLIBDIR_FROM_BINDIR, QUILLET_PKGLIBDIR, QUILLET_PKGDATADIR_FROM_BINDIR,
// QUILLET_PKGDATADIR.

namespace {

// Removes "." and "dir/.." steps, so that the same directory reached two ways compares equal.
std::string Normalise(const std::string& path) {
    // Works on the text alone and resolves no symbolic links: "/usr/bin/../lib/quillet" gives
    // "/usr/lib/quillet". A ".." at the root is dropped, and the result starts with "/" even for
    // relative input.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string joined;
    for (const std::string& part : parts)
        joined += "/" + part;
    return joined.empty() ? "/" : joined;
}

std::vector<std::string> Candidates(const char* fromBindir, const char* absolute) {
    std::vector<std::string> dirs;
    std::string program = ProgramDirectory();
    // Without a program directory the configured one is still added, so the list is never empty.
    if (!program.empty())
        dirs.push_back(Normalise(program + "/" + fromBindir));
    std::string configured = Normalise(absolute);
    if (std::find(dirs.begin(), dirs.end(), configured) == dirs.end())
        dirs.push_back(configured);
    return dirs;
}

}  // namespace

std::string ProgramDirectory() {
    char path[4096];
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::string();
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return std::string();
    if (slash == path)
        return "/";
    return std::string(path, static_cast<std::size_t>(slash - path));
}

std::vector<std::string> PackageLibraryDirectories() {
    return Candidates(QUILLET_PKGLIBDIR_FROM_BINDIR, QUILLET_PKGLIBDIR);
}

std::vector<std::string> PackageDataDirectories() {
    return Candidates(QUILLET_PKGDATADIR_FROM_BINDIR, QUILLET_PKGDATADIR);
}
