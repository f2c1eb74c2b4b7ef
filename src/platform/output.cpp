// Checked line output to a file descriptor.
#include "platform/output.h"

#include <algorithm>
#include <cstring>

#include "platform/fatal.h"
#include "platform/process.h"
#include "platform/system_error.h"

namespace eigspan {

FdOutput::FdOutput(int fd, bool buffered) : fd_(fd), buffered_(buffered) {}

void FdOutput::use_buffer(std::span<char> room) {
  // Changing buffers while bytes are pending would lose them, and an empty buffer would make put
  // loop without progress.
  if (used_ == 0 && !room.empty()) buffer_ = room;
}

void FdOutput::put(std::string_view text) {
  while (!text.empty()) {
    // A full buffer is written only when more text arrives: 5000 bytes put into an empty 4096-byte
    // buffer cause one write and leave 904 pending until the next flush.
    if (used_ == buffer_.size()) flush();
    const std::size_t n = std::min(text.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void FdOutput::write_line(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) put(piece);
  put(platform::line_end());
  if (!buffered_) flush();
}

void FdOutput::flush() {
  const std::size_t n = used_;
  // Cleared before the write, so a flush reached while a failure is handled does not send the same
  // bytes again.
  used_ = 0;
  if (n == 0) return;
  if (const int error = platform::write_all(fd_, buffer_.data(), n); error != 0) write_failed(error);
}

ScreenOutput::ScreenOutput(std::string_view program)
    : FdOutput(platform::standard_output(), false), program_(program) {}

void ScreenOutput::write_failed(int error) { fatal(program_, {"cannot write standard output"}, error); }

}  // namespace eigspan
