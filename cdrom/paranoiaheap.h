// Where libcdio-paranoia's large blocks live. Paranoia reads in blocks of some 4 MB and grows and
// shrinks a verified root of up to 3 MB, a few times a second; from glibc's heap these leave
// holes that the next blocks do not fill (4 MB resident beyond what is in use), and from
// mappings of their own each block is faulted in anew (a million faults a disc). The reader's
// heap gives each large block a mapping of its own and keeps freed ones for the next block of
// the same size while a reader is open: nothing resident beyond what is in use, and no faults
// once the first blocks are made.
#pragma once

#include <cstddef>

struct ParanoiaHeapState {
    bool installed = false;  // paranoia's large blocks come from the reader's heap
    std::size_t blocksInUse = 0;
    std::size_t bytesInUse = 0;
    std::size_t bytesKept = 0;  // freed blocks kept for reuse
};

// Routes the paranoia library's allocations through the reader's heap, once per process; later
// calls only report. False where the library's imports cannot be found (then glibc's heap
// serves paranoia as before and only the memory differs).
bool InstallParanoiaHeap();

// Gives the kept blocks back; called when a reader closes, so memory is held only while one reads.
void ReleaseParanoiaHeap();

ParanoiaHeapState ParanoiaHeapStateNow();
