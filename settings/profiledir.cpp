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

std::string HomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return std::string();
}

}  // namespace

// A relative XDG_CONFIG_HOME is ignored, as the base directory rules ask.
std::string UserConfigDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/quillet";
    std::string home = HomeDirectory();
    return home.empty() ? home : home + "/.config/quillet";
}

// Private to the user: the profile may hold proxy and server settings.
bool MakePrivateDirectories(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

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
    std::string config = UserConfigDirectory();
    if (!MakePrivateDirectories(config))
        return current;
    return config;
}
