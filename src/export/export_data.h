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

// The number of bands that `columns` eigenvectors are divided into, and the
// first column (from 0) of band `band`; band `bands` is the end.
std::size_t share_bands(std::size_t columns);
std::size_t band_start(std::size_t band, std::size_t bands, std::size_t columns);

// Appends `bytes` to `out` as UTF-8: every maximal stretch that cannot
// begin a valid sequence, or a sequence cut short, becomes U+FFFD (over-long
// forms, surrogates and code points above U+10FFFF are invalid). Returns
// true when anything was replaced.
bool valid_utf8(std::string_view bytes, std::string& out);

// Fills `run.rows` from the parameter table (its adjustable entries, the
// k-th of which owns row k of the matrix), scanning the rows and summing
// their squares with up to `threads` threads, and sets the file names.
void gather_rows(ExportRun& run, const ParameterTable& table, std::string_view control_file,
                 std::string_view svd_file, unsigned threads);

// The shortest decimal text that reads back as the same value (inf, -inf
// and nan for those), appended to `out`.
void append_number(std::string& out, float value);
void append_number(std::string& out, double value);
void append_integer(std::string& out, std::int64_t value);

// Appends `text` (valid UTF-8) escaped for XML and HTML text and attribute
// values; control characters, which neither may hold, become U+FFFD.
void append_markup(std::string& out, std::string_view text);

// The four outputs, each the whole file.
std::string csv_text(const ExportRun& run);
std::string json_text(const ExportRun& run);
std::string svg_text(const ExportRun& run);
std::string html_text(const ExportRun& run);

}  // namespace eigspan
