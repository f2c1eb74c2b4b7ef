// How the SVD file is read: the thread policy of its scan, the one for this
// process and the number of threads that it gives for a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/scan_timings.h"

namespace eigspan {

// How the scan reads the file: with one thread, or with several over a
// regular file large enough for them to pay. Every way gives the same result.
struct ScanOptions {
  unsigned threads = 1;  // at most; 1: the sequential scan; 0: a thread for each usable CPU (usable_threads)
  std::size_t stretch = std::size_t{192}
                        << 10;         // bytes summarised at a time, four to a thread (192 KiB, the most)
  std::uint64_t parallel_from = 0;     // smaller files take the sequential scan
  std::uint64_t bytes_per_thread = 0;  // a thread for every so many bytes (0: any number)
  ScanTimings* timings = nullptr;      // where a benchmark collects a parallel scan's times (null: none)
};

// The options for this process: up to a thread for each CPU that it may
// run on (threads 0: counted only when a file of 6 MiB or more is read),
// for files of 6 MiB or more, one for every 1.5 MiB of the file.
ScanOptions machine_scan_options();

// The number of threads that `options` give for reading `bytes` of a file:
// 1 means the sequential scan. The usable CPUs are counted only for a file
// of `parallel_from` bytes or more.
unsigned scan_threads(std::uint64_t bytes, const ScanOptions& options);

}  // namespace eigspan
