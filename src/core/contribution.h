// The contribution scan: each adjustable parameter's highest and lowest
// eigenvector component (magnitudes) within the solution space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace eigspan {

// One adjustable parameter's highest and lowest contribution (magnitudes)
// within the solution space, with the numbers of the eigenvectors holding
// them; 0 for a number that the scan did not assign.
struct Contribution {
  float highest = 0.0f;
  std::int32_t highest_eigenvector = 0;
  float lowest = 1.0E25f;
  std::int32_t lowest_eigenvector = 0;
};

// Scans `row` (one matrix row) over columns 1 to the smaller of `dimension`
// and its length: strict comparisons of the magnitudes (sign bit cleared)
// against 0.0 and 1.0E25 in single precision; a component that is not a
// number changes nothing.
Contribution scan_row(std::span<const float> row, std::int32_t dimension);

// scan_row on each of the n rows of the n by n `matrix` (row k at k * n)
// into `rows` (n entries). A large matrix is scanned by up to `threads`
// threads (0: usable_threads), as many as can be started, each taking its
// share of the rows.
void scan_rows(std::span<const float> matrix, std::size_t n, std::int32_t dimension, unsigned threads,
               std::span<Contribution> rows);

}  // namespace eigspan
