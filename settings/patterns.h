// File and directory naming patterns: the expansion of %a, %t, %n and %s, the output directory
// of a grab, and the small path helpers the pages and the grab share.
#pragma once

#include <cstddef>
#include <string>

// Every name and path these operations produce fits a buffer of this size (259 characters and
// the terminator).
inline constexpr std::size_t kPathBuffer = 260;
inline constexpr std::size_t kMaxPathChars = kPathBuffer - 1;

// Expands pattern into destination (kPathBuffer bytes). In file mode %n (the track number,
// "%02d") and %s (the song name) are replaced too; in directory mode only %a and %t. The
// characters \ ? * : / and " of the result become underscores, so a result never holds a
// directory separator; a result that is exactly "." or ".." has its points replaced as well, so
// that it cannot name the directory it goes into or the one above. A result cut to 259 bytes is
// cut at a UTF-8 character.
void ExpandPattern(const char* pattern, int number, const char* song, const char* discTitle,
                   const char* artist, bool fileMode, char* destination);

// The output directory for a grab (kPathBuffer bytes): Files/Directory, and when Files/CreateDirs
// is exactly 1 the expanded Files/DirPattern below it. When the profile cannot be opened,
// directory keeps what it held (the previous grab's directory). True when directory is that
// subdirectory and is to be made: the grab run makes it (MakeOutputDirectory) once one of its
// files fits the path limit, so a refused run leaves no directory behind. A subdirectory whose
// path had to be cut is never made (no file in it would fit).
bool PrepareOutputDirectory(const char* discTitle, const char* artist, char* directory);
// mkdir of the directory; an existing one is simply used, a failure shows when a file is created.
void MakeOutputDirectory(const char* directory);
// The same with every missing parent (the user's music directory on a fresh system).
void MakeOutputDirectories(const std::string& directory);

// Removes one final "/" (the root "/" stays).
void StripTrailingBackslash(char* path);

// The current directory (kPathBuffer bytes); left as it was when it cannot be found.
void CurrentDirectoryPath(char* destination);

// Joins a directory and a name with one "/" (a directory ending in "/" gets no second one); an
// empty directory gives the name alone, relative to the current directory. Cut at kMaxPathChars
// (at a character); false when it had to be cut.
bool JoinOutputPath(const char* directory, const char* name, char* destination);
