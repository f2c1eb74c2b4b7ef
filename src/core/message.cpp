// The wrapping message writer and the message buffer.
#include "message.h"

#include <algorithm>

namespace eigspan {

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

void compose(MessageBuffer& buffer, std::string_view before, std::string_view file, std::string_view after) {
  buffer.clear();
  std::size_t n = 0;
  for (std::string_view piece : {before, file, after}) {
    const std::size_t k = std::min(piece.size(), MessageBuffer::kWidth - n);
    for (std::size_t i = 0; i < k; ++i) buffer[n + i] = piece[i];
    n += k;
  }
}

int fail(MessageBuffer& buffer, const FileMessage& message, std::string_view file) {
  compose(buffer, message.before, file, message.after);
  return 1;
}

FileName display_name(const FileName& file_name) {
  FileName display;
  addquote(file_name.view(), display.span());
  return display;
}

std::string display_name(std::string_view file_name) {
  std::string display(file_name.size() + 2, ' ');
  addquote(file_name, display);
  display.resize(trimmed_length(display));
  return display;
}

}  // namespace eigspan
