/*
 * Finds the cache directory in the profile, builds a record's file name in it and copies a record
 * to a new name. A missing directory travels on as an empty name, which the copy refuses with
 * EINVAL.
 */
#include "cddb/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cddb/category.h"
#include "services/fileio.h"
#include "services/pendingfile.h"
#include "settings/keys.h"
#include "settings/profile.h"

std::string ReadCacheDirectory() {
    HINI hini = OpenSettings(kProfileName);
    std::string directory =
        ReadTextSetting(hini, SettingId::CddbDirectory, kCddbDirectoryRoom, DefaultFor::Job);
    if (hini != 0) {
        CloseSettings(hini);
    }
    return directory;
}

std::string CacheFileName(const std::string& directory, std::uint32_t discId) {
    if (directory.empty()) {
        return std::string();
    }
    char name[16];
    std::snprintf(name, sizeof name, "%8x", static_cast<unsigned>(discId));
    return directory + "/" + name;
}

int CopyCacheRecord(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) {
        return EINVAL;
    }
    struct stat st {};
    // lstat also sees a symbolic link whose target is gone, so such a name counts as taken too.
    if (lstat(to.c_str(), &st) == 0) {
        return EEXIST;
    }
    int in = OpenRegularFile(from.c_str());
    if (in < 0) {
        return errno;
    }
    PendingFile out;
    int error = out.Open(to);
    if (error == 0) {
        error = out.CopyFrom(in);
    }
    close(in);
    if (error != 0) {
        return error;
    }
    char category[256];
    if (ReadCategoryAttribute(from.c_str(), kCategoryAttribute, category, sizeof category) == 0 &&
        category[0] != '\0') {
        WriteCategoryAttribute(out.fd(), to.c_str(), kCategoryAttribute, category);
    }
    // The check at the top may be outdated by now; without replace, Commit still gives EEXIST if
    // the name has appeared since.
    return out.Commit(false);
}
