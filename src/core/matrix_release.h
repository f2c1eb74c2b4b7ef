// The eigenvector matrix handed back to the system when the run is done
// with it, on many threads at once.
#pragma once

#include <cstddef>
#include <span>

namespace eigspan {

// Hands the memory of `matrix`, whose values are no longer needed, back to
// the system on up to `threads` threads (0: usable_threads), each its
// share: one thread takes about a tenth of a second for a matrix of
// 1.6 GB, which it would otherwise spend when the memory is freed, at the
// end of the run. A small matrix is left to be freed as it is. The values
// must not be read afterwards; the memory is still the caller's to free.
void release_matrix(std::span<float> matrix, unsigned threads);

}  // namespace eigspan
