// The arrays that the input sizes, obtained without touching their memory.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>

namespace eigspan {

// Obtains `count` elements of the plain type T, left uninitialised, so that
// no page of them is touched before it is filled. Returns null when they
// cannot be obtained, also when their size in bytes cannot be counted.
template <class T>
std::unique_ptr<T[]> obtain_untouched(std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// A run's eigenvector matrix (`order` by `order` single-precision values)
// and its singular values (`order` values), each obtained untouched. Either
// is null when it cannot be obtained, also when the matrix's size cannot be
// counted (n is at most 2^31 - 1, so the n * n values are countable in a
// 64-bit size; where a narrower size cannot count them, they cannot be
// obtained either).
struct EigenArrays {
  std::unique_ptr<float[]> matrix;
  std::unique_ptr<float[]> singular;
  bool obtained() const { return matrix && singular; }
};

inline EigenArrays obtain_eigen_arrays(std::size_t order) {
  const bool countable = order == 0 || order <= std::numeric_limits<std::size_t>::max() / order;
  EigenArrays arrays;
  if (countable) arrays.matrix = obtain_untouched<float>(order * order);
  arrays.singular = obtain_untouched<float>(order);
  return arrays;
}

}  // namespace eigspan
