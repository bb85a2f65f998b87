// Directory browser: a modal directory chooser that starts in a given directory.
#pragma once

#include <cstddef>
#include <cstdint>

class QWidget;

// The room of a directory key of the profile, so that a chosen directory is stored whole; the
// window system's 260 would cut directories that are common on Linux.
inline constexpr std::size_t kBrowseResultSize = 512;

struct BrowseDirInfo {
    std::uint32_t reserved[3] = {};
    const char* currentDirectory = nullptr;  // where the chooser starts
    char result[kBrowseResultSize] = {};     // the chosen directory, or the start when cancelled
    std::uint32_t reserved2[3] = {};
};

// The first argument is 1 in every call. Returns 1 when a directory was chosen, 0 when the
// user cancelled; result holds a usable directory either way (the caller always takes it). A
// chosen directory that does not fit into result is refused with a message box, as a cancel.
int BrowseForDirectory(int kind, QWidget* owner, BrowseDirInfo* info);
