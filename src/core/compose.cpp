// The message buffer's one composer.
#include "core/compose.h"

#include <algorithm>
#include <cstddef>

namespace eigspan {

void compose(MessageBuffer& buffer, std::string_view before, std::string_view file, std::string_view after) {
  buffer.clear();
  std::size_t n = 0;
  for (std::string_view piece : {before, file, after}) {
    // The room left bounds each piece, so once n reaches kWidth later pieces copy nothing. Only
    // copied characters are written here: the blanks after them come from the clear above.
    const std::size_t k = std::min(piece.size(), MessageBuffer::kWidth - n);
    for (std::size_t i = 0; i < k; ++i) buffer[n + i] = piece[i];
    n += k;
  }
}

int compose_failure(MessageBuffer& buffer, const FileMessage& message, std::string_view file) {
  compose(buffer, message.before, file, message.after);
  return 1;
}

}  // namespace eigspan
