// Summaries of the lines of one stretch of an SVD file, made by one thread
// of the parallel scan: for every line, the keywords in its first 500
// characters and the values that a free-format read of reals would take
// from it, converted, so that the scan can decide which lines each of its
// reads consumes without looking at the bytes again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/svd_keyword.h"

namespace eigspan {

// The summary of one line, or of neighbouring lines alike; or a piece of a line that crosses the
// end of a stretch: the piece in the stretch where the line begins holds
// the values that begin before the stretch's end (and the line's keywords),
// the stretch after it the values that begin in that one, and so on.
struct LineSummary {
  // The flags of a line.
  static constexpr std::uint8_t kBad = 1;         // after `values` good values, a read meets an error
  static constexpr std::uint8_t kLeadComma = 2;   // a comma stands before its first value
  static constexpr std::uint8_t kTrailComma = 4;  // a comma stands after its last value
  static constexpr std::uint8_t kGeneral = 8;     // only the channel's own reading decides (repeat counts)
  static constexpr std::uint8_t kContinues = 16;  // a piece that goes on with a line begun before the stretch
  static constexpr std::uint8_t kUnfinished = 32;  // the line goes on in the next stretch

  std::uint64_t offset;       // in the file, of the first line's first character (of a piece: the stretch's)
  std::uint32_t lines;        // more than 1 only for lines with no flag and no keyword
  std::uint32_t values;       // good values of each line (see kBad)
  std::uint32_t first_value;  // index of the first line's first value in the stretch's values
  std::uint8_t keywords;      // in the line's first 500 characters (lines summarised together have none)
  std::uint8_t flags;
};

// A stretch of the file in memory and the summaries of the lines that
// begin in it.
class Stretch {
 public:
  // Why the summaries end where they do.
  enum class Stop {
    kBoundary,    // at the first line that begins at or after the stretch's end, or the file's end
    kLongLine,    // at a line that does not end within the bytes read
    kFull,        // at a line for whose values or summary there was no room
    kReadFailed,  // the bytes could not be read: nothing is summarised
  };

  // Obtains room for `bytes` bytes of the file, their values and summaries.
  // Returns false when the memory cannot be obtained.
  bool obtain(std::size_t bytes);
  // The memory that obtain(bytes) obtains.
  static std::size_t room_for(std::size_t bytes);
  // Takes the caller's `memory` as that room instead: room_for(bytes) bytes,
  // aligned for a LineSummary, which stay the caller's and must outlive the
  // stretch's use of them.
  void use(std::byte* memory, std::size_t bytes);
  std::size_t capacity() const { return capacity_; }
  // Where the file's bytes go: capacity() bytes, for the caller to fill.
  char* data() { return bytes_; }

  // Summarises the stretch that ends at file offset `limit`, from the bytes
  // held, which start at file offset `base` and number `size`
  // (`at_file_end`: the file ends right after them). With `line_start`, the
  // stretch begins at `base`, at the start of a line; otherwise at
  // `base + 1`, and the byte at `base` tells whether a line begins there or
  // the stretch goes on with the line before it. Lines are taken while they
  // begin before `limit`; one that goes on past it is cut there, as a
  // piece. The bytes must reach past `limit` for the value that crosses it
  // and a line's first 500 characters, or the summaries stop before them.
  void summarise(std::uint64_t base, std::size_t size, bool at_file_end, bool line_start,
                 std::uint64_t limit);
  // Marks the stretch as one that could not be read.
  void fail();

  // [begin, end): the file offsets of the lines summarised; begin == end
  // when none is.
  std::uint64_t begin() const { return begin_; }
  std::uint64_t end() const { return end_; }
  Stop stop() const { return stop_; }
  bool at_file_end() const { return at_file_end_; }

  const LineSummary* summaries() const { return summaries_; }
  std::size_t summary_count() const { return summary_count_; }
  const float* values() const { return values_; }

