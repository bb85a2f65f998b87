// The functions a shared library exports, read from its ELF file without loading it (nothing of
// it runs). The file is outside input: every offset and size it gives is checked against the
// file before anything is read there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Reads n bytes at offset into out; false when they are not all there.
using ElfRead = std::function<bool(std::uint64_t offset, void* out, std::size_t n)>;

// The names of the functions a library of size bytes defines and exports: the entries of its
// dynamic symbol table that are defined functions of global or weak binding and default or
// protected visibility, as dlsym would find them. False, with the reason in *why ("it is not an
// ELF file", "it is built for another processor", "its symbol table runs past the end of the
// file", ...), when it is no shared library of this machine or its tables do not fit the file.
bool ReadElfExports(std::uint64_t size, const ElfRead& read, std::vector<std::string>* names,
                    std::string* why);

// The same for an open file, read with pread (the file position is left alone).
bool ReadElfExportsOfFile(int fd, std::vector<std::string>* names, std::string* why);
