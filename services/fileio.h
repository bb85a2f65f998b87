// Small POSIX file helpers every subsystem shares, and the encoder plug-in too (it compiles this
// file into itself): a descriptor that closes itself, whole transfers that survive short and
// interrupted calls, and the current directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Closes a descriptor on every path.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Writes all size bytes at the file position. False when a write fails (errno says why; a write
// that takes no byte is ENOSPC).
bool WriteAll(int fd, const void* data, std::size_t size);
// The same at offset, leaving the file position alone.
bool WriteAllAt(int fd, const void* data, std::size_t size, off_t offset);
// Reads exactly size bytes at offset. False when a read fails or the file ends first (ENODATA).
bool ReadAllAt(int fd, void* data, std::size_t size, off_t offset);

// Opens path for reading only when it is a regular file. The open itself never waits: a named
// pipe with no writer, or a device, would block a plain open (and every read after it). The
// descriptor reads blocking again. -1 with errno (EINVAL for a file that is not regular).
int OpenRegularFile(const char* path);

// A file of no name in directory, for reading and writing, gone once its descriptor is closed
// (where the file system has no unnamed files, a named one unlinked at once). -1 with errno.
int OpenUnnamedFile(const std::string& directory);

// The absolute path of the current directory, however long; empty when it cannot be found.
std::string CurrentDirectory();

// The absolute path path leads to, every symbolic link and "." or ".." step resolved; empty
// (errno says why) when some part of it does not exist or cannot be read.
std::string RealPath(const std::string& path);
