// The contribution scan, on one thread or shared among several.
#include "core/contribution.h"

#include <algorithm>
#include <cmath>

#include "core/thread_pool.h"

namespace eigspan {

std::size_t solution_columns(std::int32_t dimension, std::size_t n) {
  return dimension <= 0 ? 0 : std::min(static_cast<std::size_t>(dimension), n);
}

namespace {

// The comparisons of scan_row for component `j` (from 0) of magnitude `a`.
void compare(Contribution& c, float a, std::size_t j) {
  if (a > c.highest) {
    c.highest = a;
    c.highest_eigenvector = static_cast<std::int32_t>(j + 1);
  }
  if (a < c.lowest) {
    c.lowest = a;
    c.lowest_eigenvector = static_cast<std::int32_t>(j + 1);
  }
}

}  // namespace

Contribution scan_row(std::span<const float> row, std::int32_t dimension) {
  Contribution c;
  const std::size_t columns = solution_columns(dimension, row.size());
  for (std::size_t j = 0; j < columns; ++j)
    compare(c, std::fabs(row[j]), j);  // the sign bit cleared: minus zero becomes zero
  return c;
}

Contribution scan_row(std::span<const float> row, std::int32_t dimension, std::span<const std::size_t> starts,
                      double& sum, std::span<double> parts) {
  Contribution c;
  const std::size_t columns = solution_columns(dimension, row.size());
  sum = 0.0;
  // One range of all the columns where no parts are asked for.
  const std::size_t ranges = starts.empty() ? 1 : starts.size();
  for (std::size_t r = 0; r < ranges; ++r) {
    const std::size_t from = starts.empty() ? 0 : starts[r];
    const std::size_t to = r + 1 < ranges ? starts[r + 1] : columns;
    double part = 0.0;
    for (std::size_t j = from; j < to; ++j) {
      compare(c, std::fabs(row[j]), j);
      const auto v = static_cast<double>(row[j]);
      sum += v * v;
      part += v * v;
    }
    if (!starts.empty()) parts[r] = part;
  }
  return c;
}

void scan_rows(std::span<const float> matrix, std::size_t n, std::int32_t dimension, unsigned threads,
               std::span<Contribution> rows, const SquareSums& squares) {
  // Below a few million components, starting threads costs more than it saves.
  const std::size_t columns = solution_columns(dimension, n);
  const std::size_t wanted = n * columns / (std::size_t{1} << 21);
  const std::size_t parts = wanted > 1 ? std::min<std::size_t>(usable_threads(threads), wanted) : 1;
  struct Scan {
    std::span<const float> matrix;
    std::size_t n;
    std::int32_t dimension;
    std::span<Contribution> rows;
    const SquareSums& squares;
    std::size_t parts;
  } scan{matrix, n, dimension, rows, squares, 1};
  ThreadPool pool;
  if (parts > 1) scan.parts = pool.start(parts);
  // Each thread its share of the rows; the contributions alone where no
  // sums are asked for.
  pool.for_each_thread(
      [](void* context, std::size_t self, unsigned /*round*/) {
        const Scan& s = *static_cast<const Scan*>(context);
        const std::size_t from = s.n * self / s.parts;
        const std::size_t to = s.n * (self + 1) / s.parts;
        if (s.squares.sums.empty()) {
          for (std::size_t k = from; k < to; ++k)
            s.rows[k] = scan_row(s.matrix.subspan(k * s.n, s.n), s.dimension);
          return;
        }
        const std::size_t ranges = s.squares.starts.size();
        for (std::size_t k = from; k < to; ++k)
          s.rows[k] =
              scan_row(s.matrix.subspan(k * s.n, s.n), s.dimension, s.squares.starts, s.squares.sums[k],
                       ranges == 0 ? std::span<double>() : s.squares.parts.subspan(k * ranges, ranges));
      },
      &scan);
}

}  // namespace eigspan
