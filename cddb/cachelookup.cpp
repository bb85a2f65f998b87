#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "cddb/cache.h"
#include "cddb/category.h"
#include "cddb/xmcd.h"
#include "services/fileio.h"

namespace {

// A cache line is read in pieces of at most 511 characters.
constexpr int kCacheLineSize = 512;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

char* CddbReadCacheLine(CddbSession* session, char* buffer, std::FILE* file) {
    session->readContinuedLine = session->lineContinues;
    session->lineContinues = false;
    if (file == nullptr || std::fgets(buffer, kCacheLineSize, file) == nullptr) {
        return nullptr;
    }
    std::size_t length = std::strlen(buffer);
    session->lineContinues =
        length == static_cast<std::size_t>(kCacheLineSize) - 1 && buffer[length - 1] != '\n';
    // The rest of a line longer than a piece is no "." line, whatever it starts with.
    if (buffer[0] == '.' && !session->readContinuedLine) {
        session->listActive = 0;
        return nullptr;
    }
    return buffer;
}

std::int32_t CddbReadLocal(CddbSession* session, std::uint32_t drive, CddbMatch* match) {
    session->listActive = 0;
    session->cacheDirectory = ReadCacheDirectory();
    CddbDiscValues disc;
    if (CddbFetchDiscValues(drive, &disc) != 0) {
        return -1;
    }
    session->trackCount = disc.trackCount;
    std::string name = CacheFileName(session->cacheDirectory, disc.discId);
    if (name.empty()) {
        return -1;  // no cache configured
    }
    // Only a regular file is a cache entry; a named pipe there would hang the lookup.
    int fd = OpenRegularFile(name.c_str());
    if (fd < 0) {
        return -1;
    }
    std::unique_ptr<std::FILE, FileCloser> file(fdopen(fd, "r"));
    if (!file) {
        close(fd);
        return -1;
    }
    match->discId = disc.discId;
    ReadCategoryAttribute(name.c_str(), kCategoryAttribute, match->category,
                          sizeof match->category);
    CddbOpenList(session);
    CddbClearTexts(session);
    char line[kCacheLineSize];
    while (CddbReadCacheLine(session, line, file.get()) != nullptr) {
        ParseRecordLine(session, line);
    }
    session->listActive = 0;
    return 1;
}
