#pragma once

namespace platform {

// Hands the heap's free pages back to the system. A large structure freed in
// thousands of small blocks (a laid-out log, say) otherwise leaves its pages
// with the allocator, counted as the program's memory until reused.
void returnFreeMemory();

// Keeps the heap to a few pools shared by all threads. The allocator would
// otherwise give each new thread (a reader of every child's output, say) a
// pool of its own, whose free pages stay with it: dozens of readers, each
// holding a few hundred KiB. Idempotent.
void shareHeapPools();

} // namespace platform
