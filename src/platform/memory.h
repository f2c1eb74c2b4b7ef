// Memory handed back to the system before it is freed. One implementation
// file for each system (memory_posix.cpp, memory_windows.cpp).
#pragma once

#include <cstddef>

namespace eigspan::platform {

// Hands the memory of the whole pages within the `bytes` bytes at `data`
// back to the system, memory whose content is no longer needed: it stays
// the caller's, reading as zeros. The system does as much when the memory
// is freed, on the one thread that frees it; called on several threads,
// each for a part, it is done in parallel. Nothing on Windows, where heap
// memory is only given back by freeing it.
void release_pages(void* data, std::size_t bytes);

}  // namespace eigspan::platform
