// What eigspan-export writes, gathered once for every format: the run's
// figures and, per adjustable parameter, its contributions and its
// identifiability.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/contribution.h"
#include "core/control_file.h"

namespace eigspan {

// The shares of the solution space that the chart tells apart: up to this
// many bands of neighbouring eigenvectors.
inline constexpr std::size_t kShareBands = 8;

// One adjustable parameter, in control-file order.
struct ExportRow {
  std::string name;  // valid UTF-8 (see append_utf8_with_replacement)
  bool log = false;  // transformation log, otherwise none
  Contribution contribution;
  double identifiability = 0.0;
  // Its identifiability's parts in the bands of share_bands (the rest 0).
  std::array<double, kShareBands> shares{};
};

// The run and its parameters. `matrix` (n by n, row k at k * n) and
// `singular` (n values) stay owned by the caller.
struct ExportRun {
  std::string control_file;  // valid UTF-8
  std::string svd_file;      // valid UTF-8
  std::int32_t iteration = 0;
  std::int32_t dimension = 0;
  std::span<const float> singular;
  std::span<const float> matrix;
  std::vector<ExportRow> rows;
  bool replaced = false;  // some name held bytes that are not UTF-8
};

// True when the run has no solution space (a dimension of 0 or less): the
// contributions and their eigenvector numbers are then missing figures,
// which the files show as such (an empty CSV field, null in JSON).
bool contributions_missing(std::int32_t dimension);

// The bands that `columns` eigenvectors are divided into: bands of the same
// number of neighbouring eigenvectors, the smallest number that makes at
// most kShareBands bands, the last band holding what remains. share_bands
// is the number of bands (0 for no columns); band_start the first column
// (from 0) of band `band`, and `columns` for band share_bands(columns) and
// beyond.
std::size_t share_bands(std::size_t columns);
std::size_t band_start(std::size_t band, std::size_t columns);

// Fills `run.rows` from the parameter table (its adjustable entries, the
// k-th of which owns row k of the matrix), and sets the file names. The
// rows are scanned once, with up to `threads` threads (scan_rows): the
// contributions; the identifiability, the sum of the squares of the
// components in columns 1 to solution_columns, in double precision in
// column order; and each band's share, the same sum over the band's
// columns, so that the shares of a row add up to its identifiability (to
// rounding).
void gather_rows(ExportRun& run, const ParameterTable& table, std::string_view control_file,
                 std::string_view svd_file, unsigned threads);

}  // namespace eigspan
