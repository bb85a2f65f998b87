// The local CDDB cache: a flat directory of xmcd records named by disc identifier ("%8x":
// eight lower-case hexadecimal digits padded with blanks), each carrying its category
// (cddb/category.h). Files appear only complete; nothing rewrites or deletes them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cddb/session.h"

// CDDB "Directory" from the profile (at most 259 characters); absent or empty, and when the
// profile cannot be opened: the user's cache directory (UserCddbCacheDirectory), which the first
// record kept there makes.
std::string ReadCacheDirectory();
// "<directory>/%8x". Only the configured directory and the number make the name, so nothing a
// server sends can lead a cache file out of the directory. Empty when there is no directory.
std::string CacheFileName(const std::string& directory, std::uint32_t discId);

// Looks the disc in the drive up in the cache. 1 when its file exists (the session's texts and
// the match's identifier and category are then filled from it), -1 when there is none.
std::int32_t CddbReadLocal(CddbSession* session, std::uint32_t drive, CddbMatch* match);
// The next line of an open cache file (buffer of at least 512), or null at the end of the file
// or at a line beginning with ".", which also ends the list.
char* CddbReadCacheLine(CddbSession* session, char* buffer, std::FILE* file);

// Copies the cache file from to the name to with its category, unless to exists already.
// 0 or an errno value (EEXIST when to exists).
int CopyCacheRecord(const std::string& from, const std::string& to);
