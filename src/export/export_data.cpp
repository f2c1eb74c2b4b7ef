// The gathering of eigspan-export's rows and the text forms its formats share.
#include "export_data.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "thread_pool.h"

namespace eigspan {

// Turns a run's matrix and parameter table into the rows that the output formats write.
// gather_rows makes the names valid UTF-8, scans the contributions and builds the rows, and only
// then has the squares summed, since the summing writes into rows that must already exist. The
// band functions fix how the summing splits the columns. The append functions make the text of
// numbers and names, append_markup relying on input that is already valid UTF-8.
bool contributions_missing(std::int32_t dimension) { return dimension <= 0; }

namespace {

// The number of neighbouring eigenvectors in each band.
std::size_t band_width(std::size_t columns) { return (columns + kShareBands - 1) / kShareBands; }

}  // namespace

// The width is rounded up, so there can be fewer than eight bands: 20 columns give width 3 and (20
// + 2) / 3 = 7 bands, the last with two columns. No columns would give width 0 and a division by
// it, hence the early return.
std::size_t share_bands(std::size_t columns) {
  if (columns == 0) return 0;
  const std::size_t width = band_width(columns);
  return (columns + width - 1) / width;
}

std::size_t band_start(std::size_t band, std::size_t columns) {
  if (columns == 0) return 0;
  // With 20 columns, band 7 would start at 21; the cap makes it 20, so a band's end can be taken
  // as the start of the next, even for the last band.
  return std::min(band * band_width(columns), columns);
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of `s`, or 0 when
// none begins there.
std::size_t sequence_length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Read without a size check: the caller must pass at least one byte.
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // These bounds hold for the second byte only, which some leads narrow; later bytes may take the
  // full continuation range.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // over-long
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // over-long
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // Must come before the bytes after the lead are read, as the text may end inside a sequence.
  if (s.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// The bytes that one U+FFFD stands for at the start of `s`, where no valid
// sequence begins: a lead byte with the continuation bytes that may follow
// it, or one byte.
std::size_t invalid_length(std::string_view s) {
  // Starting at one byte means valid_utf8 moves forward on each pass. E2 82 41 gives 2, so one
  // replacement and then the letter A; E0 80 gives 1, since 80 may not follow E0, and the 80 is
  // replaced on its own.
  std::size_t n = 1;
  while (n < s.size() && n < 4 && sequence_length(s.substr(0, n)) == 0) {
    const auto next = static_cast<unsigned char>(s[n]);
    if (next < 0x80 || next > 0xBF) break;
    // The continuation must fit the lead's range at the second byte.
    if (n == 1) {
      const auto lead = static_cast<unsigned char>(s[0]);
      const bool fits = (lead >= 0xC2 && lead <= 0xDF) || (lead == 0xE0 && next >= 0xA0) ||
                        (lead >= 0xE1 && lead <= 0xEC) || (lead == 0xED && next <= 0x9F) ||
                        (lead >= 0xEE && lead <= 0xEF) || (lead == 0xF0 && next >= 0x90) ||
                        (lead >= 0xF1 && lead <= 0xF3) || (lead == 0xF4 && next <= 0x8F);
      if (!fits) break;
    }
    ++n;
  }
  return n;
}

}  // namespace

bool valid_utf8(std::string_view bytes, std::string& out) {
  bool replaced = false;
  while (!bytes.empty()) {
    const std::size_t length = sequence_length(bytes);
    if (length != 0) {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    } else {
      out.append(kReplacement);
      bytes.remove_prefix(invalid_length(bytes));
      replaced = true;
    }
  }
  return replaced;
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
        // Widened before the multiplication, so that the square is not rounded to single
        // precision.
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
  // One part for each 2097152 components: 4000 rows of 4000 columns give 7, and anything under two
  // parts' worth stays on this thread.
  const std::size_t wanted = n * columns >> 21;
  const std::size_t parts = wanted > 1 ? std::min<std::size_t>(usable_threads(threads), wanted) : 1;
  std::vector<std::thread> helpers;
  std::size_t started = 1;  // this thread takes part 0
  try {
    // If this allocation fails, started is still 1 and this thread does all the rows below.
    helpers.reserve(parts - 1);
    for (; started < parts; ++started)
      helpers.emplace_back(sum_squares, std::ref(run), n * started / parts, n * (started + 1) / parts);
  } catch (const std::system_error&) {
    // The parts of the threads that could not be started, below.
  } catch (const std::bad_alloc&) {
  }
  sum_squares(run, 0, n / parts);
  // Takes the parts that no helper got: with 4 parts and started left at 2, the rows from n / 2
  // on. When all were started the range is empty.
  sum_squares(run, n * started / parts, n);
  // The helpers write into run by reference, so they must end before it is used again.
  for (std::thread& t : helpers) t.join();
}

}  // namespace

void gather_rows(ExportRun& run, const ParameterTable& table, std::string_view control_file,
                 std::string_view svd_file, unsigned threads) {
  run.control_file.clear();
  run.svd_file.clear();
  run.replaced = valid_utf8(control_file, run.control_file);
  // The call stands left of the ||, which would otherwise skip it, and leave the name empty, once
  // the first name had a replacement.
  run.replaced = valid_utf8(svd_file, run.svd_file) || run.replaced;
  const std::size_t n = run.singular.size();
  std::vector<Contribution> scanned(n);
  scan_rows(run.matrix, n, run.dimension, threads, scanned);
  run.rows.clear();
  run.rows.reserve(n);
  std::size_t ordinal = 0;
  for (std::int32_t i = 0; i < table.size() && ordinal < n; ++i) {
    const auto entry = static_cast<std::size_t>(i);
    // A skipped entry does not advance ordinal: if entries 0, 2 and 3 are adjustable, entry 3
    // takes the contribution of matrix row 2.
    if (table.code(entry) < 0) continue;
    ExportRow row;
    const std::string_view name = table.name(entry).substr(0, trimmed_length(table.name(entry)));
    run.replaced = valid_utf8(name, row.name) || run.replaced;
    row.log = table.code(entry) == kLog;
    row.contribution = scanned[ordinal];
    run.rows.push_back(std::move(row));
    ++ordinal;
  }
  sum_all_squares(run, threads);
}

void append_number(std::string& out, float value) {
  char text[64];
  // to_chars writes no terminating NUL; r.ptr marks the end of the text.
  const auto r = std::to_chars(text, text + sizeof text, value);
  out.append(text, r.ptr);
}

void append_number(std::string& out, double value) {
  // Ample room: the shortest text of a double needs at most 24 characters.
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, value);
  out.append(text, r.ptr);
}

void append_integer(std::string& out, std::int64_t value) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, value);
  out.append(text, r.ptr);
}

void append_markup(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out.append("&amp;");
        continue;
      case '<':
        out.append("&lt;");
        continue;
      case '>':
        out.append("&gt;");
        continue;
      case '"':
        out.append("&quot;");
        continue;
      case '\'':
        out.append("&#39;");
        continue;
      default:
        break;
    }
    // Tabs and line ends fall in this range too and are replaced.
    if (byte < 0x20 || byte == 0x7F) {
      out.append(kReplacement);
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // In valid UTF-8 the byte after C2 is at least 80, so the upper bound alone picks out these
      // controls.
      out.append(kReplacement);  // U+0080 to U+009F
      // Steps over the second byte, which would otherwise be copied alone and break the UTF-8.
      i += 1;
    } else if (byte == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
               (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      out.append(kReplacement);  // U+FFFE, U+FFFF
      i += 2;
    } else {
      // Other multi-byte characters pass through here one byte at a time, unchanged.
      out.push_back(c);
    }
  }
}

}  // namespace eigspan
