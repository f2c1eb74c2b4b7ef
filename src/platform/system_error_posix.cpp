// Writes and error texts on POSIX systems: write(2) on the descriptor, and
// the C library's strerror.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace eigspan::platform {

int write_all(int fd, const char* data, std::size_t size) {
  while (size != 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::string_view error_text(int error) { return std::strerror(error); }

}  // namespace eigspan::platform
