// The solution space of a run's eigenvector matrix: how many eigenvectors
// it spans, and how much of a parameter lies within it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace eigspan {

// The number of eigenvectors within the solution space: the smaller of
// `dimension` and `n`, 0 for a dimension of 0 or less.
std::size_t solution_columns(std::int32_t dimension, std::size_t n);

// A parameter's identifiability: the sum of the squares of the components
// of its matrix row `row` in columns 1 to the smaller of `dimension` and its
// length, in double precision, added in column order.
double identifiability(std::span<const float> row, std::int32_t dimension);

}  // namespace eigspan
