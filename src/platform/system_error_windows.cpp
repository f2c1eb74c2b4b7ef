// Writes and error texts on Windows: WriteFile on the descriptor's handle,
// the system's error codes as the error numbers that POSIX systems give,
// and the texts of those numbers as the C library of Linux words them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "shared_windows.h"
#include "system_error.h"

namespace eigspan::platform {

namespace windows {

// The error numbers of the system's error codes; any other code is EIO.
struct ErrorNumber {
  DWORD code;
  int error;
};
constexpr ErrorNumber kErrorNumbers[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_WRITE_PROTECT, EACCES},
    {ERROR_NETWORK_ACCESS_DENIED, EACCES},
    {ERROR_CURRENT_DIRECTORY, EACCES},
    {ERROR_DELETE_PENDING, EACCES},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    // A pipe whose reader has gone.
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
    {ERROR_PIPE_NOT_CONNECTED, EPIPE},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_NOT_ENOUGH_QUOTA, ENOMEM},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_FILE_TOO_LARGE, EFBIG},
    {ERROR_NO_UNICODE_TRANSLATION, EILSEQ},
    // A name that holds a character that no name may hold (* ? < > | ").
    {ERROR_INVALID_NAME, EINVAL},
    {ERROR_BUSY, EBUSY},
};

int error_number(DWORD code) {
  for (const ErrorNumber& entry : kErrorNumbers)
    if (entry.code == code) return entry.error;
  return EIO;
}

int last_error() { return error_number(::GetLastError()); }

}  // namespace windows

using windows::handle_of;
using windows::is_handle;
using windows::kMaxTransfer;
using windows::last_error;

int write_all(int fd, const char* data, std::size_t size) {
  const HANDLE h = handle_of(fd);
  if (!is_handle(h)) return EBADF;
  while (size != 0) {
    DWORD n = 0;
    if (::WriteFile(h, data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &n, nullptr) == 0)
      return last_error();
    if (n == 0) return EIO;
    data += n;
    size -= n;
  }
  return 0;
}

std::string_view error_text(int error) {
  // The texts of the C library of Linux, so that a diagnostic reads the same
  // on every system.
  switch (error) {
    case ENOENT:
      return "No such file or directory";
    case EACCES:
      return "Permission denied";
    case EEXIST:
      return "File exists";
    case EISDIR:
      return "Is a directory";
    case ENOTDIR:
      return "Not a directory";
    case ENOSPC:
      return "No space left on device";
    case EPIPE:
      return "Broken pipe";
    case ENOMEM:
      return "Cannot allocate memory";
    case EMFILE:
      return "Too many open files";
    case EBADF:
      return "Bad file descriptor";
    case EIO:
      return "Input/output error";
    case EINVAL:
      return "Invalid argument";
    case EFBIG:
      return "File too large";
    case ENAMETOOLONG:
      return "File name too long";
    case ENOTEMPTY:
      return "Directory not empty";
    case EXDEV:
      return "Invalid cross-device link";
    case EILSEQ:
      return "Invalid or incomplete multibyte or wide character";
    case EBUSY:
      return "Device or resource busy";
    case EAGAIN:
      return "Resource temporarily unavailable";
    default:
      return std::strerror(error);
  }
}

}  // namespace eigspan::platform
