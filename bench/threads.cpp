// The whole program with a given number of threads for the SVD file:
//
//   eigspan-bench-threads THREADS[:STRETCH[:FROM]] zelkfile outfile
//
// runs exactly as eigspan zelkfile outfile does, but for the thread count
// (1: the sequential scan; 0: as eigspan itself chooses them, otherwise
// exactly that many for a file of 6 MiB or more) and,
// when given, the stretch in KiB that each thread summarises at a time and
// the size in KiB from which an SVD file is read in parallel. For the
// benchmark's scaling table, and for measuring where the parallel scan
// starts to pay.
#include <cstdio>
#include <cstdlib>
#include <span>

#include "core/svd_file.h"
#include "eigspan/report.h"
#include "eigspan/run.h"
#include "platform/output.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: eigspan-bench-threads THREADS[:STRETCH[:FROM]] zelkfile outfile\n", stderr);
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
  eigspan::ScreenOutput screen(eigspan::kEigspanProgram);
  const int status = eigspan::run({argv + 2, static_cast<std::size_t>(argc - 2)}, screen, options);
  screen.flush();
  return status;
}
