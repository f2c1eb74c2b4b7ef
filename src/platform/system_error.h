// Writes to a descriptor, whose failures are error numbers, and the
// system's texts for error numbers, the same on every system. One
// implementation file for each system (system_error_posix.cpp,
// system_error_windows.cpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace eigspan::platform {

// Writes all `size` bytes of `data`, whatever the number of writes it takes.
// Returns 0, or the error number of the write that failed.
int write_all(int fd, const char* data, std::size_t size);

// The system's text for the error number `error`, such as "No such file or
// directory".
std::string_view error_text(int error);

}  // namespace eigspan::platform
