// The process and its standard streams: start-up, the arguments as UTF-8,
// the descriptors of standard output and standard error, the end of the
// lines written, and a console window of the program's own. One
// implementation file for each system (process_posix.cpp,
// process_windows.cpp).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace eigspan::platform {

// The end of every line that the program writes, on the screen and in the
// report: a line feed, or carriage return and line feed where that is how
// the system's text files end their lines.
std::string_view line_end();

// Prepares the process before anything is written: the standard descriptors
// 0, 1 and 2 that are not open are opened on the null device (so that no file
// the program opens takes their place), writes that fail are told by their
// error instead of a signal that ends the process, and standard output and
// standard error write bytes exactly as given.
void start_process();

// Where the program runs in a console window of its own, as a double click
// in Explorer starts it (no other process shares the console, and both
// standard input and standard output are that console), has the process
// end, by any way out, with "Press any key to close this window." and a
// wait for a key, at most a minute, so that what it wrote can be read
// before the window closes. Nothing on POSIX systems, and nothing where the
// console is shared (cmd.exe, a batch file) or either handle is redirected.
void hold_own_console();

// The process arguments, the program's own name not among them, as UTF-8
// texts: on POSIX systems the bytes of `argv`, on Windows the wide-character
// arguments as the C runtime splits the command line, converted. `storage`
// keeps what the pointers point to.
struct ArgumentStorage {
  std::vector<std::string> texts;
  std::vector<const char*> pointers;
};
std::span<const char* const> arguments(int argc, char** argv, ArgumentStorage& storage);

// Whether an argument that holds a blank stood between double quotes on the
// command line, which the arguments no longer show: true on Windows, where
// the C runtime takes away the quotes that cmd.exe passes (`eigspan "my
// case" out.txt`), false on POSIX systems, where the shell's quotes never
// reach the program.
bool blank_arguments_quoted();

// The descriptors of standard output and standard error.
int standard_output();
int standard_error();

}  // namespace eigspan::platform
