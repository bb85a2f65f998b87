#include "musicbrainz/cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "musicbrainz/discid.h"
#include "services/fileio.h"
#include "services/pendingfile.h"

std::string MbCacheFileName(const std::string& directory, const std::string& discId) {
    if (directory.empty() || !MbValidDiscId(discId)) {
        return std::string();
    }
    return directory + "/musicbrainz-" + discId + ".json";
}

int MbReadCachedReply(const std::string& directory, const std::string& discId, std::size_t maxBytes,
                      std::string* body) {
    body->clear();
    const std::string name = MbCacheFileName(directory, discId);
    if (name.empty()) {
        return ENOENT;
    }
    // A named pipe or a device under that name would hang the lookup or feed it for ever.
    FileDescriptor fd(OpenRegularFile(name.c_str()));
    if (!fd.valid()) {
        return errno;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        return errno;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        return EFBIG;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (!text.empty() && !ReadAllAt(fd.get(), text.data(), text.size(), 0)) {
        return errno != 0 ? errno : EIO;
    }
    *body = std::move(text);
    return 0;
}

int MbStoreReply(const std::string& directory, const std::string& discId, const std::string& body) {
    const std::string name = MbCacheFileName(directory, discId);
    if (name.empty()) {
        return EINVAL;
    }
    return WriteFileAtomically(name, body.data(), body.size(), true);
}
