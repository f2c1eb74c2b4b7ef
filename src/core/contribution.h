// The contribution scan: each adjustable parameter's highest and lowest
// eigenvector component (magnitudes) within the solution space and, where
// asked for, its sums of squares there, in one pass over the matrix rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace eigspan {

// The number of eigenvectors within the solution space, the columns that
// the scan reads of each row: the smaller of `dimension` and `n`, 0 for a
// dimension of 0 or less.
std::size_t solution_columns(std::int32_t dimension, std::size_t n);

// One adjustable parameter's highest and lowest contribution (magnitudes)
// within the solution space, with the numbers of the eigenvectors holding
// them; 0 for a number that the scan did not assign.
struct Contribution {
  float highest = 0.0f;
  std::int32_t highest_eigenvector = 0;
  float lowest = 1.0E25f;
  std::int32_t lowest_eigenvector = 0;
};

// Scans `row` (one matrix row) over columns 1 to solution_columns(dimension,
// row.size()): strict comparisons of the magnitudes (sign bit cleared)
// against 0.0 and 1.0E25 in single precision; a component that is not a
// number changes nothing.
Contribution scan_row(std::span<const float> row, std::int32_t dimension);

// The sums of squares that a scan adds up besides the contributions, each
// in double precision in column order: `sums` (one a row, or empty for
// none) takes each row's sum over the solution-space columns, its
// identifiability; `parts` (starts.size() a row, row k's at k *
// starts.size(), or empty for none) its sums over the ranges of columns
// (from 0) that `starts` begins, each range ending where the next begins,
// the last at the end of the solution space. `starts` is increasing, its
// first entry 0 and none beyond the solution space's columns.
struct SquareSums {
  std::span<double> sums;
  std::span<const std::size_t> starts;
  std::span<double> parts;
};

// scan_row on `row`, and its sum of squares in `sum` and its parts in
// `parts` (starts.size() entries) as SquareSums describes them, in the same
// pass.
Contribution scan_row(std::span<const float> row, std::int32_t dimension, std::span<const std::size_t> starts,
                      double& sum, std::span<double> parts);

// scan_row on each of the n rows of the n by n `matrix` (row k at k * n)
// into `rows` (n entries), with the sums that `squares` asks for. A large
// matrix is scanned by up to `threads` threads (0: usable_threads), as many
// as can be started, each taking its share of the rows.
void scan_rows(std::span<const float> matrix, std::size_t n, std::int32_t dimension, unsigned threads,
               std::span<Contribution> rows, const SquareSums& squares = {});

}  // namespace eigspan
