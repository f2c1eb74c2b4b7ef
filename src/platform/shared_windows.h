// What the Windows implementation files share: names converted between
// UTF-8 and the system's UTF-16 and made full, the system's error codes as
// error numbers, handles as descriptors of the C runtime. Included only by
// the files that the Windows build compiles, before any other header: it
// includes windows.h, without its min and max macros and its rarely used
// parts. The error numbers are defined in system_error_windows.cpp, the rest
// in shared_windows.cpp.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/input_file.h"

namespace eigspan::platform::windows {

// One read or write moves at most this many bytes (a DWORD count).
inline constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// The error number whose text says what the system's error `code` means.
int error_number(DWORD code);
// error_number of the calling thread's last error.
int last_error();

// `utf8` as UTF-16; false when it is not valid UTF-8 (a name cut inside a
// character), which no file name of the system can be.
bool widen(std::string_view utf8, std::wstring& wide);
std::string narrow(std::wstring_view wide);

// The full path of `name` as the system makes it (relative names joined to
// the current directory, "." and ".." taken out, trailing dots and blanks of
// the last component dropped), or empty when it cannot.
std::wstring full_path(const std::wstring& name);
bool is_device_path(std::wstring_view full);
// A full path in the form that is not limited to MAX_PATH characters.
std::wstring long_form(const std::wstring& full);
// The name to give the system for the UTF-8 name `name`: its full path in
// long form, or the name itself where it stands for a device. False when
// the name is not valid UTF-8.
bool system_name(const char* name, std::wstring& path);

HANDLE handle_of(int fd);
// Whether `h` is a handle at all: not INVALID_HANDLE_VALUE, null, or -2 (a
// standard descriptor that the process was started without).
bool is_handle(HANDLE h);
// A descriptor of the C runtime for the handle `h`, which it then owns, or
// -1 (with `h` closed).
int descriptor(HANDLE h, int flags);

// The volume and file index of a file.
FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info);

}  // namespace eigspan::platform::windows
