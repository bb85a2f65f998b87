// The exported functions of a library, read from its file: the real plug-in builds, and copies
// of one damaged the ways an outside file can be.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "grab/elfexports.h"
#include "services/fileio.h"
#include "tests/support/scratch.h"

namespace {

// The order matters: EntriesAmong returns its finds in this order, so its result can be compared
// with == to this list, or to a copy with one name erased, whatever order the library's symbol
// table has. Each name is also the suffix of a test build's file name, so a new entry needs a
// matching "lame_enc_no_" build.
const std::vector<std::string> kEntries = {"beInitStream",     "beEncodeChunk", "beDeinitStream",
                                           "beCloseStream",    "beVersion",     "beWriteVBRHeader",
                                           "bePortInformation"};

std::string PluginPath(const std::string& name) {
    return std::string(LAME_ENC_DIR) + "/" + name + ".so";
}

// The plug-in's entry points among names, in kEntries' order.
std::vector<std::string> EntriesAmong(const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const std::string& entry : kEntries) {
        if (std::find(names.begin(), names.end(), entry) != names.end())
            found.push_back(entry);
    }
    return found;
}

// Feeds the reader from memory through a callback that stands in for the file, so a test can
// damage any byte without writing a library to disk.
bool ReadBytes(const std::string& bytes, std::vector<std::string>* names, std::string* why) {
    return ReadElfExports(
        bytes.size(),
        [&](std::uint64_t offset, void* out, std::size_t n) {
            // The first test must come first, as bytes.size() - offset would wrap for an offset
            // past the end. Comparing n with the remainder also avoids offset + n, which could
            // wrap. With 100 bytes, offset 90 and n 20 is refused because 20 > 10, while offset
            // 100 and n 0 passes.
            if (offset > bytes.size() || n > bytes.size() - offset)
                return false;
            std::memcpy(out, bytes.data() + offset, n);
            return true;
        },
        names, why);
}

TEST(ElfExports, EveryTestBuildLacksExactlyItsEntry) {
    for (const std::string& left : kEntries) {
        FileDescriptor fd(OpenRegularFile(PluginPath("lame_enc_no_" + left).c_str()));
        ASSERT_TRUE(fd.valid()) << left;
        std::vector<std::string> names;
        std::string why;
        ASSERT_TRUE(ReadElfExportsOfFile(fd.get(), &names, &why)) << left << ": " << why;
        std::vector<std::string> expected = kEntries;
        // The find cannot miss, since left comes from kEntries itself; erasing end() would be
        // undefined. The other names keep their order.
        expected.erase(std::find(expected.begin(), expected.end(), left));
        EXPECT_EQ(EntriesAmong(names), expected) << left;
    }
    FileDescriptor fd(OpenRegularFile(PluginPath("lame_enc").c_str()));
    std::vector<std::string> names;
    std::string why;
    ASSERT_TRUE(ReadElfExportsOfFile(fd.get(), &names, &why)) << why;
    // EntriesAmong drops names it does not know and reports a repeated one once, so this check
    // alone would pass with extra exports; the count after it catches them.
    EXPECT_EQ(EntriesAmong(names), kEntries);
    // The version script hides everything else, libmp3lame's functions it calls included.
    EXPECT_EQ(names.size(), kEntries.size());
}

