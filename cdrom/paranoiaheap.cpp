// The paranoia library's imports of malloc, calloc, realloc and free are pointed at the functions
// below, in its own import table only: the rest of the process keeps glibc's heap untouched.
// Small requests and pointers that are not ours go on to the process's allocator, so a block
// paranoia got before the switch, or from another library, is freed where it came from.
#include "cdrom/paranoiaheap.h"

#include <cdio/paranoia/paranoia.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Paranoia's read blocks (1.4 and 2.8 MB), its root and its 512 KB tables; below this glibc's
// heap serves, as for everything else.
constexpr std::size_t kLargeBytes = 512 << 10;
// Larger blocks are its hash table, allocated zeroed once a track and mostly never written:
// kept and handed out again, the zeroing would make every page resident. Given back at free.
constexpr std::size_t kKeepBlockLimit = 8 << 20;
// A track's cycle frees two read blocks (8.5 MB) before it asks for two more.
constexpr std::size_t kKeepLimit = 24 << 20;
constexpr std::size_t kRegions = 64;

struct Region {
    void* base = nullptr;
    std::size_t capacity = 0;  // bytes mapped, whole pages
    bool used = false;
};

std::mutex g_mutex;
std::array<Region, kRegions> g_regions;
std::size_t g_count = 0;
std::atomic<bool> g_installed{false};

std::size_t Pages(std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

Region* Find(void* p) {
    for (std::size_t i = 0; i < g_count; ++i)
        if (g_regions[i].base == p)
            return &g_regions[i];
    return nullptr;
}

// Under g_mutex.
std::size_t KeptBytes() {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < g_count; ++i)
        if (!g_regions[i].used)
            bytes += g_regions[i].capacity;
    return bytes;
}

void Remove(Region* r) {
    *r = g_regions[--g_count];
    g_regions[g_count] = Region{};
}

// A mapping of at least n bytes, a kept one of the same size when there is one; null when none
// can be had, and the caller asks the process's allocator instead.
void* Take(std::size_t n, bool zeroed) {
    const std::size_t capacity = Pages(n);
    void* kept = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (std::size_t i = 0; i < g_count && kept == nullptr; ++i) {
            Region& r = g_regions[i];
            if (!r.used && r.capacity == capacity) {
                r.used = true;
                kept = r.base;
            }
        }
        if (kept == nullptr && g_count == kRegions)
            return nullptr;
    }
    if (kept != nullptr) {
        if (zeroed)
            std::memset(kept, 0, n);
        return kept;
    }
    void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_count == kRegions) {
        ::munmap(p, capacity);
        return nullptr;
    }
    g_regions[g_count++] = Region{p, capacity, true};
    return p;
}

// False when p is not ours.
bool Give(void* p) {
    void* base = nullptr;
    std::size_t capacity = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Region* r = Find(p);
        if (r == nullptr)
            return false;
        if (r->capacity <= kKeepBlockLimit && KeptBytes() + r->capacity <= kKeepLimit) {
            r->used = false;
            return true;
        }
        base = r->base;
        capacity = r->capacity;
        Remove(r);
    }
    ::munmap(base, capacity);
    return true;
}

void* HeapMalloc(std::size_t n) {
    if (n >= kLargeBytes)
        if (void* p = Take(n, false))
            return p;
    return std::malloc(n);
}

void* HeapCalloc(std::size_t count, std::size_t size) {
    std::size_t n = 0;
    if (!__builtin_mul_overflow(count, size, &n) && n >= kLargeBytes)
        if (void* p = Take(n, true))
            return p;
    return std::calloc(count, size);
}

void HeapFree(void* p) {
    if (p != nullptr && !Give(p))
        std::free(p);
}

void* HeapRealloc(void* p, std::size_t n) {
    if (p == nullptr)
        return HeapMalloc(n);
    if (n == 0) {
        HeapFree(p);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (Region* r = Find(p)) {
            // The root shrinks and grows again within a few reads: its pages stay for the growth.
            if (n <= r->capacity)
                return p;
            const std::size_t capacity = Pages(n);
            void* q = ::mremap(r->base, r->capacity, capacity, MREMAP_MAYMOVE);
            if (q == MAP_FAILED)
                return nullptr;  // p stays as it was, as realloc's failure leaves it
            r->base = q;
            r->capacity = capacity;
            return q;
        }
    }
    if (n < kLargeBytes)
        return std::realloc(p, n);
    void* q = Take(n, false);
    if (q == nullptr)
        return std::realloc(p, n);
    std::memcpy(q, p, std::min(::malloc_usable_size(p), n));
    std::free(p);
    return q;
}

struct Import {
    const char* name;
    void* hook;
    void** slot = nullptr;
};

struct Search {
    const void* inside;  // an address within the paranoia library's code
    std::array<Import, 4> imports;
    std::uintptr_t relroBegin = 0;
    std::uintptr_t relroEnd = 0;
    bool found = false;
};

#if __ELF_NATIVE_CLASS == 64
std::uint32_t RelocationType(ElfW(Xword) info) {
    return static_cast<std::uint32_t>(ELF64_R_TYPE(info));
}
std::size_t RelocationSymbol(ElfW(Xword) info) {
    return ELF64_R_SYM(info);
}
#else
std::uint32_t RelocationType(ElfW(Word) info) {
    return ELF32_R_TYPE(info);
}
std::size_t RelocationSymbol(ElfW(Word) info) {
    return ELF32_R_SYM(info);
}
#endif

