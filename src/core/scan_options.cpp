// The thread policy of the SVD file's scan.
#include "core/scan_options.h"

#include <algorithm>

#include "core/thread_pool.h"

namespace eigspan {

// Measured on the benchmark's files (n = 100, 1 to 256 blocks) against the
// sequential scan: threads start to pay at about 5 MiB, best with a thread
// for every 1 to 2 MiB; two threads alone pay only from some 32 MiB.
ScanOptions machine_scan_options() {
  ScanOptions options;
  options.threads = 0;
  options.parallel_from = std::uint64_t{6} << 20;
  options.bytes_per_thread = std::uint64_t{3} << 19;
  return options;
}

unsigned scan_threads(std::uint64_t bytes, const ScanOptions& options) {
  if (options.threads == 1 || bytes < options.parallel_from) return 1;
  const unsigned usable = usable_threads(options.threads);
  if (usable <= 1) return 1;
  if (options.bytes_per_thread == 0) return usable;
  const std::uint64_t threads = std::min<std::uint64_t>(usable, bytes / options.bytes_per_thread);
  constexpr std::uint64_t kTwoThreadsFrom = std::uint64_t{32} << 20;
  if (threads < 2 || (threads == 2 && bytes < kTwoThreadsFrom)) return 1;
  return static_cast<unsigned>(threads);
}

}  // namespace eigspan
