// Where a profile named without a directory lives.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/texts.h"
#include "services/fileio.h"
#include "services/textstore.h"
#include "settings/profile.h"

namespace {

// Works out the user's directories for the profile, music and CDDB cache from environment
// variables, falling back to places under the home directory. The home is HOME when that is
// absolute, else the password database entry; an empty string means none was found, and the
// functions built on it test for that. ProfileDirectory prefers the current directory and turns to
// the configuration directory only when the current one does not suit. Directories are created
// through MakePrivateDirectories, which leaves its failure in errno.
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

namespace {

// The value of NAME="..." in user-dirs.dirs: "$HOME/..." or an absolute path; empty otherwise.
std::string UserDirsEntry(const std::string& file, const std::string& name,
                          const std::string& home) {
    std::FILE* f = std::fopen(file.c_str(), "re");
    if (f == nullptr)
        return std::string();
    std::string found;
    char line[4096];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const std::string lead = name + "=\"";
        // The size test asks for one character beyond the opening quote. A line of just
        // XDG_MUSIC_DIR=" is 15 characters, as long as lead, and its last quote is the opening
        // one; the length below would then wrap around.
        if (!text.starts_with(lead) || text.size() < lead.size() + 1 || text.back() != '"')
            continue;
        // With the home /home/u, the line XDG_MUSIC_DIR="$HOME/Music" gives $HOME/Music here and
        // /home/u/Music after the replacement.
        std::string value = text.substr(lead.size(), text.size() - lead.size() - 1);
        if (value.starts_with("$HOME"))
            value = home + value.substr(5);
        // The loop goes on after a match, so the last usable line wins; a relative or empty value
        // leaves an earlier one in place.
        if (!value.empty() && value[0] == '/')
            found = value;
    }
    std::fclose(f);
    return found;
}

}  // namespace

std::string UserMusicDirectory() {
    const std::string home = HomeDirectory();
    const char* set = std::getenv("XDG_MUSIC_DIR");
    std::string music = set != nullptr && set[0] == '/' ? set : "";
    if (music.empty()) {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const std::string base = config != nullptr && config[0] == '/'
                                     ? std::string(config)
                                     : (home.empty() ? home : home + "/.config");
        if (!base.empty())
            music = UserDirsEntry(base + "/user-dirs.dirs", "XDG_MUSIC_DIR", home);
    }
    // Stopping at one character keeps "/" itself. Without the stripping, "/home/u/" would not
    // equal the home in the test below.
    while (music.size() > 1 && music.back() == '/')
        music.pop_back();
    // A desktop without a music directory names the home itself: files never land there.
    if (music.empty() || music == home)
        music = home.empty() ? std::string() : home + "/Music";
    return music;
}

// A relative XDG_CACHE_HOME is ignored, as for the configuration directory.
std::string UserCddbCacheDirectory() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/')
        return std::string(cache) + "/quillet/cddb";
    std::string home = HomeDirectory();
    return home.empty() ? home : home + "/.cache/quillet/cddb";
}

// Returns 0 or the errno of the failure. Only the default cache directory is ever created; for
// another one 0 means merely that nothing was tried.
int MakeCddbCacheDirectory(const std::string& directory, std::string* why) {
    if (directory.empty() || directory != UserCddbCacheDirectory())
        return 0;
    struct stat st {};
    if (::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    if (MakePrivateDirectories(directory))
        return 0;
    // Saved first, because building the message may change errno.
    const int error = errno;
    if (why != nullptr)
        *why = FormatProgramMessage(kMsgCacheDirNotMade, directory.c_str(), std::strerror(error));
    return error;
}

// Private to the user: the profile may hold proxy and server settings.
bool MakePrivateDirectories(const std::string& path) {
    // Creates each prefix in turn: /a/b/c makes /a, /a/b and /a/b/c. The search starts at 1 so
    // that the leading slash does not yield an empty first part.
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
    // EEXIST above is also what mkdir reports for a plain file, so the end result is checked. stat
    // succeeded here, so errno has to be set by hand for the caller.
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
    // lstat also counts a dangling link as a profile. An error other than ENOENT does not prove
    // the file absent, so the current directory is kept.
    if (::lstat(here.c_str(), &st) == 0 || errno != ENOENT)
        return current;

    std::string home = HomeDirectory();
    // Root, a directory without write access and the home itself are not taken for a new profile.
    // Both sides go through RealPath so that two spellings of the home can match.
    bool menuStart = current == "/" || ::access(current.c_str(), W_OK) != 0 ||
                     (!home.empty() && RealPath(home) == RealPath(current));
    if (!menuStart || home.empty())
        return current;
    std::string config = UserConfigDirectory();
    if (!MakePrivateDirectories(config))
        return current;
    return config;
}
