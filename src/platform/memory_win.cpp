/*
 * Leaves the work to the C runtime's _heapmin() and ignores its result.
 */
#include "platform/memory.h"

#include <malloc.h>

namespace platform {

void returnFreeMemory()
{
    _heapmin();
}

} // namespace platform
