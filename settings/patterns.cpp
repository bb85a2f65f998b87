// Naming patterns for output files and the per-disc subdirectory.
#include "settings/patterns.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "services/fileio.h"
#include "services/textcut.h"
#include "settings/keys.h"
#include "settings/outputplan.h"
#include "settings/profile.h"

namespace {

// Cut at a character, never inside one: the texts are UTF-8.
void CopyCut(const std::string& text, char* destination) {
    // The limit of 259 bytes leaves room for the terminator in a destination of kPathBuffer bytes.
    std::size_t n = Utf8CutLength(text.data(), text.size(), kMaxPathChars);
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

bool Forbidden(char c) {
    return c == '\\' || c == '?' || c == '*' || c == ':' || c == '/' || c == '"';
}

}  // namespace

void ExpandPattern(const char* pattern, int number, const char* song, const char* discTitle,
                   const char* artist, bool fileMode, char* destination) {
    char numberText[16];
    // Two digits are a minimum: 7 becomes 07, 100 stays 100.
    std::snprintf(numberText, sizeof numberText, "%02d", number);
    const char* p = pattern != nullptr ? pattern : "";
    std::string out;
    auto append = [&out](const char* text) {
        if (text != nullptr)
            out.append(text);
    };
    // An inserted text is appended whole, so out can pass the limit in the last round; the cut
    // after the loop brings it back.
    while (*p != '\0' && out.size() < kMaxPathChars) {
        if (*p != '%') {
            out.push_back(*p++);
            continue;
        }
        // When % ends the pattern, p[1] is the terminator, which matches no letter: the % is kept
        // and p does not step past the end.
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(p[1])));
        if (letter == 'A') {
            append(artist);
        } else if (letter == 'T') {
            append(discTitle);
        } else if (letter == 'S' && fileMode) {
            append(song);
        } else if (letter == 'N' && fileMode) {
            append(numberText);
        } else {
            // So %%a gives % and then the artist, and in directory mode %n stays as written.
            out.push_back('%');  // the next character is read like any other
            ++p;
            continue;
        }
        p += 2;
    }
    Utf8Cut(out, kMaxPathChars);
    // One byte replaces one byte, so the length stays within the cut made above. The forbidden
    // characters are all ASCII and cannot match a byte inside a longer UTF-8 sequence.
    for (char& c : out) {
        if (Forbidden(c))
            c = '_';
    }
    // A name of only "." or ".." would be the directory itself or its parent.
    if (out == "." || out == "..")
        out.assign(out.size(), '_');
    CopyCut(out, destination);
}

bool JoinOutputPath(const char* directory, const char* name, char* destination) {
    std::string path;
    if (directory != nullptr && directory[0] != '\0') {
        path = directory;
        if (path.back() != '/')
            path.push_back('/');
    }
    path.append(name != nullptr ? name : "");
    CopyCut(path, destination);
    // path still has its full length here: 259 bytes fit, while 260 give false although
    // destination holds the cut path.
    return path.size() <= kMaxPathChars;
}

bool PrepareOutputDirectory(const char* discTitle, const char* artist, char* directory) {
    HINI hini = OpenSettings(kProfileName);
    if (hini == 0) {
        // directory must hold a terminated string on entry, because its old content is the result
        // here.
        StripTrailingBackslash(directory);
        return false;
    }
    const NamingSettings naming = ReadNamingSettings(hini);
    CloseSettings(hini);
    const OutputPlan plan = PlanOutputDirectory(naming, discTitle != nullptr ? discTitle : "",
                                                artist != nullptr ? artist : "");
    CopyCut(plan.directory, directory);
    return plan.makeDirectory;
}

void MakeOutputDirectory(const char* directory) {
    // An existing directory is simply used; a failure shows when the file is created.
    if (directory != nullptr && directory[0] != '\0')
        ::mkdir(directory, 0777);
}

void MakeOutputDirectories(const std::string& directory) {
    // Starting at 1 skips a leading slash: /home/u/Music makes /home, /home/u and, with slash at
    // npos, the whole path. Parents come first because mkdir makes one level only.
    for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
        const std::string part = directory.substr(0, slash);
        if (!part.empty())
            ::mkdir(part.c_str(), 0777);
        if (slash == std::string::npos)
            break;
    }
}

void StripTrailingBackslash(char* path) {
    if (path == nullptr)
        return;
    std::size_t n = std::strlen(path);
    if (n > 1 && path[n - 1] == '/')
        path[n - 1] = '\0';
}

void CurrentDirectoryPath(char* destination) {
    std::string path = CurrentDirectory();
    // A path that is too long is dropped, not cut, since a cut path would name another directory.
    if (path.empty() || path.size() > kMaxPathChars)
        return;
    std::memcpy(destination, path.c_str(), path.size() + 1);
}
