// The one way out for failures that the program does not report through its
// own messages: a report file that cannot be written, standard output that
// cannot be written, memory for output texts that runs out.
#pragma once

#include <string_view>

namespace eigspan {

// Writes "eigspan: " and `what` as one line on standard error and ends the
// process with exit status 1. Lines already written stay as they are.
[[noreturn]] void fatal(std::string_view what);

// `what`, then ": " and the system's text for the error number `error`.
[[noreturn]] void fatal_errno(std::string_view what, int error);

}  // namespace eigspan
