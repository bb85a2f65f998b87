/*
 * Stores and reads a short text that belongs to a file, as a user attribute or, where those are
 * refused, in a companion file next to it. Both places hold the same bytes, so the reader fetches
 * them through one loader and then checks the layout without caring where they came from. The
 * writer builds the bytes once, tries the attribute on the open descriptor and falls back to the
 * companion only when the file system refuses. Errno values become the ERROR_ codes on the way
 * out.
 */
#include "cddb/category.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "services/fileio.h"
#include "services/pendingfile.h"

namespace {

// Process-wide switch that makes both the loader and the writer skip the attribute calls; atomic
// because lookups may run on other threads.
std::atomic<bool> g_companionOnly{false};

constexpr std::size_t kTextHeader = 4;   // type, length
constexpr std::size_t kMultiHeader = 6;  // type, code page, count
constexpr std::size_t kTrailingZeros = 8;
// Room for the longest text a 16-bit length can give, with both headers and the trailing zeros:
// 65535 + 6 + 4 + 8 = 65553 bytes.
constexpr std::size_t kMaxValue = 0xFFFF + kMultiHeader + kTextHeader + kTrailingZeros;

// ".CDDBCATEGORY" lives in the user namespace as "user.CDDBCATEGORY".
std::string AttributeName(const char* name) {
    return name[0] == '.' ? std::string("user") + name : std::string("user.") + name;
}

// Only these errors send a caller on to the companion file; other failures are reported, so that a
// real fault is not hidden by the fallback.
bool Refused(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

// Folds errno into the few codes callers know. Anything unlisted, such as ERANGE, becomes
// ERROR_GEN_FAILURE, so a failure never turns into 0.
std::uint32_t FileError(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
            return ERROR_ACCESS_DENIED;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENOSPC:
        case EDQUOT:
        case EROFS:
        case EIO:
            return ERROR_WRITE_FAULT;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// Low byte first whatever the machine's byte order: the bytes FD FF read as 0xFFFD.
std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void PutLe16(std::vector<unsigned char>& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

// Reads the stored value, from the attribute or from the companion file. An empty value means
// there is none.
std::uint32_t LoadValue(const char* fileName, const char* name, std::vector<unsigned char>& value) {
    value.clear();
    if (!g_companionOnly.load()) {
        std::string attr = AttributeName(name);
        ssize_t size = getxattr(fileName, attr.c_str(), nullptr, 0);
        if (size >= 0) {
            // The extra byte keeps the buffer non-empty for an attribute of size 0, since getxattr
            // with size 0 only asks for the length again.
            value.resize(static_cast<std::size_t>(size) + 1);
            size = getxattr(fileName, attr.c_str(), value.data(), value.size());
            if (size >= 0) {
                value.resize(static_cast<std::size_t>(size));
                return 0;
            }
        }
        int error = errno;
        // ENODATA also leads to the companion file, because the category may have been stored
        // there while attributes were refused.
        if (error != ENODATA && !Refused(error)) {
            value.clear();
            return FileError(error);
        }
        struct stat st {};
        // A missing companion counts as "no category", so the record itself is checked first;
        // otherwise a missing record would look like one without a category.
        if (stat(fileName, &st) != 0) {
            return FileError(errno);
        }
    }
    std::string companion = CategoryCompanionName(fileName, name);
    int fd = OpenRegularFile(companion.c_str());
    if (fd < 0) {
        return errno == ENOENT ? 0 : FileError(errno);
    }
    value.resize(kMaxValue);
    std::size_t got = 0;
    while (got < value.size()) {
        ssize_t n = read(fd, value.data() + got, value.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    value.resize(got);
    return 0;
}

}  // namespace

void SetCategoryCompanionOnly(bool companionOnly) {
    g_companionOnly.store(companionOnly);
}

std::string CategoryCompanionName(const char* fileName, const char* name) {
    return std::string(fileName) + name;
}

std::uint32_t ReadCategoryAttribute(const char* fileName, const char* name, char* destination,
                                    std::size_t room, std::size_t* needed) {
    if (destination != nullptr && room > 0) {
        std::memset(destination, 0, room);
    }
    if (fileName == nullptr || name == nullptr || name[0] == '\0' || destination == nullptr ||
        room == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<unsigned char> value;
    std::uint32_t rc = LoadValue(fileName, name, value);
    if (rc != 0 || value.empty()) {
        return rc;
    }
    const unsigned char* p = value.data();
    std::size_t left = value.size();
    // A multi-value wrapper is stepped over by its 6-byte header, and only the first value inside
    // it is read.
    if (left >= 2 && Le16(p) == kEaTypeMultiValue) {
        if (left < kMultiHeader) {
            return ERROR_INVALID_DATA;
        }
        p += kMultiHeader;
        left -= kMultiHeader;
    }
    if (left < kTextHeader) {
        return ERROR_INVALID_DATA;
    }
    std::uint16_t type = Le16(p);
    std::uint16_t length = Le16(p + 2);
    if (length == 0) {
        return ERROR_INVALID_EA_NAME;
    }
    // The subtraction cannot wrap, because at least kTextHeader bytes are known to be left. The
    // declared length must fit in what was really stored; zeros after the text are ignored.
    if (type != kEaTypeText || length > left - kTextHeader) {
        return ERROR_INVALID_DATA;
    }
    // One character is kept for the terminator: a room of 256 takes a text of up to 255. A longer
    // one is refused, not cut, and the destination stays empty.
    if (length > room - 1) {
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(destination, p + kTextHeader, length);
    destination[length] = '\0';
    if (needed != nullptr) {
        *needed = static_cast<std::size_t>(length) + 1;
    }
    return 0;
}

std::uint32_t WriteCategoryAttribute(int fd, const char* fileName, const char* name,
                                     const char* text) {
    if (fd < 0 || name == nullptr || name[0] == '\0' || text == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::size_t length = std::strlen(text);
    if (length > 0xFFFF) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string attr = AttributeName(name);
    std::vector<unsigned char> value;
    // "rock" is stored as FD FF 04 00, the four letters and 8 zero bytes, 16 bytes in all. An
    // empty text leaves the value empty, which selects removal below.
    if (length > 0) {
        PutLe16(value, kEaTypeText);
        PutLe16(value, static_cast<std::uint16_t>(length));
        value.insert(value.end(), text, text + length);
        value.insert(value.end(), kTrailingZeros, 0);
    }
    if (!g_companionOnly.load()) {
        int result = length > 0 ? fsetxattr(fd, attr.c_str(), value.data(), value.size(), 0)
                                : fremovexattr(fd, attr.c_str());
        // Removing an attribute that is not there has already reached the wanted state.
        if (result == 0 || (length == 0 && errno == ENODATA)) {
            return 0;
        }
        if (!Refused(errno)) {
            return FileError(errno);
        }
    }
    if (fileName == nullptr || fileName[0] == '\0') {
        return ERROR_INVALID_PARAMETER;
    }
    std::string companion = CategoryCompanionName(fileName, name);
    if (length == 0) {
        if (unlink(companion.c_str()) != 0 && errno != ENOENT) {
            return FileError(errno);
        }
        return 0;
    }
    // Replacing is allowed here, unlike for records, so that a new category takes over from an
    // older companion file.
    int error = WriteFileAtomically(companion, value.data(), value.size(), true);
    return error == 0 ? 0 : FileError(error);
}