bool IsImportSlot(std::uint32_t type) {
#if defined(__x86_64__)
    return type == R_X86_64_JUMP_SLOT || type == R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
    return type == R_AARCH64_JUMP_SLOT || type == R_AARCH64_GLOB_DAT;
#else
    (void)type;
    return false;
#endif
}

int FindImports(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    const auto inside = reinterpret_cast<std::uintptr_t>(search->inside);
    const ElfW(Dyn)* dynamic = nullptr;
    bool mine = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_LOAD && inside >= begin && inside < begin + ph.p_memsz)
            mine = true;
        else if (ph.p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(begin);
        else if (ph.p_type == PT_GNU_RELRO) {
            search->relroBegin = begin;
            search->relroEnd = begin + ph.p_memsz;
        }
    }
    if (!mine)
        return 0;
    search->found = true;
    if (dynamic == nullptr)
        return 1;
    // The dynamic linker has made most of these absolute; an offset is from the load address.
    auto at = [info](ElfW(Addr) value) {
        return value < info->dlpi_addr ? info->dlpi_addr + value : value;
    };
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const ElfW(Rela) * tables[2] = {nullptr, nullptr};
    std::size_t sizes[2] = {0, 0};
    bool rela = true;
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_SYMTAB:
                symbols = reinterpret_cast<const ElfW(Sym)*>(at(d->d_un.d_ptr));
                break;
            case DT_STRTAB:
                names = reinterpret_cast<const char*>(at(d->d_un.d_ptr));
                break;
            case DT_JMPREL:
                tables[0] = reinterpret_cast<const ElfW(Rela)*>(at(d->d_un.d_ptr));
                break;
            case DT_PLTRELSZ:
                sizes[0] = d->d_un.d_val;
                break;
            case DT_PLTREL:
                rela = d->d_un.d_val == DT_RELA;
                break;
            case DT_RELA:
                tables[1] = reinterpret_cast<const ElfW(Rela)*>(at(d->d_un.d_ptr));
                break;
            case DT_RELASZ:
                sizes[1] = d->d_un.d_val;
                break;
            default:
                break;
        }
    }
    if (symbols == nullptr || names == nullptr || !rela)
        return 1;
    for (int t = 0; t < 2; ++t) {
        if (tables[t] == nullptr)
            continue;
        for (std::size_t i = 0; i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela)& entry = tables[t][i];
            if (!IsImportSlot(RelocationType(entry.r_info)))
                continue;
            const char* name = names + symbols[RelocationSymbol(entry.r_info)].st_name;
            for (Import& import : search->imports)
                if (import.slot == nullptr && std::strcmp(name, import.name) == 0)
                    import.slot = reinterpret_cast<void**>(info->dlpi_addr + entry.r_offset);
        }
    }
    return 1;
}

// Points one import slot at its hook; slots made read-only after relocation are made so again.
bool Point(const Search& search, const Import& import) {
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(import.slot);
    void* start = reinterpret_cast<void*>(at & ~(page - 1));
    const std::size_t length = at + sizeof(void*) - (at & ~(page - 1));
    const bool relro = at >= search.relroBegin && at < search.relroEnd;
    if (relro && ::mprotect(start, length, PROT_READ | PROT_WRITE) != 0)
        return false;
    *import.slot = import.hook;
    if (relro)
        ::mprotect(start, length, PROT_READ);
    return true;
}

bool Install() {
    Search search;
    search.inside = reinterpret_cast<const void*>(&cdio_paranoia_init);
    search.imports = {{{"malloc", reinterpret_cast<void*>(&HeapMalloc)},
                       {"calloc", reinterpret_cast<void*>(&HeapCalloc)},
                       {"realloc", reinterpret_cast<void*>(&HeapRealloc)},
                       {"free", reinterpret_cast<void*>(&HeapFree)}}};
    ::dl_iterate_phdr(&FindImports, &search);
    // Without its free, nothing of ours could ever come back.
    if (!search.found || search.imports[3].slot == nullptr)
        return false;
    bool any = false;
    // free first: a block of ours is only ever made once it can be given back.
    for (int i : {3, 0, 1, 2}) {
        const Import& import = search.imports[static_cast<std::size_t>(i)];
        if (import.slot == nullptr)
            continue;
        if (!Point(search, import))
            return any;
        any = any || i != 3;
    }
    return any;
}

}  // namespace

bool InstallParanoiaHeap() {
    static std::once_flag once;
    std::call_once(once, [] { g_installed = Install(); });
    return g_installed.load();
}

void ReleaseParanoiaHeap() {
    std::array<Region, kRegions> gone;
    std::size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (std::size_t i = 0; i < g_count;) {
            if (g_regions[i].used) {
                ++i;
                continue;
            }
            gone[count++] = g_regions[i];
            Remove(&g_regions[i]);
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        ::munmap(gone[i].base, gone[i].capacity);
}

ParanoiaHeapState ParanoiaHeapStateNow() {
    ParanoiaHeapState state;
    std::lock_guard<std::mutex> lock(g_mutex);
    state.installed = g_installed;
    for (std::size_t i = 0; i < g_count; ++i) {
        if (g_regions[i].used) {
            ++state.blocksInUse;
            state.bytesInUse += g_regions[i].capacity;
        }
    }
    state.bytesKept = KeptBytes();
    return state;
}
