#include "platform/memory.h"

// Any C library header defines __GLIBC__ where the C library is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void returnFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void shareHeapPools()
{
#if defined(__GLIBC__)
    // The GUI thread's and one for every other thread. The allocator fixes
    // its limit when the first thread beyond the first pool needs one, so
    // this has to come before any thread starts: see below.
    mallopt(M_ARENA_MAX, 2);
#endif
}

namespace {
// At load, before main() and so before any thread of Qt or of ours.
const bool heapPoolsShared = [] {
    shareHeapPools();
    return true;
}();
} // namespace

} // namespace platform
