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
  const auto page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0 || data == nullptr) return;
  const auto size = static_cast<std::size_t>(page);
  // The first whole page and the end of the last one, as offsets from `data`.
  const std::size_t lead = (size - reinterpret_cast<std::uintptr_t>(data) % size) % size;
  if (bytes <= lead) return;
  const std::size_t whole = (bytes - lead) / size * size;
  // Advice that the system does not take leaves the memory as it was, to
  // be freed as usual: nothing to report.
  if (whole != 0) ::madvise(static_cast<char*>(data) + lead, whole, MADV_DONTNEED);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace eigspan::platform
