// The wrapping message writer.
#include "message.h"

#include <string>

#include "text.h"

namespace eigspan {

void writmess(Output& out, std::string_view text) {
  constexpr std::size_t kLine = 78;
  out.line("");
  const std::size_t length = trimmed_length(text);
  if (length == 0) return;

  std::size_t lead = 0;
  while (lead < text.size() && lead < 20 && text[lead] == ' ') ++lead;
  const std::size_t indent = lead + 2;

  std::string line;
  std::size_t b = 0;  // characters already written
  for (bool first = true;; first = false) {
    // The indent is at most 22, so later lines still have room for at least 56 characters.
    const std::size_t e = b + (first ? kLine : kLine - indent);
    line.assign(first ? 0 : indent, ' ');
    if (length <= e) {
      line.append(text.substr(b, length - b));
      out.line(line);
      return;
    }
    // Looks back for the position just past a blank: one at index 70 gives i = 71, so the blank
    // stays at the end of this line and the next begins at 71.
    std::size_t i = e;
    while (i > b && text[i - 1] != ' ') --i;
    // Without a blank, i falls back to b; cutting at e instead keeps the loop advancing.
    const std::size_t end = i > b ? i : e;
    line.append(text.substr(b, end - b));
    out.line(line);
    b = end;
  }
}

}  // namespace eigspan

namespace eigspan {

// The parts are joined in a separate string before the assignment, so they may be views into
// `buffer` itself.
void compose(MessageBuffer& buffer, std::string_view before, std::string_view file, std::string_view after) {
  std::string text;
  text.reserve(before.size() + file.size() + after.size());
  text.append(before).append(file).append(after);
  buffer.assign(text);
}

FileName display_name(const FileName& file_name) {
  FileName display;
  addquote(file_name.view(), display.span());
  return display;
}

}  // namespace eigspan
