// The one way out for failures that the program does not report through its
// own messages: a report file that cannot be written, standard output that
// cannot be written, memory that runs out, an exception that nothing catches.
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

// What the line of an exception that nothing caught tells besides "internal
// error": nothing more, or ": " and the exception's own text.
enum class ExceptionText { kPlain, kWithWhat };

// The end of the process when the C++ runtime calls std::terminate: where no
// memory is left even to throw an exception, or an exception that nothing
// catches. fatal with "out of memory" (no exception, or std::bad_alloc), or
// with "internal error" and, for a std::exception where `text` is kWithWhat, its
// own text.
[[noreturn]] void fatal_on_terminate(std::string_view program, ExceptionText text);

// fatal_on_terminate as a handler for std::set_terminate, which takes no
// arguments: `std::set_terminate(terminate_handler<kName, ExceptionText::kPlain>)`.
template <const std::string_view& program, ExceptionText text>
[[noreturn]] void terminate_handler() {
  fatal_on_terminate(program, text);
}

}  // namespace eigspan
