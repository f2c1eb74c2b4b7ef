// The line summaries of one stretch of an SVD file.
#include "svd_chunk.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "arrays.h"
#include "numbers.h"

namespace eigspan {

namespace {

constexpr struct {
  std::string_view keyword;
  std::uint8_t bit;
} kKeywords[] = {{"OPTIMISATION", kKeyOptimisation},
                 {"MARQUARDT", kKeyMarquardt},
                 {"SINGULAR", kKeySingular},
                 {"EIGENVEC", kKeyEigenvec},
                 {"Number of", kKeyNumberOf}};

// The separators of values within a line, as the channel's free-format
// reads take them (a line feed ends the line).
bool is_value_separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r'; }

}  // namespace

std::uint8_t keyword_bit(std::string_view keyword) {
  for (const auto& k : kKeywords)
    if (k.keyword == keyword) return k.bit;
  return 0;
}

bool Chunk::obtain(std::size_t bytes) {
  capacity_ = 0;
  // One block: the summaries, then the values, then the bytes with the NUL
  // and the padding after them.
  run_capacity_ = bytes / 80 + 16;
  value_capacity_ = bytes / 8 + 16;
  memory_ = obtain_untouched<std::byte>(run_capacity_ * sizeof(LineRun) + value_capacity_ * sizeof(float) +
                                        bytes + 1 + kScanPadding);
  if (!memory_) return false;
  runs_ = reinterpret_cast<LineRun*>(memory_.get());
  values_ = reinterpret_cast<float*>(runs_ + run_capacity_);
  bytes_ = reinterpret_cast<char*>(values_ + value_capacity_);
  capacity_ = bytes;
  return true;
}

void Chunk::fail() {
  stop_ = Stop::kReadFailed;
  begin_ = end_ = base_ = 0;
  size_ = 0;
  run_count_ = value_count_ = 0;
  at_file_end_ = false;
}

void Chunk::summarise(std::uint64_t base, std::size_t size, bool at_file_end, bool line_start,
                      std::uint64_t limit) {
  base_ = base;
  size_ = size;
  run_count_ = value_count_ = 0;
  at_file_end_ = false;
  stop_ = Stop::kBoundary;
  const char* const data = bytes_;
  const char* const end = data + size;
  // Past the bytes: a NUL, which ends every number, and what the fixed-shape
  // fast path may read.
  std::memset(bytes_ + size, 0, 1 + kScanPadding);
  const char* p = data;
  if (!line_start) {
    const auto* lf = static_cast<const char*>(std::memchr(data, '\n', size));
    if (lf == nullptr) {  // no line begins here
      begin_ = end_ = base + size;
      at_file_end_ = at_file_end;
      return;
    }
    p = lf + 1;
  }
  begin_ = base + static_cast<std::uint64_t>(p - data);
  while (base + static_cast<std::uint64_t>(p - data) < limit) {
    if (p == end) {
      if (!at_file_end) stop_ = Stop::kLongLine;
      break;
    }
    const Stop stop = add_line(p, end, at_file_end);
    if (stop != Stop::kBoundary) {
      stop_ = stop;
      break;
    }
  }
  end_ = base + static_cast<std::uint64_t>(p - data);
  at_file_end_ = at_file_end && p == end;
}

Chunk::Stop Chunk::add_line(const char*& from, const char* end, bool at_file_end) {
  const char* const line = from;
  const char* p = from;
  const std::size_t first_value = value_count_;
  float* const line_values = values_ + first_value;
  float* const out_end = values_ + value_capacity_;
  float* out = line_values;
  std::uint8_t flags = 0;
  bool plain = true;         // every character seen belongs to a value of the fast forms
  bool after_comma = false;  // a comma since the last value
  const char* e = nullptr;   // the line's end: its line feed, or the end of the bytes
  // The line ends at a line feed, or at the NUL after the last byte: no
  // blank, digit or sign, so the loops below stop there by themselves.
  for (;;) {
    while (*p == ' ') ++p;
    // The shape of nearly every value first, as the channel's reads take it.
    if (out != out_end) {
      if (const char* q = scan_fixed_real(p, fraction_, *out);
          q != nullptr && (*q == ' ' || *q == '\n' || q == end)) {
        ++out;
        after_comma = false;
        p = q;
        continue;
      }
    }
    if (*p == '\n' || p == end) {
      e = p;
      break;
    }
    if (*p == '\t' || *p == '\r') {
      ++p;
      continue;
    }
    if (*p == ',') {
      if (after_comma) {  // two commas without a value between them
        flags |= LineRun::kBad;
        plain = false;
        break;
      }
      if (out == line_values) flags |= LineRun::kLeadComma;
      after_comma = true;
      ++p;
      continue;
    }
    if (out == out_end) return Stop::kFull;
    const auto ends_value = [&](const char* q) { return *q == '\n' || q == end || is_value_separator(*q); };
    if (const char* q = scan_fixed_real(p, fraction_, *out); q != nullptr && ends_value(q)) {
      ++out;
      after_comma = false;
      p = q;
      continue;
    }
    if (const char* q = scan_plain_real(p, *out); q != nullptr && ends_value(q)) {
      // The values after it probably share its shape.
      fraction_ = static_cast<int>(q - p) - (*p == '-' ? 7 : 6);
      ++out;
      after_comma = false;
      p = q;
      continue;
    }
    plain = false;
    const char* t = p;
    while (t != end && *t != '\n' && !is_value_separator(*t)) ++t;
    if (std::memchr(p, '*', static_cast<std::size_t>(t - p)) != nullptr) {
      flags |= LineRun::kGeneral;  // a repeat count, or a token that only looks like one
      break;
    }
    RealScanner scanner;
    bool ok = true;
    for (const char* c = p; c != t && ok; ++c) ok = scanner.feed(*c);
    if (!ok || !scanner.finish(*out)) {
      flags |= LineRun::kBad;
      break;
    }
    ++out;
    after_comma = false;
    p = t;
  }
  if (e == nullptr) {  // the values ended early: the rest of the line is not looked at
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    e = lf != nullptr ? lf : end;
  }
  if (e == end && !at_file_end) return Stop::kLongLine;  // the line goes on beyond the bytes held
  const auto good = static_cast<std::uint32_t>(out - line_values);
  if (after_comma && (flags & (LineRun::kBad | LineRun::kGeneral)) == 0) {
    // A line of one comma alone both opens and ends with it; the channel
    // decides those.
    flags |= good == 0 ? LineRun::kGeneral : LineRun::kTrailComma;
  }
  std::uint8_t keywords = 0;
  if (!plain) {
    const std::string_view seen(line, std::min<std::size_t>(static_cast<std::size_t>(e - line), 500));
    for (const auto& k : kKeywords)
      if (seen.find(k.keyword) != std::string_view::npos) keywords |= k.bit;
  }

  LineRun* const last = run_count_ != 0 ? &runs_[run_count_ - 1] : nullptr;
  if (last != nullptr && flags == 0 && keywords == 0 && last->flags == 0 && last->keywords == 0 &&
      last->values == good) {
    ++last->lines;
  } else {
    if (run_count_ == run_capacity_) return Stop::kFull;
    const std::uint64_t offset = base_ + static_cast<std::uint64_t>(line - bytes_);
    runs_[run_count_++] = {offset, 1, good, static_cast<std::uint32_t>(first_value), keywords, flags};
  }
  value_count_ = static_cast<std::size_t>(out - values_);
  from = e == end ? end : e + 1;
  return Stop::kBoundary;
}

std::string_view Chunk::line_at(std::uint64_t offset) const {
  const char* const p = bytes_ + (offset - base_);
  const char* const end = bytes_ + size_;
  const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  return {p, static_cast<std::size_t>((lf != nullptr ? lf : end) - p)};
}

std::uint32_t Chunk::lines_between(std::uint64_t from, std::uint64_t to) const {
  const char* p = bytes_ + (from - base_);
  const char* const e = bytes_ + (to - base_);
  return static_cast<std::uint32_t>(std::count(p, e, '\n'));
}

std::size_t Chunk::run_of(std::uint64_t offset) const {
  const LineRun* const first = runs_;
  const LineRun* const last = first + run_count_;
  const LineRun* r = std::upper_bound(first, last, offset,
                                      [](std::uint64_t o, const LineRun& run) { return o < run.offset; });
  return static_cast<std::size_t>(r - first) - 1;
}

}  // namespace eigspan
