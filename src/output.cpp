// Checked line output to a file descriptor.
#include "output.h"

#include <unistd.h>

#include <cerrno>

#include "fatal.h"

namespace eigspan {

FdOutput::FdOutput(int fd, std::string what, bool buffered)
    : fd_(fd), what_(std::move(what)), buffered_(buffered) {}

void FdOutput::line(std::string_view text) {
  pending_.append(text);
  pending_.push_back('\n');
  // With `buffered`, lines gather until 65536 bytes are pending; what remains after the last line
  // waits for a call of flush.
  if (!buffered_ || pending_.size() >= (std::size_t{1} << 16)) flush();
}

void FdOutput::flush() {
  const char* data = pending_.data();
  std::size_t size = pending_.size();
  while (size != 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so EIO is reported for it.
    if (n <= 0) fatal_errno("cannot write " + what_, n < 0 ? errno : EIO);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  // Reached only once every byte is written.
  pending_.clear();
}

}  // namespace eigspan
