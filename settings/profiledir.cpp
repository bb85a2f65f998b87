// Where a profile named without a directory lives.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "services/fileio.h"
#include "settings/profile.h"

namespace {

std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return std::string();
    std::string result = real;
    std::free(real);
    return result;
}

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return std::string();
}

// $XDG_CONFIG_HOME/quillet, or ~/.config/quillet; a relative XDG_CONFIG_HOME is ignored, as
// the base directory rules ask.
std::string ConfigDirectory(const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base = config != nullptr && config[0] == '/' ? config : home + "/.config";
    return base + "/quillet";
}

// mkdir -p, private to the user: the profile may hold proxy and server settings.
bool MakeDirectories(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string ProfileDirectory(const char* fileName) {
    std::string current = CurrentDirectory();
    if (current.empty())
        return current;

    // A profile already in the current directory is always the one used.
    struct stat st {};
    std::string here = current + (current == "/" ? "" : "/") + fileName;
    if (::lstat(here.c_str(), &st) == 0 || errno != ENOENT)
        return current;

    std::string home = HomeDirectory();
    bool menuStart = current == "/" || ::access(current.c_str(), W_OK) != 0 ||
                     (!home.empty() && RealPath(home) == RealPath(current));
    if (!menuStart || home.empty())
        return current;
    std::string config = ConfigDirectory(home);
    if (!MakeDirectories(config))
        return current;
    return config;
}
