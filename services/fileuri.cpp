/*
 * Converts between file URIs and local paths for drag and drop. DropTargetDirectory reduces a URI
 * or plain path to an absolute path, cuts off the last part and checks that the folder exists;
 * each refusal writes *reason, and *directory is written only on success. FileUri goes the other
 * way, escaping byte by byte.
 */
#include "services/fileuri.h"
#include "resources/texts.h"
#include "services/textstore.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace {

constexpr const char* kFileScheme = "file:";

// The value of a hex digit in either case, or -1: 'F' is lowered to 'f' and gives 5 + 10 = 15.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Decodes %XX escapes; false for a broken escape or one that gives a zero byte.
bool Unescape(const std::string& text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" is refused, while "%41" just fits.
        if (i + 2 >= text.size())
            return false;
        int high = HexValue(text[i + 1]);
        int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return false;
        // "%20" gives 2 * 16 + 0 = 32, a space.
        out->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

bool IsThisHost(const std::string& host) {
    if (host.empty() || ::strcasecmp(host.c_str(), "localhost") == 0)
        return true;
    // The buffer starts zeroed and gethostname is offered one byte less, so the name always ends
    // in a zero byte.
    char name[256] = "";
    return ::gethostname(name, sizeof name - 1) == 0 && ::strcasecmp(host.c_str(), name) == 0;
}

}  // namespace

bool DropTargetDirectory(const std::string& target, std::string* directory, std::string* reason) {
    std::string path;
    if (::strncasecmp(target.c_str(), kFileScheme, 5) == 0) {
        std::string rest = target.substr(5);
        if (rest.compare(0, 2, "//") == 0) {
            // file://HOST/path: the host must be this computer.
            std::size_t slash = rest.find('/', 2);
            // For "//localhost/dir/name" slash is 11, so 9 characters from position 2 are the
            // host. Without a slash the rest is all host, and the empty path left over is refused
            // below as not absolute.
            std::string host = rest.substr(2, slash == std::string::npos ? slash : slash - 2);
            if (!IsThisHost(host)) {
                *reason = FormatProgramMessage(kMsgDropForeignHost, host.c_str());
                return false;
            }
            rest = slash == std::string::npos ? std::string() : rest.substr(slash);
        }
        // Tested before decoding, so an escaped "%3F" or "%23" can still be part of a file name.
        if (rest.find_first_of("?#") != std::string::npos) {
            *reason = ProgramMessage(kMsgDropNotPlainUri);
            return false;
        }
        if (!Unescape(rest, &path)) {
            *reason = FormatProgramMessage(kMsgDropBrokenEscape);
            return false;
        }
    } else if (target.find("://") != std::string::npos) {
        *reason = ProgramMessage(kMsgDropNotLocal);
        return false;
    } else {
        // A plain path is taken literally: a '%' in it is not decoded.
        path = target;
    }
    if (path.empty() || path[0] != '/') {
        *reason = ProgramMessage(kMsgDropNotAbsolute);
        return false;
    }
    // "/name" has its last '/' at 0, which leaves an empty string that stands for the root.
    std::string folder = path.substr(0, path.rfind('/'));
    if (folder.empty())
        folder = "/";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        *reason = FormatProgramMessage(kMsgDropNoFolder, folder.c_str());
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *reason = FormatProgramMessage(kMsgDropNotFolder, folder.c_str());
        return false;
    }
    *directory = folder;
    return true;
}

std::string FileUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char c : path) {
        // Unsigned, because a negative char would be invalid for isalnum and would give a wrong
        // index into kHex. The byte 0xC3 becomes "%C3": 0xC3 >> 4 is 12 and 0xC3 & 15 is 3.
        auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(kHex[b >> 4]);
            uri.push_back(kHex[b & 15]);
        }
    }
    return uri;
}
