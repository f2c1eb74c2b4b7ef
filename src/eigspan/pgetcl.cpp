// Command-line gathering.
#include "eigspan/pgetcl.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/text.h"

namespace eigspan {

namespace {

// Whether the argument's text stood between double quotes that the system
// has taken away: it holds a blank, and no quote character of its own.
bool was_quoted(std::string_view text) {
  return text.find(' ') != std::string_view::npos && text.find_first_of("\"'") == std::string_view::npos;
}

}  // namespace

void pgetcl(std::span<char> command_line, std::span<const char* const> arguments, bool quote_blanks) {
  const std::size_t width = command_line.size();
  std::memset(command_line.data(), ' ', width);
  const std::size_t count = std::min<std::size_t>(arguments.size(), 10);
  std::size_t position = 0;
  // Writes `text` from the position on, as much of it as fits before `end`.
  auto put = [&](std::string_view text, std::size_t end) {
    const std::size_t room = end - std::min(position, end);
    const std::size_t n = std::min(text.size(), room);
    std::memcpy(command_line.data() + position, text.data(), n);
    position += n;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const Argument argument(arguments[i]);
    const std::string_view text = argument.trimmed();
    const bool quoted = quote_blanks && was_quoted(text);
    const std::size_t length = text.size() + (quoted ? 2 : 0);
    const std::size_t end = std::min(position + length + 1, width);
    if (quoted) put("\"", end);
    put(text, end);
    if (quoted) put("\"", end);
    // The blank after the argument is there already.
    if (end >= width) return;
    position = end;
  }
}

}  // namespace eigspan
