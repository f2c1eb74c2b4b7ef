// Memory handed back to the system, on POSIX systems: Linux's
// MADV_DONTNEED.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/memory.h"

namespace eigspan::platform {

void release_pages(void* data, std::size_t bytes) {
#ifdef __linux__
  // Private anonymous memory reads as zeros after MADV_DONTNEED, which
  // other systems do not promise. Only whole pages are given back.
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0 || data == nullptr) return;
  const auto size = static_cast<std::uintptr_t>(page);
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + size - 1) / size * size;
  const std::uintptr_t last = (begin + bytes) / size * size;
  // Advice that the system does not take leaves the memory as it was, to
  // be freed as usual: nothing to report.
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace eigspan::platform
