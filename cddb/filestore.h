// Files that appear complete or not at all: written under a temporary name beside their final
// name, flushed to the disk, then moved into place. The cache relies on this so that a failed
// transfer never leaves a partial record that would answer later lookups.
#pragma once

#include <cstddef>
#include <string>

class PendingFile {
  public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~PendingFile();

    // Creates the temporary file in finalPath's directory. 0 or an errno value.
    int Open(const std::string& finalPath);
    // 0 or an errno value; after a failure the file can no longer be committed.
    int Write(const void* data, std::size_t size);
    int fd() const { return fd_; }
    const std::string& finalPath() const { return final_; }
    // Flushes and moves the file to its final name. Without replace an existing file of that
    // name stays and the result is EEXIST. 0 or an errno value.
    int Commit(bool replace);

  private:
    int fd_ = -1;
    int error_ = 0;
    std::string temp_;
    std::string final_;
};

// Writes data to path through a PendingFile. 0 or an errno value (EEXIST without replace).
int WriteFileAtomically(const std::string& path, const void* data, std::size_t size, bool replace);