  // The bytes of the line that begins at file offset `offset` (summarised
  // here), without its line feed.
  std::string_view line_at(std::uint64_t offset) const;
  // The number of lines between file offsets `from` and `to`, both line
  // starts summarised here.
  std::uint32_t lines_between(std::uint64_t from, std::uint64_t to) const;
  // The index of the summary that holds the line starting at file offset
  // `offset` (summarised here).
  std::size_t summary_of(std::uint64_t offset) const;

 private:
  // Summarises the line (or piece, `continues`: of a line begun earlier) that
  // begins at `line`, its values from `from` on, up to its line feed or to
  // `stop` (the stretch's end), and moves `from` to what follows; or tells
  // why it cannot (no room for it, or no end within the bytes held) and
  // leaves everything as it was.
  Stop add_line(const char* line, const char*& from, const char* end, const char* stop, bool at_file_end,
                bool continues);

  // What the values of one line have given so far: where the reading
  // stands (`p`), the end of the line's values (`out`), the line's end (its
  // line feed, or the end of the bytes; null while not found), its flags,
  // whether every character belonged to a value of the fast forms, whether
  // a comma follows its last value, and whether the line goes on past the
  // stretch's end.
  struct LineScan {
    const char* p;
    float* out;
    const char* end;
    std::uint8_t flags;
    bool plain;
    bool after_comma;
    bool cut;
  };
  // Reads the values of the line at `scan.p` into the values from
  // `scan.out` on, until the line ends, a token ends the fast reading, or
  // the stretch's end, and updates `scan`. Returns kBoundary then; kFull
  // when the values leave no room, kLongLine when a token goes on beyond
  // the bytes held (`scan` as it was).
  // Inlined into add_line, its one caller, so that the loop's state stays
  // in registers, as the hot path of the parallel reading needs.
  [[gnu::always_inline]] inline Stop scan_values(LineScan& scan, const char* end, const char* stop,
                                                 bool at_file_end);
  // Finds the end of a line whose values ended early: its line feed before
  // the stretch's end (`stop`) or the bytes' `end`; or marks it cut.
  static void find_line_end(LineScan& scan, const char* end, const char* stop);

  // What a value read from the line takes: a value of the fast forms, a
  // value in another form, a repeat count (or what looks like one), a token
  // that is no value, or one that goes on beyond the bytes held.
  enum class Token { kValue, kOther, kGeneral, kBad, kCut };
  // Takes the token at `p` (no separator), converted into `value`, and
  // moves `p` past it when it is a value; `fixed` is what scan_fixed_real
  // found there (null: no value of the fixed shape).
  Token take_value(const char*& p, const char* fixed, const char* end, bool at_file_end, float& value);

  // Summarises the line that begins at `line`, where it is a short line of
  // fixed fields alone, followed by its line feed, after another of no more
  // values, and ends well before `stop`: exactly as add_line would, without
  // its other cases. Returns the next line's start, or null (nothing
  // changed) where add_line must decide.
  const char* add_short_line(const char* line, const char* stop);
  static constexpr std::size_t kShortLineValues = 64;
  // Beyond the 64 fields of up to 16 characters and what scan_fixed_fields
  // reads after them.
  static constexpr std::size_t kShortLineBytes = 2048;

  // Ends the line that begins at `line`, with `good` values from the
  // values' end, as a summary of its own or one more line of the last summary.
  // Returns false when there is no room for another summary.
  bool record_line(const char* line, std::uint32_t good, std::uint8_t flags, std::uint8_t keywords);

  std::unique_ptr<std::byte[]> memory_;
  LineSummary* summaries_ = nullptr;
  float* values_ = nullptr;
  char* bytes_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t value_capacity_ = 0;
  std::size_t summary_capacity_ = 0;

  std::uint64_t base_ = 0;  // file offset of bytes_[0]
  std::size_t size_ = 0;
  std::uint64_t begin_ = 0;
  std::uint64_t end_ = 0;
  Stop stop_ = Stop::kBoundary;
  bool at_file_end_ = false;
  std::size_t summary_count_ = 0;
  std::size_t value_count_ = 0;
  int fraction_ = 7;  // the fixed-shape fast path's guess
};

}  // namespace eigspan
