// The line summaries of one stretch of an SVD file.
#include "core/svd_stretch.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/arrays.h"
#include "core/numbers.h"

namespace eigspan {

namespace {

// The separators of values within a line, as the channel's free-format
// reads take them (a line feed ends the line).
bool is_value_separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r'; }

// The keywords in the first 500 characters of the line that begins at
// `line`; false when the bytes held end before them.
bool line_keywords(const char* line, const char* end, bool at_file_end, std::uint8_t& keywords) {
  const std::size_t held = static_cast<std::size_t>(end - line);
  const std::size_t width = std::min<std::size_t>(held, 500);
  const auto* lf = static_cast<const char*>(std::memchr(line, '\n', width));
  if (lf == nullptr && held < 500 && !at_file_end) return false;  // the bytes end first
  const std::string_view seen(line, lf != nullptr ? static_cast<std::size_t>(lf - line) : width);
  keywords = 0;
  for (const Keyword k : {Keyword::kOptimisation, Keyword::kMarquardt, Keyword::kSingular, Keyword::kEigenvec,
                          Keyword::kNumberOf})
    if (seen.find(keyword_text(k)) != std::string_view::npos) keywords |= keyword_bit(k);
  return true;
}

// The counts of summaries and values that room for `bytes` bytes of the
// file holds: at most a summary for every 80 bytes (a stretch is full
// beyond that), and a value for every 8.
std::size_t summaries_for(std::size_t bytes) { return bytes / 80 + 16; }
std::size_t values_for(std::size_t bytes) { return bytes / 8 + 16; }

}  // namespace

std::size_t Stretch::room_for(std::size_t bytes) {
  // The summaries, then the values, then the bytes with the NUL and the
  // padding after them.
  return summaries_for(bytes) * sizeof(LineSummary) + values_for(bytes) * sizeof(float) + bytes + 1 +
         kScanPadding;
}

bool Stretch::obtain(std::size_t bytes) {
  capacity_ = 0;
  memory_ = obtain_untouched<std::byte>(room_for(bytes));
  if (!memory_) return false;
  use(memory_.get(), bytes);
  return true;
}

void Stretch::use(std::byte* memory, std::size_t bytes) {
  summary_capacity_ = summaries_for(bytes);
  value_capacity_ = values_for(bytes);
  summaries_ = reinterpret_cast<LineSummary*>(memory);
  values_ = reinterpret_cast<float*>(summaries_ + summary_capacity_);
  bytes_ = reinterpret_cast<char*>(values_ + value_capacity_);
  capacity_ = bytes;
}

void Stretch::fail() {
  stop_ = Stop::kReadFailed;
  begin_ = end_ = base_ = 0;
  size_ = 0;
  summary_count_ = value_count_ = 0;
  at_file_end_ = false;
}

void Stretch::summarise(std::uint64_t base, std::size_t size, bool at_file_end, bool line_start,
                        std::uint64_t limit) {
  base_ = base;
  size_ = size;
  summary_count_ = value_count_ = 0;
  at_file_end_ = false;
  stop_ = Stop::kBoundary;
  const char* const data = bytes_;
  const char* const end = data + size;
  // Past the bytes: a NUL, which ends every number, and what the fixed-shape
  // fast path may read.
  std::memset(bytes_ + size, 0, 1 + kScanPadding);
  // Where the stretch ends within the bytes held (or, when they end first,
  // a place that the scan never reaches).
  const std::uint64_t within = limit - base;
  const char* const stop = within < size ? data + within : end + 1;
  const char* p = data;
  begin_ = base;
  if (!line_start) {
    begin_ = base + 1;
    if (size == 0) {
      begin_ = end_ = base;
      at_file_end_ = at_file_end;
      return;
    }
    p = data + 1;
    if (data[0] != '\n') {
      // The line before goes on here: a value that began before the stretch
      // is the last of that stretch's piece.
      if (!is_value_separator(data[0]))
        while (p != end && *p != '\n' && !is_value_separator(*p)) ++p;
      if (p == end && !at_file_end) {
        stop_ = Stop::kLongLine;
        end_ = begin_;
        return;
      }
      if (const Stop s = add_line(data + 1, p, end, stop, at_file_end, true); s != Stop::kBoundary) {
        stop_ = s;
        end_ = begin_;
        return;
      }
    }
  }
  while (p < stop) {
    if (p == end) {
      if (!at_file_end) stop_ = Stop::kLongLine;
      break;
    }
    if (const char* next = add_short_line(p, stop); next != nullptr) {
      p = next;
      continue;
    }
    if (const Stop s = add_line(p, p, end, stop, at_file_end, false); s != Stop::kBoundary) {
      stop_ = s;
      break;
    }
  }
  end_ = base + static_cast<std::uint64_t>(p - data);
  at_file_end_ = at_file_end && p == end;
}

inline const char* Stretch::add_short_line(const char* line, const char* stop) {
  // Only after a short line of fixed fields alone: in a file whose rows are
  // wrapped, nearly every line is like it. A row on one line never takes
  // this way, so that its fields are not read twice.
  if (summary_count_ == 0) return nullptr;
  const LineSummary& last = summaries_[summary_count_ - 1];
  if (last.flags != 0 || last.keywords != 0 || last.values == 0 || last.values > kShortLineValues ||
      stop - line <= static_cast<std::ptrdiff_t>(kShortLineBytes))
    return nullptr;
  // Every field that this run may take begins well before the stretch's
  // end, so it takes what add_line's would.
  const std::size_t max = std::min<std::size_t>(value_capacity_ - value_count_, kShortLineValues);
  const FixedFields run = scan_fixed_fields(line, fraction_, values_ + value_count_, max);
  if (run.count == 0 || *run.end != '\n') return nullptr;
  const auto good = static_cast<std::uint32_t>(run.count);
  if (!record_line(line, good, 0, 0)) return nullptr;  // add_line finds that there is no room
  value_count_ += run.count;
  return run.end + 1;
}

Stretch::Token Stretch::take_value(const char*& p, const char* fixed, const char* end, bool at_file_end,
                                   float& value) {
  const auto ends_value = [&](const char* q) { return *q == '\n' || q == end || is_value_separator(*q); };
  const char* q = fixed;
  if (q == nullptr || !ends_value(q)) {
    q = scan_plain_real(p, value);
    if (q != nullptr && ends_value(q)) {
      // The values after it probably share its shape.
      fraction_ = static_cast<int>(q - p) - (*p == '-' ? 7 : 6);
    } else {
      q = p;
      while (q != end && *q != '\n' && !is_value_separator(*q)) ++q;
      if (q == end && !at_file_end) return Token::kCut;
      if (std::memchr(p, '*', static_cast<std::size_t>(q - p)) != nullptr)
        return Token::kGeneral;  // a repeat count, or a token that only looks like one
      RealScanner scanner;
      bool ok = true;
      for (const char* c = p; c != q && ok; ++c) ok = scanner.feed(*c);
      if (!ok || !scanner.finish(value)) return Token::kBad;
      p = q;
      return Token::kOther;
    }
  }
  if (q == end && !at_file_end) return Token::kCut;  // it may go on beyond the bytes held
  p = q;
  return Token::kValue;
}

inline Stretch::Stop Stretch::scan_values(LineScan& scan, const char* end, const char* stop,
                                          bool at_file_end) {
  // The loop's state in locals, written back once it ends.
  const char* p = scan.p;
  float* const line_values = scan.out;
  float* const out_end = values_ + value_capacity_;
  float* out = scan.out;
  std::uint8_t flags = scan.flags;
  bool plain = true;         // every character seen belongs to a value of the fast forms
  bool after_comma = false;  // a comma since the last value
  bool cut = false;          // the line goes on past the stretch's end
  const char* e = nullptr;   // the line's end: its line feed, or the end of the bytes
  // The line ends at a line feed, or at the NUL after the last byte: no
  // blank, digit or sign, so the loops below stop there by themselves.
  for (;;) {
    // Fields of the fixed width, one after the other, while they begin
    // (and their number) before the stretch's end: each field's place
    // follows from the last one's alone, not from the sign that it reads,
    // so that the processor reads several fields at once.
    if (const std::ptrdiff_t before_stop = stop - p - 2; before_stop > 0 && out != out_end) {
      const std::ptrdiff_t width = 8 + static_cast<std::ptrdiff_t>(fraction_);
      std::size_t max = static_cast<std::size_t>(out_end - out);
      if (width > 0) max = std::min(max, static_cast<std::size_t>((before_stop + width - 1) / width));
      const FixedFields run = scan_fixed_fields(p, fraction_, out, max);
      if (run.count != 0) {
        out += run.count;
        after_comma = false;
        p = run.end;
      }
    }
    // The line feed after the last field, nearly every line's end: what
    // the steps below would find there, in one test.
    if (*p == '\n' && p < stop) {
      e = p;
      break;
    }
    while (*p == ' ') ++p;
    if (p >= stop) {  // what begins from here on belongs to the next stretch
      cut = true;
      break;
    }
    // The shape of nearly every value first, as the channel's reads take it;
    // what it finds is handed on to the other forms.
    const char* fixed = nullptr;
    if (out != out_end) {
      fixed = scan_fixed_real(p, fraction_, *out);
      if (fixed != nullptr && (*fixed == ' ' || *fixed == '\n')) {
        ++out;
        after_comma = false;
        p = fixed;
        continue;
      }
    }
    const char c = *p;
    if (c == '\n' || p == end) {
      e = p;
      break;
    }
    if (c == '\t' || c == '\r') {
      ++p;
      continue;
    }
    if (c == ',') {
      if (after_comma) {  // two commas without a value between them
        flags |= LineSummary::kBad;
        plain = false;
        break;
      }
      if (out == line_values) flags |= LineSummary::kLeadComma;
      after_comma = true;
      ++p;
      continue;
    }
    if (out == out_end) return Stop::kFull;
    const Token token = take_value(p, fixed, end, at_file_end, *out);
    if (token == Token::kValue || token == Token::kOther) {
      plain = plain && token == Token::kValue;
      ++out;
      after_comma = false;
      continue;
    }
    if (token == Token::kCut) return Stop::kLongLine;
    plain = false;
    flags |= token == Token::kGeneral ? LineSummary::kGeneral : LineSummary::kBad;
    break;
  }
  scan = {p, out, e, flags, plain, after_comma, cut};
  return Stop::kBoundary;
}

void Stretch::find_line_end(LineScan& scan, const char* end, const char* stop) {
  const char* const last = stop < end ? stop : end;
  const auto* lf =
      static_cast<const char*>(std::memchr(scan.p, '\n', static_cast<std::size_t>(last - scan.p)));
  if (lf != nullptr)
    scan.end = lf;
  else if (stop < end)
    scan.cut = true;
  else
    scan.end = end;
}

Stretch::Stop Stretch::add_line(const char* line, const char*& from, const char* end, const char* stop,
                                bool at_file_end, bool continues) {
  float* const line_values = values_ + value_count_;
  LineScan scan{from, line_values, nullptr, continues ? LineSummary::kContinues : std::uint8_t{0},
                true, false,       false};
  if (const Stop why = scan_values(scan, end, stop, at_file_end); why != Stop::kBoundary) return why;
  // Where the values ended early, the rest of the line is not looked at, up
  // to its line feed or the stretch's end.
  if (scan.end == nullptr && !scan.cut) find_line_end(scan, end, stop);
  const char* const e = scan.end;
  const bool cut = scan.cut;
  std::uint8_t flags = scan.flags;
  if (!cut && e == end && !at_file_end) return Stop::kLongLine;  // the line goes on beyond the bytes held
  if (cut) flags |= LineSummary::kUnfinished;
  const auto good = static_cast<std::uint32_t>(scan.out - line_values);
  if (scan.after_comma && (flags & (LineSummary::kBad | LineSummary::kGeneral)) == 0) {
    // A line of one comma alone both opens and ends with it; the channel
    // decides those.
    flags |= good == 0 ? LineSummary::kGeneral : LineSummary::kTrailComma;
  }
  std::uint8_t keywords = 0;
  if (!continues && (!scan.plain || cut) && !line_keywords(line, end, at_file_end, keywords))
    return Stop::kLongLine;
  if (!record_line(line, good, flags, keywords)) return Stop::kFull;
  value_count_ = static_cast<std::size_t>(scan.out - values_);
  from = cut ? stop : e == end ? end : e + 1;
  return Stop::kBoundary;
}

bool Stretch::record_line(const char* line, std::uint32_t good, std::uint8_t flags, std::uint8_t keywords) {
  LineSummary* const last = summary_count_ != 0 ? &summaries_[summary_count_ - 1] : nullptr;
  if (last != nullptr && flags == 0 && keywords == 0 && last->flags == 0 && last->keywords == 0 &&
      last->values == good) {
    ++last->lines;
    return true;
  }
  if (summary_count_ == summary_capacity_ || summaries_ == nullptr) return false;  // (no room obtained)
  const std::uint64_t offset = base_ + static_cast<std::uint64_t>(line - bytes_);
  summaries_[summary_count_++] = {offset, 1, good, static_cast<std::uint32_t>(value_count_), keywords, flags};
  return true;
}

std::string_view Stretch::line_at(std::uint64_t offset) const {
  const char* const p = bytes_ + (offset - base_);
  const char* const end = bytes_ + size_;
  const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  return {p, static_cast<std::size_t>((lf != nullptr ? lf : end) - p)};
}

std::uint32_t Stretch::lines_between(std::uint64_t from, std::uint64_t to) const {
  const char* p = bytes_ + (from - base_);
  const char* const e = bytes_ + (to - base_);
  return static_cast<std::uint32_t>(std::count(p, e, '\n'));
}

std::size_t Stretch::summary_of(std::uint64_t offset) const {
  const LineSummary* const first = summaries_;
  const LineSummary* const last = first + summary_count_;
  const LineSummary* r = std::upper_bound(
      first, last, offset, [](std::uint64_t o, const LineSummary& summary) { return o < summary.offset; });
  return static_cast<std::size_t>(r - first) - 1;
}

}  // namespace eigspan
