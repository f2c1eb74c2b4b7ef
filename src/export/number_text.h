// The numbers of eigspan-export's files as text: the shortest decimal text
// that reads back as the same value, and integers.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>

namespace eigspan {

// The shortest decimal text that reads back as the same value (inf, -inf
// and nan for those), appended to `out`: a single-precision value's own
// shortest text, not that of the double it widens to.
void append_number(std::string& out, float value);
void append_number(std::string& out, double value);

// The decimal text of `value`, appended to `out`.
void append_integer(std::string& out, std::int64_t value);

// The decimal text of `value` as a string of its own.
std::string integer_text(std::int64_t value);
template <std::integral Integer>
std::string integer_text(Integer value) {
  return integer_text(static_cast<std::int64_t>(value));
}

}  // namespace eigspan
