// Kept replies of the MusicBrainz web service: one file per disc id in the directory of the
// CDDB cache ("musicbrainz-<id>.json", the reply's bytes as the server sent them), and the
// front images of the releases named ("coverart-<release id>.jpg" or ".png"). A file
// appears only whole (services/pendingfile.h) and only a regular file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "<directory>/musicbrainz-<id>.json"; empty without a directory or with an id that is not one
// (MbValidDiscId), so nothing else can name a file outside the directory.
std::string MbCacheFileName(const std::string& directory, const std::string& discId);

// 0 with the reply in *body; ENOENT when there is none (or no cache); EFBIG for a file larger
// than maxBytes; EINVAL for something that is not a regular file; another errno value when it
// cannot be read.
int MbReadCachedReply(const std::string& directory, const std::string& discId, std::size_t maxBytes,
                      std::string* body);
// Reads a whole kept file of at most maxBytes: 0, ENOENT, EFBIG, EINVAL (no regular file) or
// another errno value.
int MbReadKeptFile(const std::string& name, std::size_t maxBytes, std::string* body);
// "<directory>/coverart-<release id>.<extension>": a release's front image kept beside the
// replies; empty without a directory or with an id that is not one (CoverArtValidReleaseId).
std::string MbCoverCacheFileName(const std::string& directory, const std::string& releaseId,
                                 const char* extension);
// Keeps bytes under path, a file of directory, which is made first when it is the user's cache
// directory (MakeCddbCacheDirectory). Empty, or what went wrong in words: the directory that
// could not be made, or the message notKept ("the reply could not be kept in %s: %s") with the
// path and the reason.
std::string MbKeepFile(const std::string& directory, const std::string& path, const void* data,
                       std::size_t size, std::int32_t notKept);
