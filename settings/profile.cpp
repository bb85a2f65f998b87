// QUILLET.INI: an INI-style text file that a person can read and edit.
//
//   [Application]
//   Key = 123          a value of exactly 4 bytes: a 32-bit little-endian integer
//   Key = "text"       the characters and one terminating zero; escapes \\ \" \n \r \t \xHH
//   Key = hex:01 02    any other bytes
//
// Lines starting with '#' or ';' are comments. Lines that do not parse are skipped when read
// and kept as they stand when the file is rewritten, so a hand edit is never lost silently.
// Nothing is cached: every query reads the file, every change re-reads it under an exclusive
// flock and replaces it atomically (temporary file, fsync, rename), so writers through
// different handles or processes never lose each other's updates.
#include "settings/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "settings/keys.h"

namespace {

// A profile larger than this is not a settings file; it is treated as unreadable.
constexpr std::size_t kMaxProfileBytes = 4 * 1024 * 1024;

struct Profile {
    std::string path;  // absolute, fixed at open
};

Profile* FromHandle(HINI hini) {
    return reinterpret_cast<Profile*>(hini);
}

enum class LineKind { Other, Section, Entry };

struct Line {
    LineKind kind = LineKind::Other;
    std::string raw;    // as read, or as generated for a changed entry
    std::string app;    // Section: its name; Entry: the application it belongs to
    std::string key;    // Entry only
    std::string value;  // Entry only: the stored bytes
};

using Document = std::vector<Line>;

// Closes a descriptor on every path.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Length of a well-formed UTF-8 sequence starting at s[i], or 0. Such sequences are written as
// they are, so a hand editor shows them; any other byte above 0x7F is escaped.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                    : b >= 0xE0 && b <= 0xEF ? 3
                    : b >= 0xF0 && b <= 0xF4 ? 4
                                             : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    }
    return n;
}

std::string EncodeText(std::string_view chars) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < chars.size();) {
        auto b = static_cast<unsigned char>(chars[i]);
        if (b >= 0x80) {
            std::size_t n = Utf8Length(chars, i);
            if (n > 0) {
                out.append(chars.substr(i, n));
                i += n;
                continue;
            }
        }
        switch (b) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (b < 0x20 || b >= 0x7F) {
                    out += "\\x";
                    out += kHex[b >> 4];
                    out += kHex[b & 15];
                } else {
                    out += static_cast<char>(b);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string EncodeHex(std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "hex:";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (i > 0)
            out += ' ';
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::int32_t LoadLe32(std::string_view b) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[i]);
    return static_cast<std::int32_t>(v);
}

std::string StoreLe32(std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
}

bool IsPlainText(std::string_view chars) {
    for (char c : chars) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// Which written form shows a value. A 4-byte value is an integer unless the key is a text key of
// the table, or (for a key outside the table) it reads as three plain characters and a zero.
std::string EncodeValue(const std::string& app, const std::string& key, std::string_view bytes) {
    bool endsWithZero = !bytes.empty() && bytes.back() == '\0';
    if (bytes.size() == 4) {
        const SettingDef* def = FindSetting(app.c_str(), key.c_str());
        bool asText = endsWithZero && (def != nullptr ? def->form == SettingForm::Text
                                                      : IsPlainText(bytes.substr(0, 3)));
        if (!asText)
            return std::to_string(LoadLe32(bytes));
    }
    if (endsWithZero)
        return EncodeText(bytes.substr(0, bytes.size() - 1));
    return EncodeHex(bytes);
}

std::optional<std::string> DecodeText(std::string_view s) {
    // s starts with the opening quote.
    std::string out;
    std::size_t i = 1;
    for (;;) {
        if (i >= s.size())
            return std::nullopt;
        char c = s[i++];
        if (c == '"')
            break;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= s.size())
            return std::nullopt;
        char e = s[i++];
        switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                if (i + 2 > s.size())
                    return std::nullopt;
                int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
                if (hi < 0 || lo < 0)
                    return std::nullopt;
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    if (!Trim(s.substr(i)).empty())
        return std::nullopt;
    out += '\0';
    return out;
}

std::optional<std::string> DecodeHex(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == ' ' || s[i] == '\t') {
            ++i;
            continue;
        }
        if (i + 1 >= s.size())
            return std::nullopt;
        int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::optional<std::string> DecodeInt(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    if (i >= s.size())
        return std::nullopt;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
        if (v > static_cast<long long>(INT32_MAX) + 1)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return StoreLe32(static_cast<std::int32_t>(v));
}

std::optional<std::string> DecodeValue(std::string_view s) {
    if (s.starts_with('"'))
        return DecodeText(s);
    if (s.starts_with("hex:"))
        return DecodeHex(s.substr(4));
    return DecodeInt(s);
}

Document Parse(const std::string& content) {
    Document doc;
    std::string current;
    bool inSection = false;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string::npos)
            end = content.size();
        Line line;
        line.raw = content.substr(pos, end - pos);
        pos = end + 1;
        std::string_view text = line.raw;
        if (text.ends_with('\r'))
            text.remove_suffix(1);  // a file saved by a DOS-style editor
        text = Trim(text);
        if (text.empty() || text.front() == '#' || text.front() == ';') {
            doc.push_back(std::move(line));
            continue;
        }
        if (text.front() == '[') {
            std::size_t close = text.rfind(']');
            std::string_view name = close == std::string_view::npos
                                        ? std::string_view()
                                        : Trim(text.substr(1, close - 1));
            // After a header that does not parse, entries belong to no application until the
            // next good header, so they cannot land in the wrong one.
            inSection =
                close != std::string_view::npos && close == text.size() - 1 && !name.empty();
            if (inSection) {
                line.kind = LineKind::Section;
                line.app = std::string(name);
                current = line.app;
            }
            doc.push_back(std::move(line));
            continue;
        }
        std::size_t eq = text.find('=');
        if (inSection && eq != std::string_view::npos) {
            std::string_view key = Trim(text.substr(0, eq));
            std::optional<std::string> value = DecodeValue(Trim(text.substr(eq + 1)));
            if (!key.empty() && value) {
                line.kind = LineKind::Entry;
                line.app = current;
                line.key = std::string(key);
                line.value = std::move(*value);
            }
        }
        doc.push_back(std::move(line));
    }
    return doc;
}

