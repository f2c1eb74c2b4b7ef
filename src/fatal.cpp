// The diagnostic for failures that end the run at once.
#include "fatal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace eigspan {

namespace {
// Best effort: standard error is the last resort, nothing is left to tell
// when it fails too.
void write_all(int fd, const char* data, std::size_t size) {
  while (size != 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}
}  // namespace

void fatal(std::string_view what) {
  // Composed in a fixed buffer, so that running out of memory can be told.
  char line[1024];
  std::size_t n = 0;
  auto put = [&](std::string_view s) {
    const std::size_t k = s.size() < sizeof line - 1 - n ? s.size() : sizeof line - 1 - n;
    std::memcpy(line + n, s.data(), k);
    n += k;
  };
  put("eigspan: ");
  put(what);
  line[n++] = '\n';
  write_all(STDERR_FILENO, line, n);
  std::exit(1);
}

void fatal_errno(std::string_view what, int error) {
  char text[1024];
  std::size_t n = 0;
  auto put = [&](std::string_view s) {
    const std::size_t k = s.size() < sizeof text - n ? s.size() : sizeof text - n;
    std::memcpy(text + n, s.data(), k);
    n += k;
  };
  put(what);
  put(": ");
  put(std::strerror(error));
  fatal({text, n});
}

}  // namespace eigspan
