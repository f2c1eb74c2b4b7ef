// Command-line gathering.
#include "pgetcl.h"

#include <algorithm>
#include <cstring>

#include "text.h"

namespace eigspan {

void pgetcl(std::span<char> command_line, std::span<const char* const> arguments) {
  const std::size_t width = command_line.size();
  std::memset(command_line.data(), ' ', width);
  const std::size_t count = std::min<std::size_t>(arguments.size(), 10);
  std::size_t position = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Argument argument(arguments[i]);
    const std::string_view text = argument.trimmed();
    const std::size_t end = std::min(position + text.size() + 1, width);
    const std::size_t room = end - position;
    std::memcpy(command_line.data() + position, text.data(), std::min(text.size(), room));
    // The blank after the argument is there already.
    if (end >= width) return;
    position = end;
  }
}

}  // namespace eigspan
