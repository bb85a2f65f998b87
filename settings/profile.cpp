// The profile handle and its operations over QUILLET.INI. Nothing is cached: every query reads
// the file, every change re-reads it under an exclusive lock and replaces it atomically, so
// writers through different handles or processes never lose each other's updates. The written
// form of a value is in profilecodec, the lines of the file in profiledoc, the locking and
// replacing in lockedfile.
#include "settings/profile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "services/fileio.h"
#include "settings/lockedfile.h"
#include "settings/profilecodec.h"
#include "settings/profiledoc.h"

namespace {

struct Profile {
    std::string path;  // absolute, fixed at open
};

Profile* FromHandle(HINI hini) {
    return reinterpret_cast<Profile*>(hini);
}

bool ValidName(std::string_view name, bool isKey) {
    if (name.empty() || TrimBlanks(name) != name)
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

// One change: the file re-read under its lock, the key set or deleted, the file replaced.
bool Change(const Profile& profile, const std::string& app, const std::string& key,
            const std::optional<std::string>& value) {
    return EditLockedFile(profile.path, value.has_value(),
                          [&](const std::string& content, std::string& replacement) {
                              ProfileDocument doc = ParseProfile(content);
                              if (!value && FindProfileEntry(doc, app, key) == nullptr)
                                  return false;  // nothing to delete
                              ApplyProfileChange(doc, app, key, value);
                              replacement = SerializeProfile(doc);
                              return true;
                          });
}

}  // namespace

HINI OpenSettings(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0')
        return 0;
    std::string path;
    if (fileName[0] != '/') {
        path = ProfileDirectory(fileName);
        if (path.empty())
            return 0;
        if (path.back() != '/')
            path += '/';
    }
    path += fileName;
    // A symbolic link is followed, so the rename replaces the file it points to.
    path = FollowLinks(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return 0;
        }
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid())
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

bool QueryStoredValue(HINI hini, const char* app, const char* key, StoredValue& value) {
    if (hini == 0 || app == nullptr || key == nullptr) {
        errno = EINVAL;
        return false;
    }
    std::string content;
    if (!ReadLockedFile(FromHandle(hini)->path, content))
        return false;
    ProfileDocument doc = ParseProfile(content);
    const ProfileLine* entry = FindProfileEntry(doc, app, key);
    if (entry == nullptr) {
        errno = 0;
        return false;
    }
    value = StoredValue{entry->app, entry->key, entry->value};
    return true;
}

std::uint32_t QuerySetting(HINI hini, const char* app, const char* key, void* buffer,
                           std::uint32_t size, int text) {
    if (text != 0 && buffer != nullptr && size > 0)
        static_cast<char*>(buffer)[0] = '\0';
    if (buffer == nullptr || size == 0)
        return 0;
    StoredValue stored;
    if (!QueryStoredValue(hini, app, key, stored))
        return 0;
    const std::string& value = stored.bytes;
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
    if (!ReadLockedFile(FromHandle(hini)->path, content))
        return false;
    ProfileDocument doc = ParseProfile(content);
    // The first entry of a key is the one that counts; later duplicates are not listed. One
    // pass with a set of the keys seen, so a large profile costs one read.
    std::unordered_set<std::string> seen;
    seen.reserve(doc.size());
    for (const ProfileLine& line : doc) {
        if (line.kind != ProfileLineKind::Entry)
            continue;
        std::string id = line.app;
        id.push_back('\0');  // no name holds a NUL, so the pair is told apart
        id += line.key;
        if (!seen.insert(std::move(id)).second)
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
    return EncodeProfileValue(value.app, value.key, value.bytes);
}
