// Where the program finds the files installed with it. Each place is looked for first relative
// to the running program (the same install tree, so a staged or moved tree works as a whole),
// then where the build was configured to install it.
#pragma once

#include <string>
#include <vector>

// Directory of the running program (of /proc/self/exe), without a trailing '/'; empty when it
// cannot be read.
std::string ProgramDirectory();

// The program's library directory (${libdir}/quillet: plug-ins, national-language libraries):
// candidates in the order they are to be tried, without duplicates; they need not exist.
std::vector<std::string> PackageLibraryDirectories();
// The program's data directory (${datadir}/quillet), likewise.
std::vector<std::string> PackageDataDirectories();
