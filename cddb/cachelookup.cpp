#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "cddb/cache.h"
#include "cddb/category.h"
#include "cddb/xmcd.h"

namespace {

// A cache line is read in pieces of at most 511 characters.
constexpr int kCacheLineSize = 512;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

char* CddbReadCacheLine(CddbSession* session, char* buffer, std::FILE* file) {
    if (file == nullptr || std::fgets(buffer, kCacheLineSize, file) == nullptr) {
        return nullptr;
    }
    if (buffer[0] == '.') {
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
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name.c_str(), "r"));
    if (!file) {
        return -1;
    }
    struct stat st {};
    if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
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
