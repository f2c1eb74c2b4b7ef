// The gathering of eigspan-export's rows.
#include "export/rows.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "export/utf8.h"

namespace eigspan {

bool contributions_missing(std::int32_t dimension) { return dimension <= 0; }

namespace {

// The number of neighbouring eigenvectors in each band.
std::size_t band_width(std::size_t columns) { return (columns + kShareBands - 1) / kShareBands; }

}  // namespace

// Rounds up twice: 20 columns give a width of (20 + 7) / 8 = 3 and (20 + 2) / 3 = 7 bands, the
// last of 2 columns. Zero columns return early, since their width of 0 would be a divisor.
std::size_t share_bands(std::size_t columns) {
  if (columns == 0) return 0;
  const std::size_t width = band_width(columns);
  return (columns + width - 1) / width;
}

std::size_t band_start(std::size_t band, std::size_t columns) {
  if (columns == 0) return 0;
  // The clamp makes the start after the last band the end of the columns: with 20 columns, band 7
  // gives min(21, 20) = 20.
  return std::min(band * band_width(columns), columns);
}

void gather_rows(ExportRun& run, const ParameterTable& table, std::string_view control_file,
                 std::string_view svd_file, unsigned threads) {
  run.control_file.clear();
  run.svd_file.clear();
  run.replaced = append_utf8_with_replacement(control_file, run.control_file);
  // The call stands left of the || so that it runs, and fills svd_file, even when the first name
  // already had bytes replaced.
  run.replaced = append_utf8_with_replacement(svd_file, run.svd_file) || run.replaced;
  // The contributions, the identifiability and its shares in the bands, in
  // one scan of the rows.
  const std::size_t n = run.singular.size();
  const std::size_t columns = solution_columns(run.dimension, n);
  const std::size_t bands = share_bands(columns);
  // A fixed array is enough because share_bands never exceeds kShareBands.
  std::array<std::size_t, kShareBands> starts{};
  for (std::size_t band = 0; band < bands; ++band) starts[band] = band_start(band, columns);
  std::vector<Contribution> scanned(n);
  std::vector<double> sums(n);
  // Laid out by row: the shares of row k start at k * bands.
  std::vector<double> shares(n * bands);
  scan_rows(run.matrix, n, run.dimension, threads, scanned, {sums, {starts.data(), bands}, shares});
  run.rows.clear();
  run.rows.reserve(n);
  std::size_t ordinal = 0;
  // Stops at n rows even if the table has more adjustable entries, as the scanned results hold
  // only n.
  for (std::int32_t i = 0; i < table.size() && ordinal < n; ++i) {
    const auto entry = static_cast<std::size_t>(i);
    // Entries with a negative code are skipped without advancing ordinal, which keeps it the
    // matrix row of the next adjustable entry.
    if (table.code(entry) < 0) continue;
    ExportRow row;
    const std::string_view name = table.name(entry).substr(0, trimmed_length(table.name(entry)));
    run.replaced = append_utf8_with_replacement(name, row.name) || run.replaced;
    row.log = table.code(entry) == kLog;
    row.contribution = scanned[ordinal];
    row.identifiability = sums[ordinal];
    // Copies only the bands in use; the rest of row.shares keeps its initial 0.
    std::copy_n(shares.begin() + static_cast<std::ptrdiff_t>(ordinal * bands), bands, row.shares.begin());
    run.rows.push_back(std::move(row));
    ++ordinal;
  }
}

}  // namespace eigspan
