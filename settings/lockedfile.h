// A small text file shared by several handles and processes: read whole under a shared advisory
// lock, changed under an exclusive one and replaced atomically (temporary file beside it, fsync,
// rename, fsync of the directory), so a reader sees the old file or the new one and two writers
// never lose each other's change. A file larger than 4 MiB is refused (EFBIG).
#pragma once

#include <functional>
#include <string>

// The file path leads to, symbolic links followed as far as they go, also to a file that does
// not exist yet, so that a replacement renames over that file and not over the link.
std::string FollowLinks(const std::string& path);

// The whole content. A missing file reads as empty. False (errno says why) when it cannot be
// read or is no regular file (EISDIR, EINVAL).
bool ReadLockedFile(const std::string& path, std::string& content);

// Decides a change from the current content: false to leave the file as it is, true with the
// new content in replacement.
using FileEdit = std::function<bool(const std::string& content, std::string& replacement)>;

// Locks path (created empty first when create is set), reads it, and replaces it with what edit
// makes of it, keeping its permissions. A missing file without create is left missing. True when
// the file holds the change or needs none; false with errno when it could not be read or
// replaced, or is marked read-only (EACCES, left as it is).
bool EditLockedFile(const std::string& path, bool create, const FileEdit& edit);
