// Reading a library's exported functions from its section table and dynamic symbol table.
#include "grab/elfexports.h"

#include <elf.h>
#include <endian.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "services/fileio.h"

namespace {

// The forms this process can load: its own word size and byte order.
using Ehdr = ElfW(Ehdr);
using Shdr = ElfW(Shdr);
using Sym = ElfW(Sym);
constexpr unsigned char kNativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kNativeData = __BYTE_ORDER == __LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;

// A symbol or string table larger than this is no encoder plug-in's; it is refused rather than
// read into memory.
constexpr std::uint64_t kMaxTableBytes = 64ull * 1024 * 1024;

// offset + length lies inside a file of size bytes (no overflow on the way).
bool Fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

bool Fail(std::string* why, const char* reason) {
    if (why != nullptr)
        *why = reason;
    return false;
}

// The file's ELF header, checked to be one of a library this process could load (the processor
// is compared only when machine is not EM_NONE).
bool ReadHeader(std::uint64_t size, const ElfRead& read, Ehdr* header, std::string* why) {
    if (size < EI_NIDENT)
        return Fail(why, "it is not an ELF file");
    unsigned char ident[EI_NIDENT];
    if (!read(0, ident, sizeof ident))
        return Fail(why, "it could not be read");
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return Fail(why, "it is not an ELF file");
    if (ident[EI_CLASS] != kNativeClass)
        return Fail(why, kNativeClass == ELFCLASS64
                             ? "it is a 32-bit library, this program is 64-bit"
                             : "it is a 64-bit library, this program is 32-bit");
    if (ident[EI_DATA] != kNativeData)
        return Fail(why, "its byte order is not this machine's");
    if (ident[EI_VERSION] != EV_CURRENT)
        return Fail(why, "its ELF version is unknown");
    if (size < sizeof(Ehdr))
        return Fail(why, "its ELF header is cut short");
    if (!read(0, header, sizeof *header))
        return Fail(why, "it could not be read");
    return true;
}

// The processor this program runs on, from its own file; EM_NONE when that cannot be read.
Elf64_Half NativeMachine() {
    static const Elf64_Half machine = [] {
        FileDescriptor self(OpenRegularFile("/proc/self/exe"));
        struct stat st {};
        Ehdr header{};
        if (!self.valid() || ::fstat(self.get(), &st) != 0 ||
            !ReadHeader(
                static_cast<std::uint64_t>(st.st_size),
                [&](std::uint64_t offset, void* out, std::size_t n) {
                    return ReadAllAt(self.get(), out, n, static_cast<off_t>(offset));
                },
                &header, nullptr))
            return static_cast<Elf64_Half>(EM_NONE);
        return static_cast<Elf64_Half>(header.e_machine);
    }();
    return machine;
}

// A table of the file read whole, after its place was checked.
bool ReadTable(std::uint64_t size, const ElfRead& read, const Shdr& section, std::string* out,
               std::string* why, const char* what) {
    if (!Fits(section.sh_offset, section.sh_size, size)) {
        if (why != nullptr)
            *why = std::string("its ") + what + " runs past the end of the file";
        return false;
    }
    if (section.sh_size > kMaxTableBytes) {
        if (why != nullptr)
            *why = std::string("its ") + what + " is too large";
        return false;
    }
    out->resize(static_cast<std::size_t>(section.sh_size));
    if (!out->empty() && !read(section.sh_offset, out->data(), out->size()))
        return Fail(why, "it could not be read");
    return true;
}

}  // namespace

bool ReadElfExports(std::uint64_t size, const ElfRead& read, std::vector<std::string>* names,
                    std::string* why) {
    names->clear();
    Ehdr header{};
    if (!ReadHeader(size, read, &header, why))
        return false;
    if (header.e_type != ET_DYN)
        return Fail(why, "it is not a shared library");
    const Elf64_Half machine = NativeMachine();
    if (machine != EM_NONE && header.e_machine != machine)
        return Fail(why, "it is built for another processor");
    // The section table: a count of 0 with an offset would mean more sections than the header
    // can count, which no plug-in needs.
    if (header.e_shoff == 0 || header.e_shnum == 0)
        return Fail(why, "it has no section table");
    if (header.e_shentsize != sizeof(Shdr))
        return Fail(why, "its section table is damaged");
    const std::uint64_t tableBytes = std::uint64_t{header.e_shnum} * sizeof(Shdr);
    if (!Fits(header.e_shoff, tableBytes, size))
        return Fail(why, "its section table runs past the end of the file");
    std::vector<Shdr> sections(header.e_shnum);
    if (!read(header.e_shoff, sections.data(), static_cast<std::size_t>(tableBytes)))
        return Fail(why, "it could not be read");

    const Shdr* dynsym = nullptr;
    for (const Shdr& section : sections) {
        if (section.sh_type == SHT_DYNSYM) {
            dynsym = &section;
            break;
        }
    }
    if (dynsym == nullptr)
        return Fail(why, "it has no dynamic symbol table");
    if (dynsym->sh_entsize != sizeof(Sym) || dynsym->sh_size % sizeof(Sym) != 0)
        return Fail(why, "its dynamic symbol table is damaged");
    if (dynsym->sh_link == 0 || dynsym->sh_link >= sections.size() ||
        sections[dynsym->sh_link].sh_type != SHT_STRTAB)
        return Fail(why, "its dynamic symbol table has no string table");
    std::string symbols, strings;
    if (!ReadTable(size, read, *dynsym, &symbols, why, "dynamic symbol table") ||
        !ReadTable(size, read, sections[dynsym->sh_link], &strings, why, "symbol name table"))
        return false;

    // Entry 0 is the undefined symbol every table begins with.
    const std::size_t count = symbols.size() / sizeof(Sym);
    for (std::size_t i = 1; i < count; ++i) {
        Sym symbol;
        std::memcpy(&symbol, symbols.data() + i * sizeof(Sym), sizeof symbol);
        const unsigned bind = symbol.st_info >> 4;
        const unsigned type = symbol.st_info & 0xf;
        const unsigned visibility = symbol.st_other & 0x3;
        if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
            (type != STT_FUNC && type != STT_GNU_IFUNC) ||
            (visibility != STV_DEFAULT && visibility != STV_PROTECTED))
            continue;
        if (symbol.st_name >= strings.size()) {
            names->clear();
            return Fail(why, "a symbol's name lies outside its name table");
        }
        const char* name = strings.data() + symbol.st_name;
        const std::size_t room = strings.size() - symbol.st_name;
        const std::size_t length = strnlen(name, room);
        if (length == room) {
            names->clear();
            return Fail(why, "a symbol's name runs past the end of its name table");
        }
        if (length > 0)
            names->emplace_back(name, length);
    }
    return true;
}

bool ReadElfExportsOfFile(int fd, std::vector<std::string>* names, std::string* why) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        names->clear();
        if (why != nullptr)
            *why = std::strerror(errno);
        return false;
    }
    return ReadElfExports(
        static_cast<std::uint64_t>(st.st_size),
        [fd](std::uint64_t offset, void* out, std::size_t n) {
            return offset <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) &&
                   ReadAllAt(fd, out, n, static_cast<off_t>(offset));
        },
        names, why);
}
