// The whole program with a given number of threads for the SVD file:
//
//   eigspan-bench-threads [--timings] THREADS[:STRETCH[:FROM]] zelkfile outfile
//
// runs exactly as eigspan zelkfile outfile does, but for the thread count
// (1: the sequential scan; 0: as eigspan itself chooses them, otherwise
// exactly that many for a file of 6 MiB or more) and,
// when given, the stretch in KiB that each thread summarises at a time and
// the size in KiB from which an SVD file is read in parallel. For the
// benchmark's scaling table, and for measuring where the parallel scan
// starts to pay. With --timings it then writes to standard error where the
// parallel scan's time went: its phases, the owner's walk between them,
// and each thread's time at work and idle.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "core/svd_file.h"
#include "eigspan/report.h"
#include "eigspan/run.h"
#include "platform/output.h"
#include "platform/process.h"

namespace {

double seconds(std::uint64_t nanoseconds) { return static_cast<double>(nanoseconds) * 1e-9; }

// Minimum, median and maximum of `values`, in seconds.
void print_spread(const char* what, std::vector<std::uint64_t> values) {
  std::sort(values.begin(), values.end());
  std::fprintf(stderr, " %s %.4f/%.4f/%.4f", what, seconds(values.front()),
               seconds(values[values.size() / 2]), seconds(values.back()));
}

void print_timings(const eigspan::ScanTimings& t) {
  if (t.busy_nanoseconds.empty()) {
    std::fputs("timings: no parallel scan\n", stderr);
    return;
  }
  const std::uint64_t phases = t.summarise.nanoseconds + t.copy.nanoseconds + t.touch.nanoseconds;
  std::fprintf(stderr,
               "timings: reader %.4f s; summarise %llu x %.4f s; copy %llu x %.4f s; touch %llu x %.4f s; "
               "owner alone %.4f s\n",
               seconds(t.total_nanoseconds), static_cast<unsigned long long>(t.summarise.count),
               seconds(t.summarise.nanoseconds), static_cast<unsigned long long>(t.copy.count),
               seconds(t.copy.nanoseconds), static_cast<unsigned long long>(t.touch.count),
               seconds(t.touch.nanoseconds),
               seconds(t.total_nanoseconds - std::min(phases, t.total_nanoseconds)));
  // A helper thread is idle for the reader's life less its work; the owner
  // for the phases less its share of them.
  std::vector<std::uint64_t> idle;
  for (std::size_t i = 0; i < t.busy_nanoseconds.size(); ++i) {
    const std::uint64_t span = i == 0 ? phases : t.total_nanoseconds;
    idle.push_back(span - std::min(span, t.busy_nanoseconds[i]));
  }
  std::fprintf(stderr, "threads: %zu; min/median/max s:", t.busy_nanoseconds.size());
  print_spread("busy", t.busy_nanoseconds);
  print_spread("reading", t.read_nanoseconds);
  print_spread("idle", idle);
  std::fputc('\n', stderr);
  std::fputs("idle s by thread:", stderr);
  for (const std::uint64_t ns : idle) std::fprintf(stderr, " %.4f", seconds(ns));
  std::fputc('\n', stderr);
}

}  // namespace

int main(int argc, char** argv) {
  const bool timed = argc > 1 && std::strcmp(argv[1], "--timings") == 0;
  if (timed) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fputs("usage: eigspan-bench-threads [--timings] THREADS[:STRETCH[:FROM]] zelkfile outfile\n",
               stderr);
    return 2;
  }
  eigspan::platform::start_process();
  eigspan::ScanOptions options = eigspan::machine_scan_options();
  char* rest = nullptr;
  const long threads = std::strtol(argv[1], &rest, 10);
  if (threads > 0) {
    options.threads = static_cast<unsigned>(threads);
    options.bytes_per_thread = 0;  // exactly that many, for every file of the size
  }
  if (*rest == ':') options.stretch = static_cast<std::size_t>(std::strtoul(rest + 1, &rest, 10)) * 1024;
  if (*rest == ':') options.parallel_from = std::strtoull(rest + 1, &rest, 10) * 1024;
  eigspan::ScanTimings timings;
  if (timed) options.timings = &timings;
  eigspan::ScreenOutput screen(eigspan::kEigspanProgram);
  const int status = eigspan::run({argv + 2, static_cast<std::size_t>(argc - 2)}, screen, options);
  screen.flush();
  if (timed) print_timings(timings);
  return status;
}
