// The profile handle and its operations over QUILLET.INI. Nothing is cached: every query reads
// the file, every change (one key or a batch of them) re-reads it under an exclusive lock and
// replaces it atomically once, so writers through different handles or processes never lose
// each other's updates. The written form of a value is in profilecodec, the lines of the file in
// profiledoc, the locking and replacing in lockedfile.
#include "settings/profile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "resources/texts.h"
#include "services/fileio.h"
#include "services/textstore.h"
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

// The changes of a batch: the file re-read under its lock, each key set or deleted in order, the
// file replaced once. Deletes of keys that are not there change nothing, so a batch of only
// those leaves the file (and a missing file) as it is.
bool Apply(const Profile& profile, const std::vector<SettingChange>& changes) {
    bool create = false;
    for (const SettingChange& change : changes)
        create = create || change.value.has_value();
    return EditLockedFile(
        profile.path, create, [&](const std::string& content, std::string& replacement) {
            ProfileDocument doc = ParseProfile(content);
            bool changed = false;
            for (const SettingChange& change : changes) {
                if (!change.value && FindProfileEntry(doc, change.app, change.key) == nullptr)
                    continue;  // nothing to delete
                ApplyProfileChange(doc, change.app, change.key, change.value);
                changed = true;
            }
            if (!changed)
                return false;
            replacement = SerializeProfile(doc);
            return true;
        });
}

// What a file that is no regular file is, for a message.
const char* NotAFileReason(mode_t mode) {
    if (S_ISDIR(mode))
        return ProgramMessage(kMsgIsDirectory);
    if (S_ISFIFO(mode))
        return ProgramMessage(kMsgIsPipe);
    if (S_ISSOCK(mode))
        return ProgramMessage(kMsgIsSocket);
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return ProgramMessage(kMsgIsDevice);
    return ProgramMessage(kMsgNotRegularFile);
}

}  // namespace

std::string ProfilePath(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0')
        return std::string();
    std::string path;
    if (fileName[0] != '/') {
        path = ProfileDirectory(fileName);
        if (path.empty())
            return path;
        if (path.back() != '/')
            path += '/';
    }
    return path + fileName;
}

HINI OpenSettings(const char* fileName) {
    std::string path = ProfilePath(fileName);
    if (path.empty()) {
        if (fileName == nullptr || *fileName == '\0')
            errno = EINVAL;
        return 0;
    }
    // A symbolic link is followed, so the rename replaces the file it points to.
    path = FollowLinks(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return 0;
        }
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid())
            return 0;
    } else if (errno != ENOENT) {
        return 0;
    }
    auto* profile = new Profile{std::move(path)};
    return reinterpret_cast<HINI>(profile);
}

std::string SettingsFilePath(HINI hini) {
    return hini != 0 ? FromHandle(hini)->path : std::string();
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

bool AddSetting(SettingsBatch& batch, const char* app, const char* key, const void* data,
                std::uint32_t length) {
    if (!IsValidSettingName(app, key) || (length > 0 && data == nullptr)) {
        batch.error = EINVAL;
        return false;
    }
    SettingChange change{app, key, std::nullopt};
    if (length > 0) {
        change.value.emplace(static_cast<const char*>(data), length);
    } else if (data != nullptr && *static_cast<const char*>(data) != '\0') {
        change.value.emplace(static_cast<const char*>(data));
        change.value->push_back('\0');
    }
    batch.changes.push_back(std::move(change));
    return true;
}

bool AddIntValue(SettingsBatch& batch, const char* app, const char* key, std::int32_t value) {
    std::string bytes = StoreLe32(value);
    return AddSetting(batch, app, key, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

bool WriteSettings(HINI hini, const SettingsBatch& batch) {
    if (hini == 0 || batch.error != 0) {
        errno = batch.error != 0 ? batch.error : EINVAL;
        return false;
    }
    if (batch.changes.empty())
        return true;
    return Apply(*FromHandle(hini), batch.changes);
}

bool WriteSetting(HINI hini, const char* app, const char* key, const void* data,
                  std::uint32_t length) {
    SettingsBatch batch;
    AddSetting(batch, app, key, data, length);  // a refused change makes the write fail
    return WriteSettings(hini, batch);
}

int StoreSettings(const char* fileName, const SettingsBatch& batch, std::string& path) {
    errno = 0;
    HINI hini = OpenSettings(fileName);
    if (hini == 0) {
        int error = errno != 0 ? errno : EIO;
        path = ProfilePath(fileName);
        if (path.empty())
            path = std::string(fileName != nullptr ? fileName : "") +
                   " (the current directory is unknown)";
        return error;
    }
    path = SettingsFilePath(hini);
    errno = 0;
    int error = WriteSettings(hini, batch) ? 0 : (errno != 0 ? errno : EIO);
    CloseSettings(hini);
    return error;
}

std::string SettingsFailureReason(const std::string& path, int error) {
    // The open refuses what is no regular file with EISDIR or EINVAL; "Invalid argument" would
    // not tell the user what is wrong with the file.
    struct stat st {};
    if ((error == EISDIR || error == EINVAL) && !path.empty() && ::stat(path.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode))
        return NotAFileReason(st.st_mode);
    return std::strerror(error != 0 ? error : EIO);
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
    SettingsBatch batch;
    AddIntValue(batch, app, key, value);
    return WriteSettings(hini, batch);
}

std::string FormatStoredValue(const StoredValue& value) {
    return EncodeProfileValue(value.app, value.key, value.bytes);
}
