// The few things that differ between the systems the program runs on:
// process start-up and arguments, opening and reading the input files,
// writing, replacing the report file, the system's error texts and the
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

// The process arguments, the program's own name not among them, as UTF-8
// texts: on POSIX systems the bytes of `argv`, on Windows the wide-character
// arguments as the C runtime splits the command line, converted. `storage`
// keeps what the pointers point to.
struct ArgumentStorage {
  std::vector<std::string> texts;
  std::vector<const char*> pointers;
};
std::span<const char* const> arguments(int argc, char** argv, ArgumentStorage& storage);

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

// The report file while it is written, in one of three ways:
// - replacing: a new temporary file beside the file it will replace, which
//   takes the report's name at the end, so that a run that fails or is
//   killed leaves the old report whole;
// - in place: the file itself, under an exclusive advisory lock taken before
//   anything in it changes, where a rename would change what the file is or
//   cannot be made (more than one link, a mount point, a directory that may
//   not be written, another user's file);
// - stream: a name that is not a regular file (a device, a FIFO, a name for
//   a descriptor), opened as the system opens files for writing.
struct ReportTarget {
  enum class Way { stream, in_place, replacing };
  int fd = -1;
  Way way = Way::stream;
  int directory = -1;     // where the system has them: the open directory of `target`
  std::string temporary;  // the temporary file (in `directory` where there is one)
  std::string target;     // the file it replaces (its name in `directory` where there is one)
  // Where the system has them: the file found under `target` when the report
  // was opened (none when there was no file yet), the only file that may be
  // written in place should the rename be refused.
  bool found = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// The step of making the report that failed.
enum class ReportStep { open, lock, write, close, replace };

// Opens the report file `name` (UTF-8) for writing a report of `size` bytes.
// Symbolic links are followed as the system follows them for the user; on
// POSIX systems a link in a sticky directory that others may write, owned
// by neither the user nor the directory's owner, is not followed (EACCES).
// A regular file (or no file yet) is replaced where the user may write it
// and the new file can be given its identity: one link, the owner, group
// and extended attributes of the old file, the same file system; the
// temporary file is created exclusively, with a short name of its own,
// relative to the directory, with the old file's mode (or the default
// mode). Where it cannot keep the identity, or no file may be created in the
// directory, the file is written in place: locked (waiting for another run
// that holds the lock), and checked for room for `size` bytes (the file-size
// limit, and space reserved where the system can) before anything in it
// changes. Any other failure to make the temporary file is a failure.
// Returns 0, or the error number with `step` telling which step failed;
// nothing is left behind and an existing file is unchanged after a failure.
int create_report(const char* name, std::uint64_t size, ReportTarget& report, ReportStep& step);

// Completes the report, every byte written: a file written in place ends
// after the last byte written; the file is closed; a temporary file then
// takes the report's name, replacing what was there (where the rename is
// refused because the name is a mount point or by a sticky directory, the
// temporary file's bytes are written in place instead, as above, into the
// file found under the name when the report was opened and only into it: a
// file that has taken the name since, or a name that had no file then, is
// left as it is and the rename's failure is the run's). Returns
// 0, or the error number with `step` telling which step failed; after a
// failure the temporary file is gone.
int commit_report(ReportTarget& report, ReportStep& step);

// Abandons the report after a failure: closes it and removes the temporary
// file, so that the file it would have replaced stays as it was (a file
// written in place keeps what was written).
void discard_report(ReportTarget& report);

}  // namespace eigspan::platform
