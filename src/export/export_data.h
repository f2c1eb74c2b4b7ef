// What eigspan-export writes, gathered once for every format: the run's
// figures and, per adjustable parameter, its contributions and its
// identifiability; and the text forms the formats share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contribution.h"
#include "control_file.h"
#include "solution_space.h"

namespace eigspan {

// The shares of the solution space that the chart tells apart: up to this
// many bands of neighbouring eigenvectors.
inline constexpr std::size_t kShareBands = 8;

// One adjustable parameter, in control-file order.
struct ExportRow {
  std::string name;  // valid UTF-8 (see valid_utf8)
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

// Appends `bytes` to `out` as UTF-8: every maximal stretch that cannot
// begin a valid sequence, or a sequence cut short, becomes U+FFFD (over-long
// forms, surrogates and code points above U+10FFFF are invalid). Returns
// true when anything was replaced.
bool valid_utf8(std::string_view bytes, std::string& out);

// Sets the identifiability and the band shares of rows `from` to `to`
// (exclusive) of `run.rows` from their matrix rows: the squares of the
// components in columns 1 to solution_columns, summed in double precision
// in column order; each band's share is the sum over its columns, so the
// shares of a row add up to its identifiability (to rounding).
void sum_squares(ExportRun& run, std::size_t from, std::size_t to);

// Fills `run.rows` from the parameter table (its adjustable entries, the
// k-th of which owns row k of the matrix), scanning the rows and summing
// their squares with up to `threads` threads, and sets the file names.
void gather_rows(ExportRun& run, const ParameterTable& table, std::string_view control_file,
                 std::string_view svd_file, unsigned threads);

// The shortest decimal text that reads back as the same value (inf, -inf
// and nan for those), appended to `out`: a single-precision value's own
// shortest text, not that of the double it widens to.
void append_number(std::string& out, float value);
void append_number(std::string& out, double value);
void append_integer(std::string& out, std::int64_t value);

// Appends `text` (valid UTF-8) escaped for XML and HTML text and attribute
// values: the five markup characters as references, and every code point
// that an XML document may not hold or that HTML takes as an error (the C0
// controls, DEL, the C1 controls U+0080 to U+009F, U+FFFE and U+FFFF) as
// U+FFFD. Every text that the SVG and HTML writers put in markup passes
// here.
void append_markup(std::string& out, std::string_view text);

// The four outputs, each the whole file.
std::string csv_text(const ExportRun& run);
std::string json_text(const ExportRun& run);
std::string svg_text(const ExportRun& run);
std::string html_text(const ExportRun& run);

}  // namespace eigspan