std::string Serialize(const Document& doc) {
    std::string out;
    for (const Line& line : doc) {
        out += line.raw;
        out += '\n';
    }
    return out;
}

const Line* FindEntry(const Document& doc, std::string_view app, std::string_view key) {
    for (const Line& line : doc) {
        if (line.kind == LineKind::Entry && line.app == app && line.key == key)
            return &line;
    }
    return nullptr;
}

Line MakeEntry(const std::string& app, const std::string& key, const std::string& value) {
    Line line;
    line.kind = LineKind::Entry;
    line.app = app;
    line.key = key;
    line.value = value;
    line.raw = key + " = " + EncodeValue(app, key, value);
    return line;
}

Line MakeOther(std::string raw) {
    Line line;
    line.raw = std::move(raw);
    return line;
}

// Sets (value present) or deletes (value absent) a key. The first stored occurrence of a key is
// the one read; later duplicates are dropped when the key changes.
void Apply(Document& doc, const std::string& app, const std::string& key,
           const std::optional<std::string>& value) {
    bool placed = false;
    for (std::size_t i = 0; i < doc.size();) {
        Line& line = doc[i];
        if (line.kind == LineKind::Entry && line.app == app && line.key == key) {
            if (value && !placed) {
                line = MakeEntry(app, key, *value);
                placed = true;
                ++i;
            } else {
                doc.erase(doc.begin() + static_cast<std::ptrdiff_t>(i));
            }
            continue;
        }
        ++i;
    }
    if (value && !placed) {
        // Into the first section of that name, after its last entry; else a new section.
        std::size_t header = doc.size();
        for (std::size_t i = 0; i < doc.size(); ++i) {
            if (doc[i].kind == LineKind::Section && doc[i].app == app) {
                header = i;
                break;
            }
        }
        if (header < doc.size()) {
            std::size_t at = header + 1;
            for (std::size_t i = header + 1; i < doc.size() && doc[i].kind != LineKind::Section;
                 ++i) {
                if (doc[i].kind == LineKind::Entry)
                    at = i + 1;
            }
            doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(at), MakeEntry(app, key, *value));
        } else {
            if (doc.empty()) {
                doc.push_back(
                    MakeOther("# Quillet settings: edit by hand or with quillet-settings."));
                doc.push_back(MakeOther("#   Key = 123        a 4-byte integer"));
                doc.push_back(MakeOther(
                    "#   Key = \"text\"     a text; escapes \\\\ \\\" \\n \\r \\t \\xHH"));
                doc.push_back(MakeOther("#   Key = hex:01 02  any other bytes"));
            }
            if (!Trim(doc.back().raw).empty())
                doc.push_back(MakeOther(""));
            Line section;
            section.kind = LineKind::Section;
            section.app = app;
            section.raw = "[" + app + "]";
            doc.push_back(std::move(section));
            doc.push_back(MakeEntry(app, key, *value));
        }
        return;
    }
    if (value)
        return;
    // A section left with nothing but blank lines goes too.
    for (std::size_t i = 0; i < doc.size(); ++i) {
        if (doc[i].kind != LineKind::Section || doc[i].app != app)
            continue;
        std::size_t end = i + 1;
        bool empty = true;
        for (; end < doc.size() && doc[end].kind != LineKind::Section; ++end) {
            if (!Trim(doc[end].raw).empty())
                empty = false;
        }
        if (empty) {
            doc.erase(doc.begin() + static_cast<std::ptrdiff_t>(i),
                      doc.begin() + static_cast<std::ptrdiff_t>(end));
            while (!doc.empty() && Trim(doc.back().raw).empty())
                doc.pop_back();
            --i;
        }
    }
}

