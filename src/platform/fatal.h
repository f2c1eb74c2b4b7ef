// The one way out for failures that the program does not report through its
// own messages: a report file that cannot be written, standard output that
// cannot be written, memory that runs out.
#pragma once

#include <initializer_list>
#include <string_view>

namespace eigspan {

// Writes `program` (the name of the program that fails, such as "eigspan"),
// ": ", the pieces of `what` and, when `error` is not 0, ": " and the
// system's text for that error number, as one line on standard error, and
// ends the process with exit status 1. The line is composed in a fixed
// buffer (cut at 1,000 characters), so that it can be told when memory has
// run out. Lines already written stay as they are.
// The same line, without ending the process: for what a failing run also
// has to tell before its last word.
void tell(std::string_view program, std::initializer_list<std::string_view> what, int error = 0);

[[noreturn]] void fatal(std::string_view program, std::initializer_list<std::string_view> what,
                        int error = 0);

}  // namespace eigspan
