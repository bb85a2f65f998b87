// The trust of encoder plug-in files: the installed and build-tree plug-ins, and the user's store.
#include "grab/plugintrust.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "resources/texts.h"
#include "services/installdirs.h"
#include "services/textstore.h"
#include "settings/lockedfile.h"
#include "settings/profile.h"

// The build sets QUILLET_BUILD_TREE (its binary directory) and QUILLET_BUILD_PLUGIN (the
// lame_enc.so it builds there).

namespace {

constexpr const char* kStoreName = "trusted-plugins";
constexpr const char* kStoreHeading =
    "# MP3 encoder plug-ins the user trusts: the SHA-256 of the file's content and its path.\n";
// Two hex characters stand for each digest byte: 32 bytes give 64 characters, so in a store line
// the separating space is at index 64 and the path starts at index 65.
constexpr std::size_t kDigestChars = 2 * SHA256_DIGEST_SIZE;

std::atomic<UntrustedPluginPolicy> g_policy{UntrustedPluginPolicy::Refuse};

// Only puts the current directory in front; dots and links in the name stay as they are. When the
// current directory is unknown the name comes back relative.
std::string Absolute(const std::string& named) {
    if (named.empty() || named[0] == '/')
        return named;
    std::string current = CurrentDirectory();
    // The test for "/" avoids a doubled slash: "a.so" in the root directory becomes "/a.so".
    return current.empty() ? named : current + (current == "/" ? "" : "/") + named;
}

// An inode number is unique only within its device, so both must match. Two paths that lead to one
// file, such as hard links, compare equal.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file at path is the open file itself (its content is not compared: the place decides).
bool IsFileAt(const struct stat& opened, const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && SameFile(st, opened);
}

// The build tree's plug-in counts only for a program of that tree: an installed program has no
// build tree, and the path it was built in may belong to anybody on the machine that runs it.
bool RunsFromBuildTree() {
    static const bool inside = [] {
        // Worked out at the first call and kept for the rest of the run.
        const std::string tree = RealPath(QUILLET_BUILD_TREE);
        const std::string program = RealPath(ProgramDirectory());
        // The added slash keeps a sibling out: with the tree "/b/tree", a program in "/b/tree2"
        // does not match. An empty tree has to be ruled out first, since its prefix would be "/"
        // and fit any absolute path.
        return !tree.empty() && !program.empty() && program.starts_with(tree + "/");
    }();
    return inside;
}

// The file is the installed or the build tree's plug-in.
bool TrustedByPlace(int fd) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        return false;
    for (const std::string& dir : PackageLibraryDirectories()) {
        if (IsFileAt(opened, dir + "/lame_enc.so"))
            return true;
    }
    return RunsFromBuildTree() && IsFileAt(opened, QUILLET_BUILD_PLUGIN);
}

}  // namespace

std::string ProgramOwnPlugin() {
    // The first directory that holds a regular file wins, so the order of the list is the order of
    // preference.
    for (const std::string& dir : PackageLibraryDirectories()) {
        const std::string path = dir + "/lame_enc.so";
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return path;
    }
    struct stat st {};
    if (RunsFromBuildTree() && ::stat(QUILLET_BUILD_PLUGIN, &st) == 0 && S_ISREG(st.st_mode))
        return QUILLET_BUILD_PLUGIN;
    return std::string();
}

namespace {

// One line of the store: the digest and the path, or false for a line that is none (a comment, a
// damaged line).
bool ParseStoreLine(const std::string& line, std::string* digest, std::string* path) {
    // The length is tested first, which keeps the two index reads in range. The shortest line
    // accepted has 66 characters: the digest, a space and "/".
    if (line.size() < kDigestChars + 2 || line[kDigestChars] != ' ' ||
        line[kDigestChars + 1] != '/')
        return false;
    for (std::size_t i = 0; i < kDigestChars; ++i) {
        const char c = line[i];
        // Upper-case digits are refused. FileDigest writes lower case only, so digests can be
        // compared as plain strings.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    *digest = line.substr(0, kDigestChars);
    *path = line.substr(kDigestChars + 1);
    return true;
}

std::vector<std::string> Lines(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A last line without a line break still counts, and a final line break adds no empty line.
    // Empty lines in between are kept, so a rewrite of the store preserves them.
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The descriptor of the plug-in file named, or -1 with the reason; path is resolved.
int OpenPluginDescriptor(const std::string& named, std::string* path, std::string* error,
                         bool* notRegular) {
    if (named.empty()) {
        *error = ProgramMessage(kMsgPluginNoFile);
        return -1;
    }
    *path = RealPath(named);
    if (path->empty()) {
        *error = std::strerror(errno);
        *path = Absolute(named);
        return -1;
    }
    const int fd = OpenRegularFile(path->c_str());
    if (fd < 0) {
        // Saved at once, because later calls may change errno before its text is made.
        const int code = errno;
        *notRegular = code == EINVAL;
        *error = *notRegular ? ProgramMessage(kMsgPluginNotRegular) : std::strerror(code);
        return -1;
    }
    // The resolved path must still name the file opened, and not through a link put there since.
    struct stat opened {};
    struct stat atPath {};
    // lstat does not follow a link in the last path component, so a link there fails the S_ISREG
    // test even when it leads to the opened file.
    if (::fstat(fd, &opened) != 0 || ::lstat(path->c_str(), &atPath) != 0 ||
        !S_ISREG(atPath.st_mode) || !SameFile(opened, atPath)) {
        ::close(fd);
        *error = ProgramMessage(kMsgPluginReplaced);
        return -1;
    }
    return fd;
}

}  // namespace

// fd_ is declared last in the class, so the path, error and flag are already constructed when the
// call writes to them. Moving fd_ ahead of them would break this.
PluginFile::PluginFile(const std::string& named)
    : fd_(OpenPluginDescriptor(named, &path_, &error_, &notRegular_)) {}

std::string FileDigest(int fd, std::string* why) {
    sha256_ctx context;
    sha256_init(&context);
    std::vector<std::uint8_t> buffer(64 * 1024);
    off_t offset = 0;
    for (;;) {
        // pread takes its own offset and leaves the descriptor's file position alone, so the same
        // descriptor can be hashed again from the start.
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (why != nullptr)
                *why = std::strerror(errno);
            return std::string();
        }
        if (n == 0)
            break;
        sha256_update(&context, static_cast<std::size_t>(n), buffer.data());
        offset += n;
    }
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0xf]);
    }
    return text;
}

