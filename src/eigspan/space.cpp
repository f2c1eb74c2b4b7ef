// Quoted-blank protection.
#include "eigspan/space.h"

#include "core/text.h"

namespace eigspan {

// Both passes rewrite the text in place, byte for byte, so its length and the place of each word
// stay the same; remchar given kProtectedBlank turns the marks left here into blanks.
void spacesub(std::span<char> text) {
  const std::size_t n = trimmed_length({text.data(), text.size()});
  bool quoted = false;
  for (std::size_t i = 0; i < n; ++i) {
    char& c = text[i];
    if (c == '"' || c == '\'') {
      quoted = !quoted;
      c = ' ';
    } else if (quoted && c == ' ') {
      c = kProtectedBlank;
    }
  }
}

void remchar(std::span<char> text, char c) {
  const std::size_t n = trimmed_length({text.data(), text.size()});
  for (std::size_t i = 0; i < n; ++i)
    if (text[i] == c) text[i] = ' ';
}

}  // namespace eigspan
