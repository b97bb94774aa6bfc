#include "platform/memory.h"

#include <malloc.h>

namespace platform {

void returnFreeMemory()
{
    _heapmin();
}

void shareHeapPools()
{
    // The process heap is one pool for every thread already.
}

} // namespace platform
