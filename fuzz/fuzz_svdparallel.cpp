// Fuzz target: the parallel scan of an SVD file against the sequential scan.
//
// Input: the SVD file's contents. The adjustable count n is
// 1 + (last byte mod 8); the thread count (2 to 4) and the stretch that each
// thread summarises at a time (1 to 64 bytes, so that lines cross stretches
// everywhere) come from a hash of the input. Both scans read the bytes from
// memory, once whole and once on a device that fails at an offset taken from
// the hash.
//
// Invariant: each time, the two give the same failure flag, message, screen
// text, iteration number and dimension and, after a success, bit for bit
// the same singular values and matrix (after a failure the run uses
// neither).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "channel.h"
#include "fuzz_support.h"
#include "output.h"
#include "svd_file.h"
#include "text.h"

namespace {

struct Result {
  int flag = 0;
  std::string message;
  std::string screen;
  eigspan::SvdResult svd;
  std::vector<float> singular;
  std::vector<float> matrix;
};

std::string differences(const Result& a, const Result& b) {
  auto same_bits = [](const std::vector<float>& x, const std::vector<float>& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0;
  };
  std::string d;
  if (a.flag != b.flag) d += "flag; ";
  if (a.message != b.message) d += "message \"" + a.message + "\" / \"" + b.message + "\"; ";
  if (a.screen != b.screen) d += "screen; ";
  if (a.svd.iteration != b.svd.iteration || a.svd.dimension != b.svd.dimension)
    d += "iteration or dimension; ";
  if (a.flag == 0 && !same_bits(a.singular, b.singular)) d += "singular values; ";
  if (a.flag == 0 && !same_bits(a.matrix, b.matrix)) d += "matrix; ";
  return d;
}

Result scan(std::string_view bytes, std::size_t n, const eigspan::ScanOptions& options, std::size_t fail_at) {
  eigspan::Channel& channel = eigspan_fuzz::channel_for(7);
  channel.open_memory(bytes, fail_at);
  eigspan::StringOutput screen;
  eigspan::MessageBuffer message;
  Result r;
  r.singular.assign(n, -3.5f);
  r.matrix.assign(n * n, -2.25f);
  r.svd.iteration = -11;
  r.svd.dimension = -13;
  r.flag = eigspan::svdscan("case.svd", channel, screen, r.singular, r.matrix, r.svd, message, options);
  r.message.assign(message.trimmed());
  r.screen = screen.text();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t n = size == 0 ? 1 : 1 + data[size - 1] % 8;
  const std::size_t h = eigspan_fuzz::hash(bytes);
  eigspan::ScanOptions parallel;
  parallel.threads = 2 + static_cast<unsigned>(h % 3);
  parallel.stretch = 1 + (h >> 4) % 64;
  parallel.parallel_from = 0;
  for (const std::size_t fail_at : {static_cast<std::size_t>(-1), (h >> 12) % (size + 1)}) {
    const Result sequential = scan(bytes, n, eigspan::ScanOptions(), fail_at);
    const Result both = scan(bytes, n, parallel, fail_at);
    const std::string d = differences(sequential, both);
    eigspan_fuzz::check(d.empty(), "the parallel scan differs from the sequential one", d);
  }
  return 0;
}
