#pragma once

namespace platform {

// Hands the heap's free pages back to the system. A large structure freed in
// thousands of small blocks (a laid-out log, say) otherwise leaves its pages
// with the allocator, counted as the program's memory until reused.
void returnFreeMemory();

} // namespace platform
