// Text fields and the routines on them.
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/numbers.h"

namespace eigspan {

// Works on fixed-width character fields in which trailing blanks are padding. trimmed_length finds
// where the content ends, and lowcas, addquote and realread build on it. The two readers feed
// nonblank characters one by one to a scanner and store the number only on success, while addquote
// and writint pad what they write with blanks to the field's width.
std::size_t trimmed_length(std::string_view text) {
  std::size_t n = text.size();
  while (n != 0 && text[n - 1] == ' ') --n;
  return n;
}

void lowcas(std::span<char> text) {
  const std::size_t n = trimmed_length({text.data(), text.size()});
  for (std::size_t i = 0; i < n; ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + 32);
}

void addquote(std::string_view file_name, std::span<char> display) {
  const std::size_t width = display.size();
  const std::string_view name = file_name.substr(0, trimmed_length(file_name));
  auto copy_into = [](std::string_view from, std::span<char> to) {
    const std::size_t n = std::min(from.size(), to.size());
    if (n != 0) std::memmove(to.data(), from.data(), n);
    std::memset(to.data() + n, ' ', to.size() - n);
  };
  if (name.find(' ') == std::string_view::npos) {
    copy_into(file_name, display);
    return;
  }
  if (width == 0) return;
  display[0] = '"';
  copy_into(name, display.subspan(1));
  // With a width of 8, the name a b puts the closing quote at index 4. With a width of 4, the b
  // already stands at index 3, the last one, so the quote replaces it.
  const std::size_t last = trimmed_length({display.data(), width});
  display[std::min(last, width - 1)] = '"';
}

int intread(std::string_view text, std::int32_t& number) {
  IntegerScanner scanner;
  bool any = false;
  for (char c : text) {
    if (c == ' ') continue;
    any = true;
    if (!scanner.feed(c)) return 1;
  }
  if (!any) {
    number = 0;
    return 0;
  }
  // Its own rule: a magnitude of at most 2^31 - 1, so -2147483648 fails too.
  std::int32_t value = 0;
  if (!scanner.finish(value) || value == std::numeric_limits<std::int32_t>::min()) return 1;
  number = value;
  return 0;
}

int realread(std::string_view text, float& number) {
  const std::string_view field = text.substr(0, trimmed_length(text));
  if (field.empty()) return 1;
  RealScanner scanner;
  for (char c : field) {
    if (c == ' ') continue;
    if (!scanner.feed(c)) return 1;
  }
  return scanner.finish(number) ? 0 : 1;
}

void writint(std::span<char> text, std::int32_t number) {
  char digits[16];
  // The longest result, -2147483648, takes 11 characters, so the conversion always has room.
  const auto r = std::to_chars(digits, digits + sizeof digits, number);
  const auto n = static_cast<std::size_t>(r.ptr - digits);
  if (n > text.size()) {
    std::memset(text.data(), '*', text.size());
    return;
  }
  std::memcpy(text.data(), digits, n);
  std::memset(text.data() + n, ' ', text.size() - n);
}

}  // namespace eigspan
