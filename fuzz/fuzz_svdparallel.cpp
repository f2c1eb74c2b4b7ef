// Fuzz target: the parallel scan of an SVD file against the sequential scan.
//
// Input: the SVD file's contents. The adjustable count n is
// 1 + (last byte mod 8); the thread count (2 to 4) and the stretch that each
// thread summarises at a time (1 to 64 bytes, so that lines cross stretches
// everywhere; for one input in eight, 2100 to 4099 bytes, where a short line
// of fixed fields is summarised in one run) come from a hash of the input. Both scans read the bytes from
// memory, once whole and once on a device that fails at an offset taken from
// the hash; and both read them from a file, the parallel scan by positioned
// reads of its descriptor, handing lines over to the channel's own reads.
//
// Invariant: each time, the two give the same failure flag, message, screen
// text, iteration number and dimension and, after a success, bit for bit
// the same singular values and matrix (after a failure the run uses
// neither). Each scan is also made with the matrix kept as records: the
// same flag, message, screen text, iteration number, dimension and
// singular values, and for every dimension from -1 to n + 1 the
// contributions that scan_row gives on the sequential scan's matrix.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "svd_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t n = size == 0 ? 1 : 1 + data[size - 1] % 8;
  const std::size_t h = eigspan_fuzz::hash(bytes);
  eigspan::ScanOptions parallel;
  parallel.threads = 2 + static_cast<unsigned>(h % 3);
  parallel.stretch = (h >> 20) % 8 == 0 ? 2100 + (h >> 4) % 2000 : 1 + (h >> 4) % 64;
  parallel.parallel_from = 0;
  for (const std::size_t fail_at : {static_cast<std::size_t>(-1), (h >> 12) % (size + 1)}) {
    const eigspan_fuzz::SvdRun sequential = eigspan_fuzz::read_svd("case.svd", bytes, false, n, 7, fail_at);
    const eigspan_fuzz::SvdRun both =
        eigspan_fuzz::read_svd("case.svd", bytes, false, n, 7, fail_at, parallel);
    if (!(sequential == both))
      eigspan_fuzz::fail("the parallel scan differs from the sequential one",
                         eigspan_fuzz::describe(sequential) + "\n" + eigspan_fuzz::describe(both));
    // In order and in parallel with candidates, and in order with the
    // small matrix read in place.
    struct Way {
      eigspan::ScanOptions options;
      std::size_t small_bytes;
    };
    for (const Way& way : {Way{{}, 0}, Way{parallel, 0}, Way{{}, eigspan::MatrixRecords::kSmallBytes}}) {
      const eigspan_fuzz::SvdRun kept =
          eigspan_fuzz::read_svd("case.svd", bytes, false, n, 7, fail_at, way.options, true, way.small_bytes);
      if (!eigspan_fuzz::same_contributions(sequential, kept))
        eigspan_fuzz::fail("the scan with records kept differs from the sequential one",
                           eigspan_fuzz::describe(sequential) + "\n" + eigspan_fuzz::describe(kept));
    }
  }
  static const eigspan_fuzz::ScratchFile file("case.svd");
  file.write(bytes);
  const eigspan_fuzz::SvdRun sequential = eigspan_fuzz::read_svd(file.path(), bytes, true, n, 7);
  const eigspan_fuzz::SvdRun both = eigspan_fuzz::read_svd(file.path(), bytes, true, n, 7, 0, parallel);
  if (!(sequential == both))
    eigspan_fuzz::fail("the parallel scan of the file differs from the sequential one",
                       eigspan_fuzz::describe(sequential) + "\n" + eigspan_fuzz::describe(both));
  const eigspan_fuzz::SvdRun kept = eigspan_fuzz::read_svd(file.path(), bytes, true, n, 7, 0, parallel, true);
  if (!eigspan_fuzz::same_contributions(sequential, kept))
    eigspan_fuzz::fail("the parallel scan of the file with records kept differs from the sequential one",
                       eigspan_fuzz::describe(sequential) + "\n" + eigspan_fuzz::describe(kept));
  return 0;
}
