// The composition of a failing phase's one message in the message buffer,
// and the message that names no file.
#pragma once

#include <string_view>

#include "core/text.h"

namespace eigspan {

// The message of a failure to obtain memory for the arrays that the input
// sizes; it names no file.
inline constexpr std::string_view kAllocationMessage =
    " Cannot allocate sufficient memory to continue execution.";

// A message that names a file: its words before and after the file's
// display name.
struct FileMessage {
  std::string_view before;
  std::string_view after;
};

// Puts `before`, `file` and `after` together into `buffer` (cut silently to
// its width, blank-padded), the one message of a failing phase.
void compose(MessageBuffer& buffer, std::string_view before, std::string_view file = {},
             std::string_view after = {});

// Composes `message` with `file` (the display name, trimmed) into `buffer`
// and returns the failure flag 1, for a reader's
// `return compose_failure(...)`.
int compose_failure(MessageBuffer& buffer, const FileMessage& message, std::string_view file);

}  // namespace eigspan
