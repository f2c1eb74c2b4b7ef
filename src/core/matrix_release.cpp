// The matrix handed back to the system on many threads.
#include "core/matrix_release.h"

#include <algorithm>
#include <cstddef>

#include "core/thread_pool.h"
#include "platform/memory.h"

namespace eigspan {

namespace {

// The least share of a matrix for a thread of its own to hand back: below
// it, a thread costs more to start than it saves.
constexpr std::size_t kReleaseShare = std::size_t{64} << 20;

}  // namespace

void release_matrix(std::span<float> matrix, unsigned threads) {
  const std::size_t wanted = matrix.size_bytes() / kReleaseShare;
  if (wanted < 2) return;
  ThreadPool pool;
  const std::size_t parts = pool.start(std::min<std::size_t>(usable_threads(threads), wanted));
  struct Release {
    std::span<float> matrix;
    std::size_t parts;
  } release{matrix, parts};
  pool.for_each_thread(
      [](void* context, std::size_t self, unsigned /*round*/) {
        const Release& r = *static_cast<const Release*>(context);
        const std::size_t from = r.matrix.size() * self / r.parts;
        const std::size_t to = r.matrix.size() * (self + 1) / r.parts;
        platform::release_pages(r.matrix.data() + from, (to - from) * sizeof(float));
      },
      &release);
}

}  // namespace eigspan
