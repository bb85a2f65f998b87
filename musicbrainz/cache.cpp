/*
 * Names, reads and writes the files kept on disk for MusicBrainz replies and cover images. The
 * name builders return an empty string for parts they refuse, and MbReadCachedReply turns that
 * into ENOENT before handing a good name to MbReadKeptFile. Reads report errno values, while
 * MbKeepFile reports a message, empty on success.
 */
#include "musicbrainz/cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "musicbrainz/coverart.h"
#include "musicbrainz/discid.h"
#include "resources/texts.h"
#include "services/fileio.h"
#include "services/pendingfile.h"
#include "services/textstore.h"
#include "settings/profile.h"

std::string MbCacheFileName(const std::string& directory, const std::string& discId) {
    if (directory.empty() || !MbValidDiscId(discId)) {
        return std::string();
    }
    return directory + "/musicbrainz-" + discId + ".json";
}

int MbReadKeptFile(const std::string& name, std::size_t maxBytes, std::string* body) {
    body->clear();
    // A named pipe or a device under that name would hang the lookup or feed it for ever.
    FileDescriptor fd(OpenRegularFile(name.c_str()));
    if (!fd.valid()) {
        return errno;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        return errno;
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory; a file of
    // exactly maxBytes is still read.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        return EFBIG;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    // An empty file skips the read and succeeds with an empty body. If a read fails with errno at
    // 0, EIO is returned instead, because 0 would tell the caller that the body is good.
    if (!text.empty() && !ReadAllAt(fd.get(), text.data(), text.size(), 0)) {
        return errno != 0 ? errno : EIO;
    }
    *body = std::move(text);
    return 0;
}

int MbReadCachedReply(const std::string& directory, const std::string& discId, std::size_t maxBytes,
                      std::string* body) {
    body->clear();
    const std::string name = MbCacheFileName(directory, discId);
    if (name.empty()) {
        return ENOENT;
    }
    return MbReadKeptFile(name, maxBytes, body);
}

std::string MbCoverCacheFileName(const std::string& directory, const std::string& releaseId,
                                 const char* extension) {
    if (directory.empty() || !CoverArtValidReleaseId(releaseId) || extension == nullptr ||
        extension[0] == '\0') {
        return std::string();
    }
    return directory + "/coverart-" + releaseId + "." + extension;
}

std::string MbKeepFile(const std::string& directory, const std::string& path, const void* data,
                       std::size_t size, std::int32_t notKept) {
    std::string why;
    // The directory comes first, since the write needs it; its own message is passed on unchanged.
    if (MakeCddbCacheDirectory(directory, &why) != 0)
        return why;
    if (const int rc = WriteFileAtomically(path, data, size, true); rc != 0)
        return FormatProgramMessage(notKept, path.c_str(), std::strerror(rc));
    return std::string();
}
