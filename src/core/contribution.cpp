// The contribution scan, on one thread or shared among several.
#include "contribution.h"

#include <algorithm>
#include <cmath>

#include "thread_pool.h"

namespace eigspan {

Contribution scan_row(std::span<const float> row, std::int32_t dimension) {
  Contribution c;
  const std::size_t columns = dimension <= 0 ? 0 : std::min(static_cast<std::size_t>(dimension), row.size());
  for (std::size_t j = 0; j < columns; ++j) {
    const float a = std::fabs(row[j]);  // the sign bit cleared: minus zero becomes zero
    if (a > c.highest) {
      c.highest = a;
      c.highest_eigenvector = static_cast<std::int32_t>(j + 1);
    }
    if (a < c.lowest) {
      c.lowest = a;
      c.lowest_eigenvector = static_cast<std::int32_t>(j + 1);
    }
  }
  return c;
}

void scan_rows(std::span<const float> matrix, std::size_t n, std::int32_t dimension, unsigned threads,
               std::span<Contribution> rows) {
  // Below a few million components, starting threads costs more than it saves.
  const std::size_t columns = dimension <= 0 ? 0 : std::min(static_cast<std::size_t>(dimension), n);
  const std::size_t wanted = n * columns / (std::size_t{1} << 21);
  const std::size_t parts = wanted > 1 ? std::min<std::size_t>(usable_threads(threads), wanted) : 1;
  struct Scan {
    std::span<const float> matrix;
    std::size_t n;
    std::int32_t dimension;
    std::span<Contribution> rows;
    std::size_t parts;
  } scan{matrix, n, dimension, rows, 1};
  ThreadPool pool;
  if (parts > 1) scan.parts = pool.start(parts);
  // Each thread its share of the rows.
  pool.run(
      [](void* context, std::size_t self, unsigned /*round*/) {
        const Scan& s = *static_cast<const Scan*>(context);
        for (std::size_t k = s.n * self / s.parts; k < s.n * (self + 1) / s.parts; ++k)
          s.rows[k] = scan_row(s.matrix.subspan(k * s.n, s.n), s.dimension);
      },
      &scan);
}

}  // namespace eigspan
