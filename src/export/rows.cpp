// The gathering of eigspan-export's rows.
#include "rows.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "thread_pool.h"
#include "utf8.h"

namespace eigspan {

bool contributions_missing(std::int32_t dimension) { return dimension <= 0; }

namespace {

// The number of neighbouring eigenvectors in each band.
std::size_t band_width(std::size_t columns) { return (columns + kShareBands - 1) / kShareBands; }

}  // namespace

std::size_t share_bands(std::size_t columns) {
  if (columns == 0) return 0;
  const std::size_t width = band_width(columns);
  return (columns + width - 1) / width;
}

std::size_t band_start(std::size_t band, std::size_t columns) {
  if (columns == 0) return 0;
  return std::min(band * band_width(columns), columns);
}

void sum_squares(ExportRun& run, std::size_t from, std::size_t to) {
  const std::size_t n = run.singular.size();
  const std::size_t columns = solution_columns(run.dimension, n);
  const std::size_t bands = share_bands(columns);
  for (std::size_t k = from; k < to; ++k) {
    const float* row = run.matrix.data() + k * n;
    ExportRow& out = run.rows[k];
    double sum = 0.0;
    out.shares.fill(0.0);
    for (std::size_t band = 0; band < bands; ++band) {
      double part = 0.0;
      const std::size_t end = band_start(band + 1, columns);
      for (std::size_t j = band_start(band, columns); j < end; ++j) {
        const auto v = static_cast<double>(row[j]);
        sum += v * v;
        part += v * v;
      }
      out.shares[band] = part;
    }
    out.identifiability = sum;
  }
}

namespace {

// sum_squares over every row, by up to `threads` threads where the matrix
// is large enough for them to pay.
void sum_all_squares(ExportRun& run, unsigned threads) {
  const std::size_t n = run.rows.size();
  const std::size_t columns = solution_columns(run.dimension, run.singular.size());
  const std::size_t wanted = n * columns >> 21;
  const std::size_t parts = wanted > 1 ? std::min<std::size_t>(usable_threads(threads), wanted) : 1;
  std::vector<std::thread> helpers;
  std::size_t started = 1;  // this thread takes part 0
  try {
    helpers.reserve(parts - 1);
    for (; started < parts; ++started)
      helpers.emplace_back(sum_squares, std::ref(run), n * started / parts, n * (started + 1) / parts);
  } catch (const std::system_error&) {
    // The parts of the threads that could not be started, below.
  } catch (const std::bad_alloc&) {
  }
  sum_squares(run, 0, n / parts);
  sum_squares(run, n * started / parts, n);
  for (std::thread& t : helpers) t.join();
}

}  // namespace

void gather_rows(ExportRun& run, const ParameterTable& table, std::string_view control_file,
                 std::string_view svd_file, unsigned threads) {
  run.control_file.clear();
  run.svd_file.clear();
  run.replaced = append_utf8_with_replacement(control_file, run.control_file);
  run.replaced = append_utf8_with_replacement(svd_file, run.svd_file) || run.replaced;
  const std::size_t n = run.singular.size();
  std::vector<Contribution> scanned(n);
  scan_rows(run.matrix, n, run.dimension, threads, scanned);
  run.rows.clear();
  run.rows.reserve(n);
  std::size_t ordinal = 0;
  for (std::int32_t i = 0; i < table.size() && ordinal < n; ++i) {
    const auto entry = static_cast<std::size_t>(i);
    if (table.code(entry) < 0) continue;
    ExportRow row;
    const std::string_view name = table.name(entry).substr(0, trimmed_length(table.name(entry)));
    run.replaced = append_utf8_with_replacement(name, row.name) || run.replaced;
    row.log = table.code(entry) == kLog;
    row.contribution = scanned[ordinal];
    run.rows.push_back(std::move(row));
    ++ordinal;
  }
  sum_all_squares(run, threads);
}

}  // namespace eigspan