bool ValidName(std::string_view name, bool isKey) {
    if (name.empty() || Trim(name) != name)
        return false;
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            return false;
        if (isKey ? c == '=' : c == ']')
            return false;
    }
    if (isKey && (name.front() == '[' || name.front() == '#' || name.front() == ';'))
        return false;
    return true;
}

// Reads the whole file behind fd. False on an I/O error or a file too large to be a profile.
bool ReadAll(int fd, std::string& out) {
    out.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > kMaxProfileBytes) {
            errno = EFBIG;
            return false;
        }
    }
}

bool Lock(int fd, int how) {
    while (::flock(fd, how) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// The current content. A missing file is an empty profile.
bool ReadProfile(const Profile& profile, std::string& content) {
    Fd fd(::open(profile.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) {
        content.clear();
        return errno == ENOENT;
    }
    return Lock(fd.fd, LOCK_SH) && ReadAll(fd.fd, content);
}

bool WriteFully(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes content to a temporary file beside the profile and renames it over the profile.
bool ReplaceProfile(const Profile& profile, const std::string& content, mode_t mode) {
    std::string temp = profile.path + ".XXXXXX";
    int raw = ::mkostemp(temp.data(), O_CLOEXEC);
    if (raw < 0)
        return false;
    bool ok;
    {
        Fd fd(raw);
        ok = ::fchmod(fd.fd, mode) == 0 && WriteFully(fd.fd, content) && ::fsync(fd.fd) == 0;
    }
    if (ok)
        ok = ::rename(temp.c_str(), profile.path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    Fd dir(::open(DirectoryOf(profile.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return true;
}

// Follows symbolic links from path as far as they lead (at most 40 hops, as the kernel does).
std::string FollowDanglingLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::string target(PATH_MAX, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            break;
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : DirectoryOf(path) + "/" + target;
    }
    return path;
}

// How often a change locks a file that another writer replaced meanwhile before it gives up.
// Each such turn means that writer's change went through; flock is not fair, so under a few
// busy writers one can lose a hundred turns in a row, and its change must not be dropped.
constexpr int kMaxChangeAttempts = 100000;

// One change: lock the profile, re-read it, apply, replace. The lock sits on the file itself;
// when a writer that held it before us has renamed a new file into place, we lock that one.
bool Change(const Profile& profile, const std::string& app, const std::string& key,
            const std::optional<std::string>& value) {
    for (int attempt = 0; attempt < kMaxChangeAttempts; ++attempt) {
        Fd fd(::open(profile.path.c_str(), O_RDONLY | O_CLOEXEC | (value ? O_CREAT : 0), 0644));
        if (fd.fd < 0 && !value && errno == ENOENT)
            return true;  // nothing to delete
        if (fd.fd < 0 || !Lock(fd.fd, LOCK_EX))
            return false;
        struct stat locked {
        }, current{};
        if (::fstat(fd.fd, &locked) != 0)
            return false;
        if (::stat(profile.path.c_str(), &current) != 0 || current.st_ino != locked.st_ino ||
            current.st_dev != locked.st_dev) {
            continue;  // replaced while we waited
        }
        if (!S_ISREG(locked.st_mode)) {
            errno = S_ISDIR(locked.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        std::string content;
        if (!ReadAll(fd.fd, content))
            return false;
        Document doc = Parse(content);
        const Line* existing = FindEntry(doc, app, key);
        if (!value && existing == nullptr)
            return true;
        // The rename would replace a file the user made read-only (even for the superuser,
        // who passes access()); such a profile is left as it is.
        if ((locked.st_mode & 0222) == 0 || ::access(profile.path.c_str(), W_OK) != 0) {
            errno = EACCES;
            return false;
        }
        Apply(doc, app, key, value);
        return ReplaceProfile(profile, Serialize(doc), locked.st_mode & 07777);
    }
    return false;
}

}  // namespace

HINI OpenSettings(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0')
        return 0;
    std::string path;
    if (fileName[0] != '/') {
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd == nullptr)
            return 0;
        path = cwd;
        std::free(cwd);
        if (path.back() != '/')
            path += '/';
    }
    path += fileName;
    // A symbolic link is followed, so the rename replaces the file it points to.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    } else {
        // A link to a file that does not exist yet: the first write creates the file it names
        // instead of replacing the link.
        path = FollowDanglingLinks(path);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return 0;
        }
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.fd < 0)
            return 0;
    } else if (errno != ENOENT) {
        return 0;
    }
    auto* profile = new Profile{std::move(path)};
    return reinterpret_cast<HINI>(profile);
}

void CloseSettings(HINI hini) {
    delete FromHandle(hini);
}

std::uint32_t QuerySetting(HINI hini, const char* app, const char* key, void* buffer,
                           std::uint32_t size, int text) {
    if (text != 0 && buffer != nullptr && size > 0)
        static_cast<char*>(buffer)[0] = '\0';
    if (hini == 0 || app == nullptr || key == nullptr || buffer == nullptr || size == 0)
        return 0;
    std::string content;
    if (!ReadProfile(*FromHandle(hini), content))
        return 0;
    Document doc = Parse(content);
    const Line* entry = FindEntry(doc, app, key);
    if (entry == nullptr)
        return 0;
    const std::string& value = entry->value;
    if (text == 0) {
        if (value.size() != size)
            return 0;
        std::memcpy(buffer, value.data(), size);
        return size;
    }
    std::size_t chars = ::strnlen(value.data(), value.size());
    if (chars > size - 1)
        chars = size - 1;
    std::memcpy(buffer, value.data(), chars);
    static_cast<char*>(buffer)[chars] = '\0';
    return static_cast<std::uint32_t>(chars);
}

bool IsValidSettingName(const char* app, const char* key) {
    return app != nullptr && key != nullptr && ValidName(app, false) && ValidName(key, true);
}

bool WriteSetting(HINI hini, const char* app, const char* key, const void* data,
                  std::uint32_t length) {
    if (hini == 0 || !IsValidSettingName(app, key)) {
        errno = EINVAL;
        return false;
    }
    std::optional<std::string> value;
    if (length > 0) {
        if (data == nullptr)
            return false;
        value.emplace(static_cast<const char*>(data), length);
    } else if (data != nullptr && *static_cast<const char*>(data) != '\0') {
        value.emplace(static_cast<const char*>(data));
        value->push_back('\0');
    }
    return Change(*FromHandle(hini), app, key, value);
}

bool ListSettings(HINI hini, void (*visit)(const StoredValue& value, void* context),
                  void* context) {
    if (hini == 0 || visit == nullptr)
        return false;
    std::string content;
    if (!ReadProfile(*FromHandle(hini), content))
        return false;
    Document doc = Parse(content);
    for (const Line& line : doc) {
        if (line.kind != LineKind::Entry || FindEntry(doc, line.app, line.key) != &line)
            continue;
        visit(StoredValue{line.app, line.key, line.value}, context);
    }
    return true;
}

bool QueryIntValue(HINI hini, const char* app, const char* key, std::int32_t& value) {
    char bytes[4];
    if (QuerySetting(hini, app, key, bytes, sizeof bytes, 0) != sizeof bytes)
        return false;
    value = LoadLe32(std::string_view(bytes, sizeof bytes));
    return true;
}

bool WriteIntValue(HINI hini, const char* app, const char* key, std::int32_t value) {
    std::string bytes = StoreLe32(value);
    return WriteSetting(hini, app, key, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

std::string FormatStoredValue(const StoredValue& value) {
    return EncodeValue(value.app, value.key, value.bytes);
}
