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

}  // namespace eigspan
