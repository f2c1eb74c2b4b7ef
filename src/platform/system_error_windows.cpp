// Writes and error texts on Windows: WriteFile on the descriptor's handle,
// the system's error codes as the error numbers that POSIX systems give,
// and the texts of those numbers as the C library of Linux words them.
#include "platform/shared_windows.h"
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace eigspan::platform {

namespace windows {

namespace {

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

}  // namespace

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

namespace {

// The texts of the C library of Linux, so that a diagnostic reads the same
// on every system.
struct ErrorText {
  int error;
  std::string_view text;
};
constexpr ErrorText kErrorTexts[] = {
    {ENOENT, "No such file or directory"},
    {EACCES, "Permission denied"},
    {EEXIST, "File exists"},
    {EISDIR, "Is a directory"},
    {ENOTDIR, "Not a directory"},
    {ENOSPC, "No space left on device"},
    {EPIPE, "Broken pipe"},
    {ENOMEM, "Cannot allocate memory"},
    {EMFILE, "Too many open files"},
    {EBADF, "Bad file descriptor"},
    {EIO, "Input/output error"},
    {EINVAL, "Invalid argument"},
    {EFBIG, "File too large"},
    {ENAMETOOLONG, "File name too long"},
    {ENOTEMPTY, "Directory not empty"},
    {EXDEV, "Invalid cross-device link"},
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
    {EBUSY, "Device or resource busy"},
    {EAGAIN, "Resource temporarily unavailable"},
};

}  // namespace

std::string_view error_text(int error) {
  for (const ErrorText& entry : kErrorTexts)
    if (entry.error == error) return entry.text;
  return std::strerror(error);
}

}  // namespace eigspan::platform
