// Where a run's files go and what they are called: one plan computed from the naming settings and
// the disc's names, used by the grab, the drag to a folder and the Files page's previews, so each
// name a user is shown is the name the grab writes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "settings/profile.h"

// The keys of the Files page, as read once for a run (or as the page's fields hold them).
struct NamingSettings {
    std::string directory;    // Files/Directory
    bool createDirs = false;  // Files/CreateDirs exactly 1
    std::string dirPattern;   // Files/DirPattern
    std::string filePattern;  // Files/FilePattern (the page's pattern when absent)
    // The directory is the user's music directory (Files/Directory absent or empty), made with
    // its parents when a run first writes into it.
    bool defaultDirectory = false;
};

// Reads the Files keys from an open profile (0: the defaults).
NamingSettings ReadNamingSettings(HINI hini);

// One track to name: its index on the disc (0 for track 1) and the name the track list shows.
struct TrackName {
    TrackName() = default;
    TrackName(std::uint32_t i, std::string s, std::string a = {})
        : index(i), song(std::move(s)), artist(std::move(a)) {}
    std::uint32_t index = 0;
    std::string song;
    // The track's own artist (a various-artists disc's); empty: the disc's. %a in the file
    // pattern is this one when it is given.
    std::string artist;
};

struct PlannedFile {
    std::uint32_t index = 0;
    std::string name;  // the expanded file pattern, without directory and extension
    std::string file;  // name and extension
};

struct OutputPlan {
    std::string directory;           // without a final "/"
    bool makeDirectory = false;      // the per-disc subdirectory, still to be made
    bool makeBase = false;           // the music directory below it may not exist yet
    std::vector<PlannedFile> files;  // one per track asked for, in that order
};

// The output directory alone: Files/Directory, and with createDirs the expanded DirPattern below
// it. makeDirectory is false for a subdirectory whose path had to be cut (no file would fit).
OutputPlan PlanOutputDirectory(const NamingSettings& naming, const std::string& discTitle,
                               const std::string& artist);
// The directory and a file for each track; extension is the output kind's (".WAV", ...). Tracks
// are numbered by their index on the disc (%n is index + 1).
OutputPlan PlanOutput(const NamingSettings& naming, const std::string& extension,
                      const std::string& discTitle, const std::string& artist,
                      const std::vector<TrackName>& tracks);
