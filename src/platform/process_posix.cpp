// The process and its standard streams on POSIX systems: the arguments are
// the bytes of argv, and the standard descriptors are 0, 1 and 2.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/process.h"

namespace eigspan::platform {

std::string_view line_end() { return "\n"; }

void start_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  // A reader that closes standard output early, or a file-size limit, then
  // makes the write fail with its error, which ends the run with the
  // diagnostic, instead of killing the process without a word.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
}

void hold_own_console() {}

std::span<const char* const> arguments(int argc, char** argv, ArgumentStorage& /*storage*/) {
  if (argc <= 1) return {};
  return {argv + 1, static_cast<std::size_t>(argc - 1)};
}

bool blank_arguments_quoted() { return false; }

int standard_output() { return STDOUT_FILENO; }
int standard_error() { return STDERR_FILENO; }

}  // namespace eigspan::platform
