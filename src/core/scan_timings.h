// Where the time of a parallel scan of an SVD file goes, for the
// benchmarks: the phases that the threads carry out together, the owner's
// walk through the summaries between them, and each thread's time at work.
// Collected only where a caller asks for it (ScanOptions::timings).
#pragma once

#include <cstdint>
#include <vector>

namespace eigspan {

struct ScanTimings {
  // Phases of one kind: how many were carried out, and their wall time as
  // the owning thread saw it (from handing the phase out to its end).
  struct Phases {
    std::uint64_t count = 0;
    std::uint64_t nanoseconds = 0;
  };
  Phases summarise;  // stretches read and summarised (with the copies of the window before)
  Phases copy;       // the last copies, where a read ends the walk
  Phases touch;      // the matrix's pages written first
  // The parallel reader's life, from its start to the end of its reading
  // (its threads end after it, while the run goes on): what the phases
  // leave of it is the owner's own work (the walk through the summaries).
  std::uint64_t total_nanoseconds = 0;
  // For each thread (0: the owner), its time at work in the phases, and
  // the part of it spent reading the file's bytes.
  std::vector<std::uint64_t> busy_nanoseconds;
  std::vector<std::uint64_t> read_nanoseconds;
};

}  // namespace eigspan
