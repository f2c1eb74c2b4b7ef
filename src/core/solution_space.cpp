// The solution space's columns and a row's sum of squares within them.
#include "solution_space.h"

#include <algorithm>

namespace eigspan {

std::size_t solution_columns(std::int32_t dimension, std::size_t n) {
  return dimension <= 0 ? 0 : std::min(static_cast<std::size_t>(dimension), n);
}

double identifiability(std::span<const float> row, std::int32_t dimension) {
  const std::size_t columns = solution_columns(dimension, row.size());
  double sum = 0.0;
  for (std::size_t j = 0; j < columns; ++j) {
    const auto v = static_cast<double>(row[j]);
    sum += v * v;
  }
  return sum;
}

}  // namespace eigspan
