// Numbers as text, by std::to_chars.
#include "export/number_text.h"

#include <charconv>

namespace eigspan {

// Has its own overload because widening would lengthen the text: 0.1f gives 0.1, but as a double
// 0.10000000149011612.
void append_number(std::string& out, float value) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, value);
  out.append(text, r.ptr);
}

void append_number(std::string& out, double value) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, value);
  out.append(text, r.ptr);
}

void append_integer(std::string& out, std::int64_t value) {
  // An int64_t takes at most 20 characters, sign included, so the conversion always fits.
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, value);
  out.append(text, r.ptr);
}

std::string integer_text(std::int64_t value) {
  std::string s;
  append_integer(s, value);
  return s;
}

}  // namespace eigspan