std::string PluginTrustStorePath() {
    std::string dir = UserConfigDirectory();
    // An empty directory must stay empty: callers test for it, and adding the name would point
    // into the root directory.
    return dir.empty() ? dir : dir + "/" + kStoreName;
}

PluginTrust CheckPluginTrust(const PluginFile& file) {
    PluginTrust trust;
    if (!file.Opened()) {
        trust.reason = file.Error();
        return trust;
    }
    // The place is checked before any reading, so a file accepted here returns with an empty
    // digest.
    if (TrustedByPlace(file.Fd())) {
        trust.trusted = true;
        return trust;
    }
    std::string why;
    trust.digest = FileDigest(file.Fd(), &why);
    if (trust.digest.empty()) {
        trust.reason = why;
        return trust;
    }
    const std::string store = PluginTrustStorePath();
    std::string content;
    if (store.empty()) {
        trust.reason = ProgramMessage(kMsgTrustNoHome);
        return trust;
    }
    if (!ReadLockedFile(store, content)) {
        trust.reason =
            FormatProgramMessage(kMsgTrustStoreUnreadable, store.c_str(), std::strerror(errno));
        return trust;
    }
    bool known = false;
    for (const std::string& line : Lines(content)) {
        std::string digest, path;
        // The resolved path must match exactly; the same content under another path does not
        // count.
        if (!ParseStoreLine(line, &digest, &path) || path != file.Path())
            continue;
        if (digest == trust.digest) {
            trust.trusted = true;
            return trust;
        }
        // The search goes on after a digest that differs, since a later line for the same path may
        // still match. The flag only selects the reason given at the end.
        known = true;
    }
    trust.reason = ProgramMessage(known ? kMsgTrustChanged : kMsgTrustNever);
    return trust;
}

bool RecordPluginTrust(const PluginFile& file, const std::string& digest, std::string* why) {
    auto fail = [why](const std::string& reason) {
        if (why != nullptr)
            *why = reason;
        return false;
    };
    if (!file.Opened())
        return fail(file.Error());
    // The store holds one entry per line, so a line break in the path would split the entry, and
    // the rest could be read as a line of its own.
    if (file.Path().find('\n') != std::string::npos)
        return fail(ProgramMessage(kMsgTrustLineBreak));
    std::string reason;
    // A digest passed in is recorded without reading the file again. If the content has changed
    // since it was taken, the next CheckPluginTrust finds a mismatch.
    const std::string content = digest.empty() ? FileDigest(file.Fd(), &reason) : digest;
    if (content.empty())
        return fail(reason);
    const std::string store = PluginTrustStorePath();
    if (store.empty())
        return fail(ProgramMessage(kMsgTrustNoHome));
    const std::string dir = store.substr(0, store.rfind('/'));
    if (!MakePrivateDirectories(dir))
        return fail(
            FormatProgramMessage(kMsgTrustStoreNotMade, store.c_str(), std::strerror(errno)));
    const std::string entry = content + " " + file.Path();
    bool stored =
        EditLockedFile(store, true, [&](const std::string& old, std::string& replacement) {
            replacement.clear();
            // Lines that do not parse, such as the heading, are copied unchanged; the new entry
            // goes at the end.
            for (const std::string& line : Lines(old)) {
                std::string d, path;
                // The file's earlier entry (its old content) goes.
                if (ParseStoreLine(line, &d, &path) && path == file.Path())
                    continue;
                replacement += line + "\n";
            }
            if (replacement.empty())
                replacement = kStoreHeading;
            replacement += entry + "\n";
            // Recording the same content again when its entry is already last gives identical
            // text; an entry further up moves to the end and counts as a change.
            return replacement != old;
        });
    if (!stored)
        return fail("the store of trusted plug-ins " + store +
                    " can not be written: " + std::strerror(errno));
    return true;
}

bool TrustPlugin(const std::string& named, std::string* why) {
    PluginFile file(named);
    // The empty digest makes RecordPluginTrust hash the content through the descriptor opened
    // here.
    return RecordPluginTrust(file, std::string(), why);
}

void SetUntrustedPluginPolicy(UntrustedPluginPolicy policy) {
    // CheckPluginTrust does not consult the policy, so its answer for a file is the same under
    // either value.
    g_policy.store(policy);
}

UntrustedPluginPolicy CurrentUntrustedPluginPolicy() {
    return g_policy.load();
}
