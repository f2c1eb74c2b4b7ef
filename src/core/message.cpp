// The wrapping message writer.
#include "core/message.h"

#include <cstddef>

#include "core/text.h"

namespace eigspan {

// Writes the text as wrapped lines, passing each one to the output as two pieces, the indent's
// blanks and a slice of the text, so no line is assembled here.
void writmess(Output& out, std::string_view text) {
  constexpr std::size_t kLine = 78;
  constexpr std::string_view kBlanks = "                      ";  // the deepest indent, 22
  out.line("");
  const std::size_t length = trimmed_length(text);
  if (length == 0) return;

  std::size_t lead = 0;
  while (lead < text.size() && lead < 20 && text[lead] == ' ') ++lead;
  const std::size_t indent = lead + 2;

  std::size_t b = 0;  // characters already written
  for (bool first = true;; first = false) {
    // The indent uses up part of the 78: for a text without leading blanks, each later line holds
    // 76 characters.
    const std::size_t e = b + (first ? kLine : kLine - indent);
    const std::string_view blanks = kBlanks.substr(0, first ? 0 : indent);
    if (length <= e) {
      out.line({blanks, text.substr(b, length - b)});
      return;
    }
    std::size_t i = e;
    while (i > b && text[i - 1] != ' ') --i;
    const std::size_t end = i > b ? i : e;
    out.line({blanks, text.substr(b, end - b)});
    b = end;
  }
}

}  // namespace eigspan
