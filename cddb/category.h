// The category of a cached record travels with its file: the user attribute "user.CDDBCATEGORY"
// (the attribute name ".CDDBCATEGORY" in the user namespace) holding the single-value text form
// (16-bit type 0xFFFD, 16-bit length, the text, 8 zero bytes). Where the file system refuses
// user attributes, a companion file beside the record (its name plus the attribute name) holds
// the same value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr const char* kCategoryAttribute = ".CDDBCATEGORY";

// Result codes, with the values of the system's file-call errors.
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_INVALID_DATA = 13;
inline constexpr std::uint32_t ERROR_WRITE_FAULT = 29;
inline constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_BUFFER_OVERFLOW = 111;
inline constexpr std::uint32_t ERROR_INVALID_EA_NAME = 254;

inline constexpr std::uint16_t kEaTypeText = 0xFFFD;
inline constexpr std::uint16_t kEaTypeMultiValue = 0xFFDF;

// Reads the text of attribute name of fileName into destination (room characters with the
// terminator; emptied first). 0 on success, also when the file has no such attribute (the text
// is then empty). *needed, when given, receives the room the text needs (length + 1).
std::uint32_t ReadCategoryAttribute(const char* fileName, const char* name, char* destination,
                                    std::size_t room, std::size_t* needed = nullptr);
// Attaches text as attribute name to the open file fd. fileName is the name the file is known
// by (or will be, once it is moved into place): the companion file is made for that name. An
// empty text removes the attribute. 0 on success.
std::uint32_t WriteCategoryAttribute(int fd, const char* fileName, const char* name,
                                     const char* text);

// The companion file that stands in for attribute name of fileName.
std::string CategoryCompanionName(const char* fileName, const char* name);

// Test-only: behave as on a file system that refuses user attributes (companion files only).
void SetCategoryCompanionOnly(bool companionOnly);