// A copy of lame_enc.so with one field changed, and the reason it is refused for.
TEST(ElfExports, DamagedLibrariesAreRefusedWithTheirReason) {
    const std::string good = testfiles::ReadFile(PluginPath("lame_enc"));
    ASSERT_GT(good.size(), sizeof(ElfW(Ehdr)));
    ElfW(Ehdr) header;
    std::memcpy(&header, good.data(), sizeof header);
    // Finds the table through the undamaged header, so it suits only copies whose section table is
    // still in its place. The pointer leads into bytes and is void once that string is resized.
    auto sectionAt = [&](std::string& bytes, std::size_t index) {
        return reinterpret_cast<ElfW(Shdr)*>(bytes.data() + header.e_shoff +
                                             index * sizeof(ElfW(Shdr)));
    };
    // Zero can mean "not found" because ELF reserves section 0 as the null section.
    std::size_t dynsym = 0;
    std::string look = good;
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        if (sectionAt(look, i)->sh_type == SHT_DYNSYM)
            dynsym = i;
    }
    ASSERT_NE(dynsym, 0u);

    using Edit = std::function<void(std::string&)>;
    // The edits that change a section use header and dynsym by reference, so this table has to
    // come after the search for dynsym.
    const struct {
        const char* what;
        Edit edit;
        const char* reason;
    } cases[] = {
        {"empty", [](std::string& b) { b.clear(); }, "it is not an ELF file"},
        {"text", [](std::string& b) { b = "not a library\n"; }, "it is not an ELF file"},
        {"header cut short", [](std::string& b) { b.resize(EI_NIDENT + 4); },
         "its ELF header is cut short"},
        {"other word size",
         [](std::string& b) { b[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64; },
         sizeof(void*) == 8 ? "it is a 32-bit library, this program is 64-bit"
                            : "it is a 64-bit library, this program is 32-bit"},
        {"other byte order",
         [](std::string& b) { b[EI_DATA] = b[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB; },
         "its byte order is not this machine's"},
        {"a program",
         [](std::string& b) { reinterpret_cast<ElfW(Ehdr)*>(b.data())->e_type = ET_EXEC; },
         "it is not a shared library"},
        {"other processor",
         [](std::string& b) {
             auto* h = reinterpret_cast<ElfW(Ehdr)*>(b.data());
             // Swaps to a second value when the build is itself for S390, so the machine differs
             // from the library's own everywhere.
             h->e_machine = h->e_machine == EM_S390 ? EM_X86_64 : EM_S390;
         },
         "it is built for another processor"},
        {"section table past the end",
         [&](std::string& b) {
             // Leaves room for exactly one section header before the end. The table has at least
             // two, the null section and dynsym, so it must overrun.
             reinterpret_cast<ElfW(Ehdr)*>(b.data())->e_shoff = b.size() - sizeof(ElfW(Shdr));
         },
         "its section table runs past the end of the file"},
        {"section table at the largest offset",
         [&](std::string& b) {
             // Offset plus table size would wrap to a small number here, so a bounds check that
             // simply added them would accept it.
             reinterpret_cast<ElfW(Ehdr)*>(b.data())->e_shoff = ~static_cast<ElfW(Off)>(0);
         },
         "its section table runs past the end of the file"},
        {"section table cut off", [&](std::string& b) { b.resize(b.size() - 8); },
         "its section table runs past the end of the file"},
        {"no section table",
         [](std::string& b) { reinterpret_cast<ElfW(Ehdr)*>(b.data())->e_shnum = 0; },
         "it has no section table"},
        {"no dynamic symbols",
         [&](std::string& b) { sectionAt(b, dynsym)->sh_type = SHT_PROGBITS; },
         "it has no dynamic symbol table"},
        {"symbols past the end",
         [&](std::string& b) { sectionAt(b, dynsym)->sh_offset = b.size(); },
         "its dynamic symbol table runs past the end of the file"},
        {"symbol table wrapping around",
         [&](std::string& b) {
             const ElfW(Xword) entry = sizeof(ElfW(Sym));
             // The largest whole number of entries, so the size is not odd for its entry size and
             // only the range is wrong. With 24-byte symbols it is 2^64 - 16, and adding sh_offset
             // wraps to 16 below the offset.
             sectionAt(b, dynsym)->sh_size = ~static_cast<ElfW(Xword)>(0) / entry * entry;
         },
         "its dynamic symbol table runs past the end of the file"},
        {"odd symbol size", [&](std::string& b) { sectionAt(b, dynsym)->sh_entsize = 7; },
         "its dynamic symbol table is damaged"},
        {"name table out of range", [&](std::string& b) { sectionAt(b, dynsym)->sh_link = 60000; },
         "its dynamic symbol table has no string table"},
        {"name table cut to nothing",
         [&](std::string& b) { sectionAt(b, sectionAt(b, dynsym)->sh_link)->sh_size = 1; },
         "a symbol's name lies outside its name table"},
    };
    for (const auto& c : cases) {
        std::string bytes = good;
        c.edit(bytes);
        // Starts filled so that the emptiness check proves a refusal clears the caller's list, not
        // merely that nothing was added.
        std::vector<std::string> names{"left over"};
        std::string why;
        EXPECT_FALSE(ReadBytes(bytes, &names, &why)) << c.what;
        // The exact text shows that the intended check refused the copy, not an earlier or later
        // one.
        EXPECT_EQ(why, c.reason) << c.what;
        EXPECT_TRUE(names.empty()) << c.what;
    }
    // The undamaged copy reads as the file does.
    std::vector<std::string> names;
    std::string why;
    ASSERT_TRUE(ReadBytes(good, &names, &why)) << why;
    EXPECT_EQ(EntriesAmong(names), kEntries);
}

// The last name runs to the end of the name table without its terminator.
TEST(ElfExports, NameWithoutItsEndIsRefused) {
    std::string bytes = testfiles::ReadFile(PluginPath("lame_enc"));
    ElfW(Ehdr) header;
    std::memcpy(&header, bytes.data(), sizeof header);
    auto* sections = reinterpret_cast<ElfW(Shdr)*>(bytes.data() + header.e_shoff);
    ElfW(Shdr)* dynsym = nullptr;
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        if (sections[i].sh_type == SHT_DYNSYM)
            dynsym = &sections[i];
    }
    ASSERT_NE(dynsym, nullptr);
    // For a dynamic symbol table, sh_link is the index of the section holding its names. The
    // reference points into bytes, which must keep its size from here on.
    ElfW(Shdr)& strings = sections[dynsym->sh_link];
    // Every byte of the table becomes a letter: each name then runs past it.
    std::memset(bytes.data() + strings.sh_offset, 'x', strings.sh_size);
    std::vector<std::string> names;
    std::string why;
    // The table keeps its size, so names still start inside it and only the missing terminator is
    // at fault. In the case cut to one byte above, a name at offset 1 or beyond already starts
    // outside.
    EXPECT_FALSE(ReadBytes(bytes, &names, &why));
    EXPECT_EQ(why, "a symbol's name runs past the end of its name table");
}

}  // namespace
