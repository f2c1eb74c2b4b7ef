// The input files: open, sequential and positional reads, a second
// descriptor of the same file, its extent, seek and close, and what the file
// is and how it stood. Names are UTF-8; every byte is read as it is. One
// implementation file for each system (input_file_posix.cpp,
// input_file_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace eigspan::platform {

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

// The state of the file open at `fd` now (unknown, `identity.known` false,
// for anything but a regular file).
FileState file_state(int fd);

// The state of the regular file open at `fd` (unknown for anything else),
// taken once the system's clock has moved past the file's last change: file
// times move in steps (a clock tick, or whole seconds on some file systems),
// and a change within the step in which the file was last changed would
// leave them as they are. So any change to the file after this call moves a
// time, or the size, or what the name is. Waits for that at most about two
// seconds, and not for a time that lies more than a few seconds ahead of the
// clock (another machine's).
FileState settled_state(int fd);

}  // namespace eigspan::platform
