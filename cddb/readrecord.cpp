#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cddb/cache.h"
#include "cddb/category.h"
#include "cddb/session.h"
#include "cddb/xmcd.h"
#include "resources/texts.h"
#include "services/pendingfile.h"
#include "services/textstore.h"
#include "settings/profile.h"

namespace {

// A category travels as one word of the command line; anything that could end or split the
// command is refused.
bool IsCommandWord(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (*p <= ' ' || *p == 0x7F) {
            return false;
        }
    }
    return true;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Why the record could not be kept in the cache file name, for the status line.
std::string CacheTrouble(const std::string& name, int error) {
    return FormatProgramMessage(kMsgRecordNotKept, name.c_str(), std::strerror(error));
}

// Keeps a record that arrived whole in the cache file name (whose directory is made first when
// it is the user's cache directory); why it could not goes to the session's cache trouble.
void StoreRecord(CddbSession* session, const char* category, const std::string& name,
                 const std::string& record) {
    if (MakeCddbCacheDirectory(session->cacheDirectory, &session->cacheTrouble) != 0)
        return;
    PendingFile file;
    int error = file.Open(name);
    if (error == 0)
        error = file.Write(record.data(), record.size());
    if (error == 0) {
        WriteCategoryAttribute(file.fd(), name.c_str(), kCategoryAttribute, category);
        error = file.Commit(false);
    }
    // Another lookup that kept the same record first is no trouble.
    if (error != 0 && error != EEXIST)
        session->cacheTrouble = CacheTrouble(name, error);
}

// Reads the record that follows a 210 reply into the session and, unless the cache file name
// exists, into that file. Only a record that arrived whole, up to its "." line, is kept: the
// directory and the file appear then, and the texts stay in the session. False for a record
// that did not.
bool ReadRecordLines(CddbSession* session, const char* category, const std::string& name) {
    CddbOpenList(session);
    CddbClearTexts(session);
    const bool store = !name.empty() && !Exists(name);
    std::string record;
    char line[kCddbLineSize];
    while (CddbReadListLine(session, line, sizeof line) != nullptr) {
        if (store) {
            record += line;
        }
        ParseRecordLine(session, line);
    }
    if (session->listEnd != CddbListEnd::Terminated) {
        CddbReportIncompleteList(session, CddbListKind::Record);
        CddbClearTexts(session);
        return false;
    }
    if (store) {
        StoreRecord(session, category, name, record);
    }
    return true;
}

}  // namespace

std::int32_t CddbReadRecord(CddbSession* session, const char* category, std::uint32_t discId) {
    session->listActive = 0;
    session->recordIncomplete = false;
    session->cacheTrouble.clear();
    if (category == nullptr) {
        category = "";
    }
    if (!IsCommandWord(category)) {
        return 0;
    }
    std::string name = CacheFileName(session->cacheDirectory, discId);
    char command[64];
    int n = std::snprintf(command, sizeof command, "cddb read %s %08x\n", category,
                          static_cast<unsigned>(discId));
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof command) {
        return 0;
    }
    if (CddbSendCommand(session, command, n) < 1) {
        return 0;
    }
    char line[kCddbLineSize];
    if (CddbReadReply(session, line, sizeof line) == nullptr) {
        return 0;
    }
    // 210 entry follows; 401 no such entry; 402 server error, 403 entry corrupt, 409 no
    // handshake. Any other reply (a 500 syntax error, say) opens no record.
    char third = std::strlen(line) >= 3 ? line[2] : '\0';
    if (line[0] == '2' && line[1] == '1' && third == '0') {
        if (!ReadRecordLines(session, category, name)) {
            session->recordIncomplete = true;
            return 0;
        }
        if (discId != session->discId && !name.empty() && Exists(name)) {
            // Stored under the disc's own identifier too: the next lookup of this disc looks
            // only there.
            const std::string own = CacheFileName(session->cacheDirectory, session->discId);
            if (const int copied = CopyCacheRecord(name, own); copied != 0 && copied != EEXIST)
                session->cacheTrouble = CacheTrouble(own, copied);
        }
        return 1;
    }
    if (line[0] == '4') {
        switch (third) {
            case '1':
                CddbClearTexts(session);
                return 1;
            case '2':
            case '3':
            case '9':
                return 0;
            default:
                break;
        }
    }
    return CddbReplyClass(session, line);
}
