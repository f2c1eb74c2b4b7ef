// What the SVD-file fuzz targets share: one reading of an SVD file by the
// reader, with everything that it gives, and the comparison of two.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/svd_file.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "platform/output.h"

namespace eigspan_fuzz {

// The failure flag, message, screen text, iteration number, dimension,
// singular values and matrix of one reading; two are equal when all but the
// arrays agree and, after a success, the arrays bit for bit too (after a
// failure their contents are undefined).
struct SvdRun {
  int flag = 0;
  std::string message;
  std::string screen;
  eigspan::SvdResult svd;
  std::vector<float> singular;
  std::vector<float> matrix;

  bool operator==(const SvdRun& o) const {
    auto same_bits = [](const std::vector<float>& x, const std::vector<float>& y) {
      return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0;
    };
    return flag == o.flag && message == o.message && screen == o.screen && svd.iteration == o.svd.iteration &&
           svd.dimension == o.svd.dimension &&
           (flag != 0 || (same_bits(singular, o.singular) && same_bits(matrix, o.matrix)));
  }
};

inline std::string describe(const SvdRun& r) {
  std::string s = "flag " + std::to_string(r.flag) + ", iteration " + std::to_string(r.svd.iteration) +
                  ", dimension " + std::to_string(r.svd.dimension) + ", " + r.message;
  for (float v : r.singular) s += " " + std::to_string(v);
  s += " |";
  for (float v : r.matrix) s += " " + std::to_string(v);
  return s;
}

// Runs svdread on the file or svdscan on `bytes` in memory (through blocks
// of `block` bytes, on a device that fails at `fail_at`), reading the file
// as `options` say.
inline SvdRun read_svd(const std::string& path, std::string_view bytes, bool from_file, std::size_t n,
                       std::size_t block, std::size_t fail_at = static_cast<std::size_t>(-1),
                       const eigspan::ScanOptions& options = {}) {
  eigspan::Channel& channel = eigspan_fuzz::channel_for(block);
  eigspan::StringOutput screen;
  eigspan::MessageBuffer message;
  SvdRun r;
  r.singular.assign(n, -3.5f);
  r.matrix.assign(n * n, -2.25f);
  r.svd.iteration = -11;
  r.svd.dimension = -13;
  if (from_file) {
    r.flag = eigspan::svdread(eigspan::FileName(path), channel, screen, r.singular, r.matrix, r.svd, message,
                              options);
  } else {
    channel.open_memory(bytes, fail_at);
    r.flag = eigspan::svdscan(path, channel, screen, r.singular, r.matrix, r.svd, message, options);
  }
  r.message.assign(message.view().substr(0, eigspan::trimmed_length(message.view())));
  r.screen = screen.text();
  return r;
}

}  // namespace eigspan_fuzz
