// The disc's front image beside the files of a run: cover.jpg or cover.png in the output
// directory, written whole through PendingFile once a run has left at least one track's file.
// Embedding the image into the files is the tags' business; this is the copy players and file
// managers look for in the folder.
#pragma once

#include <string>
#include <vector>

#include "cdrom/discnames.h"
#include "grab/grab.h"

// "cover.<extension>" in directory, empty without an image.
std::string CoverFilePath(const DiscNames& names, const std::string& directory);

// Writes the image when names holds one and a job of jobs left a file (whole or partial). An
// existing file of that name is kept (the user's own picture, or one from an earlier run), and
// the status line says so; a failure is said there too. 0 when written, -1 when there was
// nothing to write, else the errno value (EEXIST for a kept file).
int WriteCoverBeside(const std::vector<GrabJob>& jobs, const DiscNames* names,
                     const std::string& directory);
