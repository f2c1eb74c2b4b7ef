// The few things that differ between the systems the program runs on:
// process start-up and arguments, opening and reading the input files,
// writing, the state of a file that is read, the system's error texts and the
// number of CPUs that the process may use. Each
// system has one implementation file; nothing else in the program asks which
// system it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Opens the existing file `name` (UTF-8) for reading, byte for byte. Only a
// regular file or a pipe opens: a directory, a device or a name that does
// not exist gives -1. A FIFO opens at once, without waiting for a writer;
// one that has no writer then reads as an empty file. Returns the
// descriptor.
int open_input(const char* name);

// Reads at most `size` bytes into `data`. Returns the number read, 0 at the
// end of the file, or -1 when the file cannot be read.
std::ptrdiff_t read_some(int fd, char* data, std::size_t size);

// Reads at most `size` bytes at byte `offset` of a regular file; may be
// called from several threads at once. The descriptor's own position may
// move (it does on Windows, not on POSIX systems): a caller that goes on
// reading in order with read_some seeks first. Returns the number read (0 at
// or beyond the end), or -1.
std::ptrdiff_t read_at(int fd, std::uint64_t offset, char* data, std::size_t size);

// Opens the regular file that `fd` reads once more, for read_at: a new
// descriptor of the same file, which read_at may read through while other
// threads read through `fd` or through descriptors of their own, without
// waiting for them. (On Windows the reads of several threads through one
// handle opened for synchronous reads wait in turn, one for the other;
// through handles of their own they overlap. On POSIX systems they overlap
// either way, and the descriptor is a duplicate.) Returns -1 when no other
// descriptor can be had; close_input closes it.
int reopen_input(int fd);

// The position of the descriptor and, for a regular file, its size: returns
// false for anything else (a pipe), which is read only in order.
bool regular_extent(int fd, std::uint64_t& position, std::uint64_t& size);

// Moves the descriptor of a regular file to `offset`. Returns false on
// failure.
bool seek(int fd, std::uint64_t offset);

void close_input(int fd);

// The number of CPUs that the process may run on, at least 1: the CPUs of
// its affinity mask (on Windows, across its processor groups), or fewer
// where a limit of CPU time allows fewer: on Linux the CPU quota (rounded
// up to whole CPUs) and the cpuset of its control group and of every group
// above it, on Windows the hard CPU rate limit of the job that holds it.
unsigned usable_cpus();

// Writes all `size` bytes of `data`, whatever the number of writes it takes.
// Returns 0, or the error number of the write that failed.
int write_all(int fd, const char* data, std::size_t size);

// The system's text for the error number `error`, such as "No such file or
// directory".
std::string_view error_text(int error);

// What a file is: on POSIX systems its device and inode, on Windows its
// volume and file index. Two names with the same identity are one file.
struct FileIdentity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What an open file is and how it stood: its identity, size, and times of
// the last change of its bytes and of the file itself (in the system's
// units).
struct FileState {
  FileIdentity identity;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  bool operator==(const FileState&) const = default;
};

// The state of the regular file open at `fd` (unknown, `identity.known`
// false, for anything else), taken once the system's clock has moved past
// the file's last change: file times move in steps (a clock tick, or whole
// seconds on some file systems), and a change within the step in which the
// file was last changed would leave them as they are. So any change to the
// file after this call moves a time, or the size, or what the name is.
// Waits for that at most about two seconds, and not for a time that lies
// more than a few seconds ahead of the clock (another machine's).
FileState settled_state(int fd);

// The state of the file open at `fd` now (unknown for anything but a
// regular file).
FileState file_state(int fd);

}  // namespace eigspan::platform
