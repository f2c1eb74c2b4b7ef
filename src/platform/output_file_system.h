// The primitives under the output file's policy (output_file.h): the same
// names and meaning on every system, one implementation file for each
// (output_file_posix.cpp, output_file_windows.cpp). Each returns 0 or an
// error number; a SystemFile holds what the system needs between them (the
// directory reached, the name in it, the file found, the temporary file).
#pragma once

#include <cstdint>

#include "platform/input_file.h"
#include "platform/output_file.h"

namespace eigspan::output_system {

// Returned by open_existing when what stands under the name is no longer
// what inspect found: the caller inspects it again.
inline constexpr int kNameChanged = -1;

SystemFile* new_system_file();

// Follows `name` to what it is, into `file` and `found`, and the identity of
// a regular file found in `identity`. Fails (nothing open) on a planted
// link (EACCES), too many links (ELOOP), a directory on the way that cannot
// be searched.
int inspect(const char* name, SystemFile& file, FoundName& found, platform::FileIdentity& identity);

// Opens what inspect found that is not a regular file, for writing.
int open_stream(SystemFile& file, int& fd);

// Creates the temporary file beside the name, with the old file's owner,
// group and mode where there is an old file; `outcome` says how it went
// (the error number then tells why, for `failed`).
int create_temporary(SystemFile& file, int& fd, TemporaryOutcome& outcome);

// Opens the file found under the name for writing in place, never emptied:
// created when there was none (`kNameChanged` when one has appeared, or the
// file found is no longer there).
int open_existing(SystemFile& file, int& fd);

// Takes the exclusive lock of `fd` without waiting: EWOULDBLOCK when
// another program holds a lock of the file.
int try_lock(int fd);

// Makes sure that `size` bytes fit in the file open at `fd` (the file-size
// limit, and room reserved where the system can) before anything changes.
int reserve(int fd, std::uint64_t size);

// Gives the temporary file, all its bytes written, the old file's extended
// attributes and access list, and takes from it what the old file lacked:
// `kept` false when that cannot be done (then written in place instead).
int give_identity(SystemFile& file, int fd, bool& kept);

// Renames the temporary file over the name.
int rename_over(SystemFile& file, RenameOutcome& outcome);

// Ends the file open at `fd` at its position.
int truncate_here(int fd);

// Opens the temporary file for reading its bytes back.
int open_temporary(SystemFile& file, int& fd);

// Removes the temporary file (0 when there is none).
int remove_temporary(SystemFile& file);

int close_file(int fd);

}  // namespace eigspan::output_system
