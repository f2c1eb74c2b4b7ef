// Splitting the command line into words and deriving the run's three file
// names from it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/text.h"

namespace eigspan {

// Finds the first `count` words of `text`, separated by blanks, commas and
// tabs (several in a row count as one). Stores the 1-based position of each
// word's first character in `starts` and of its last in `ends` (both need
// room for `count`). Returns the failure flag: 0 when the text holds at
// least `count` words (for a count of 0: when it is not blank), 1 otherwise.
int linspl(int count, std::span<std::int32_t> starts, std::span<std::int32_t> ends, std::string_view text);

struct FileNames {
  FileName control;  // the first word, less a trailing .zlk in any case, with .zlk
  FileName svd;      // the same base name with .svd
  FileName report;   // the second word as it stands
};

// What the process arguments ask for: a run (the command line holds two
// words after quote handling), the usage text as help (no arguments at all,
// or one argument that is exactly --help, -h or /?), or the usage text for a
// wrong command line (any other count of words, none included: arguments
// that are all empty, blank, quotes or separators).
enum class CommandWords { kTwo, kHelp, kWrongCount };

// Tells help from the rest, gathers the arguments into the command line
// (pgetcl, with `quote_blanks` as it says), protects quoted blanks and counts
// the words. Fills `names` only when there are exactly two.
CommandWords take_file_names(std::span<const char* const> arguments, FileNames& names,
                             bool quote_blanks = false);

}  // namespace eigspan
