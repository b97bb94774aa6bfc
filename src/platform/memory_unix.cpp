#include "platform/memory.h"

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
    // The GUI thread's and one for every other thread.
    mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace platform
