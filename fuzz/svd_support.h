// What the SVD-file fuzz targets share: one reading of an SVD file by the
// reader, with everything that it gives, and the comparison of two.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/contribution.h"
#include "core/matrix_records.h"
#include "core/svd_file.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "platform/output.h"

namespace eigspan_fuzz {

// The failure flag, message, screen text, iteration number, dimension,
// singular values and matrix of one reading; two are equal when all but the
// arrays agree and, after a success, the arrays bit for bit too (after a
// failure their contents are undefined). A reading with the matrix kept as
// records has, after a success, the contributions for every dimension from
// -1 to n + 1 (n rows each) in place of the matrix.
struct SvdRun {
  int flag = 0;
  std::string message;
  std::string screen;
  eigspan::SvdResult svd;
  std::vector<float> singular;
  std::vector<float> matrix;
  bool recorded = false;
  bool contributions_whole = true;  // no record lost
  std::vector<eigspan::Contribution> contributions;

  bool operator==(const SvdRun& o) const {
    auto same_bits = [](const std::vector<float>& x, const std::vector<float>& y) {
      return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0;
    };
    return flag == o.flag && message == o.message && screen == o.screen && svd.iteration == o.svd.iteration &&
           svd.dimension == o.svd.dimension &&
           (flag != 0 || (same_bits(singular, o.singular) && same_bits(matrix, o.matrix)));
  }
};

// Whether `kept`, read with the matrix kept as records, gives what `plain`
// gives: the same failure flag, message, screen text, iteration number and
// dimension and, after a success, bit for bit the same singular values and,
// for every dimension from -1 to n + 1, the contributions that scan_row
// gives on the matrix of `plain`.
inline bool same_contributions(const SvdRun& plain, const SvdRun& kept) {
  if (plain.flag != kept.flag || plain.message != kept.message || plain.screen != kept.screen ||
      plain.svd.iteration != kept.svd.iteration || plain.svd.dimension != kept.svd.dimension)
    return false;
  if (plain.flag != 0) return true;
  const std::size_t n = plain.singular.size();
  if (kept.singular.size() != n ||
      std::memcmp(plain.singular.data(), kept.singular.data(), n * sizeof(float)) != 0 ||
      !kept.contributions_whole || kept.contributions.size() != (n + 3) * n)
    return false;
  const eigspan::Contribution* c = kept.contributions.data();
  for (auto d = std::int32_t{-1}; d <= static_cast<std::int32_t>(n) + 1; ++d) {
    for (std::size_t r = 0; r < n; ++r, ++c) {
      const eigspan::Contribution e =
          eigspan::scan_row(std::span<const float>(plain.matrix).subspan(r * n, n), d);
      if (std::bit_cast<std::uint32_t>(e.highest) != std::bit_cast<std::uint32_t>(c->highest) ||
          e.highest_eigenvector != c->highest_eigenvector ||
          std::bit_cast<std::uint32_t>(e.lowest) != std::bit_cast<std::uint32_t>(c->lowest) ||
          e.lowest_eigenvector != c->lowest_eigenvector)
        return false;
    }
  }
  return true;
}

inline std::string describe(const SvdRun& r) {
  std::string s = "flag " + std::to_string(r.flag) + ", iteration " + std::to_string(r.svd.iteration) +
                  ", dimension " + std::to_string(r.svd.dimension) + ", " + r.message;
  for (float v : r.singular) s += " " + std::to_string(v);
  s += " |";
  if (r.recorded) {
    s += " records" + std::string(r.contributions_whole ? "" : " lost") + ":";
    for (const eigspan::Contribution& c : r.contributions)
      s += " " + std::to_string(c.highest) + "@" + std::to_string(c.highest_eigenvector) + "/" +
           std::to_string(c.lowest) + "@" + std::to_string(c.lowest_eigenvector);
  } else {
    for (float v : r.matrix) s += " " + std::to_string(v);
  }
  return s;
}

// Runs svdread on the file or svdscan on `bytes` in memory (through blocks
// of `block` bytes, on a device that fails at `fail_at`), reading the file
// as `options` say; with `records`, the matrix kept as records, its memory
// right after the singular values' (one array for both, as a caller may
// hand them), a matrix of up to `small_bytes` bytes counting as small.
inline SvdRun read_svd(const std::string& path, std::string_view bytes, bool from_file, std::size_t n,
                       std::size_t block, std::size_t fail_at = static_cast<std::size_t>(-1),
                       const eigspan::ScanOptions& options = {}, bool records = false,
                       std::size_t small_bytes = 0) {
  eigspan::Channel& channel = eigspan_fuzz::channel_for(block);
  eigspan::StringOutput screen;
  eigspan::MessageBuffer message;
  SvdRun r;
  r.singular.assign(n, -3.5f);
  r.matrix.assign(n * n, -2.25f);
  r.svd.iteration = -11;
  r.svd.dimension = -13;
  eigspan::MatrixRecords kept(small_bytes);
  eigspan::MatrixRecords* const to = records ? &kept : nullptr;
  r.recorded = records;
  std::vector<float> joined;
  std::span<float> singular(r.singular);
  std::span<float> matrix(r.matrix);
  if (records) {
    joined.assign(n + n * n, -2.25f);
    singular = std::span<float>(joined).first(n);
    matrix = std::span<float>(joined).subspan(n);
  }
  if (from_file) {
    r.flag = eigspan::svdread(eigspan::FileName(path), channel, screen, singular, matrix, r.svd, message,
                              options, to);
  } else {
    channel.open_memory(bytes, fail_at);
    r.flag = eigspan::svdscan(path, channel, screen, singular, matrix, r.svd, message, options, to);
  }
  if (records) r.singular.assign(singular.begin(), singular.end());
  if (records && r.flag == 0) {
    std::vector<eigspan::Contribution> rows(n);
    for (auto d = std::int32_t{-1}; d <= static_cast<std::int32_t>(n) + 1; ++d) {
      r.contributions_whole = kept.contributions(d, rows) && r.contributions_whole;
      r.contributions.insert(r.contributions.end(), rows.begin(), rows.end());
    }
  }
  r.message.assign(message.view().substr(0, eigspan::trimmed_length(message.view())));
  r.screen = screen.text();
  return r;
}

}  // namespace eigspan_fuzz
