// Files that appear complete or not at all: written under a temporary name beside their final
// name (".<name>.XXXXXX"), flushed to the disk, then moved into place. The CDDB cache relies on
// this so that a failed transfer never leaves a partial record that would answer later lookups;
// the grab so that a track cut short never carries the name of a whole one.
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
    // Appends everything fd reads from its position to its end, as Write does.
    int CopyFrom(int fd);
    int fd() const { return fd_; }
    const std::string& finalPath() const { return final_; }
    // The name the file has until it is committed (empty before Open and after a commit).
    const std::string& tempPath() const { return temp_; }
    // False once the file has been removed (its name, or its directory) while it was written:
    // what was written then exists nowhere and must not be taken for a result.
    bool Linked() const;
    // Flushes and moves the file to its final name. Without replace an existing file of that
    // name stays and the result is EEXIST. 0 or an errno value (ENOENT when it was removed).
    int Commit(bool replace);
    // The same under another name (beside the final one, as a rule).
    int CommitAs(const std::string& path, bool replace);

  private:
    int fd_ = -1;
    int error_ = 0;
    std::string temp_;
    std::string final_;
};

// Removes the temporary files of finalPath (its ".<name>.XXXXXX" siblings that are regular
// files), which writers killed before their commit left behind. Only for a caller that knows no
// other writer of finalPath is at work, as one holding that file's lock. The number removed, or
// -1 with errno when the directory cannot be listed.
int RemoveLeftPendingFiles(const std::string& finalPath);

// Writes data to path through a PendingFile. 0 or an errno value (EEXIST without replace).
int WriteFileAtomically(const std::string& path, const void* data, std::size_t size, bool replace);
