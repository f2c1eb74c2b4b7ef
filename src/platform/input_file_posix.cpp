// The input files on POSIX systems: descriptors of open(2), read through
// read(2) and pread(2), their state from fstat(2).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/input_file.h"

namespace eigspan::platform {

int open_input(const char* name) {
  // Without O_NONBLOCK the open of a FIFO would wait for a writer forever;
  // reads block again once it is open, and a FIFO without writer reads as
  // an empty file.
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  const int flags = ::fcntl(fd, F_GETFL);
  // Only regular files and FIFOs read as files: a directory cannot, and a
  // device such as /dev/zero or a terminal would never end or would wait for
  // a user.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::fstat(fd, &st) != 0 ||
      !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
    ::close(fd);
    return -1;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return fd;
}

std::ptrdiff_t read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0 || errno != EINTR) return n < 0 ? -1 : n;
  }
}

std::ptrdiff_t read_at(int fd, std::uint64_t offset, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n < 0 ? -1 : n;
  }
}

int reopen_input(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

bool regular_extent(int fd, std::uint64_t& position, std::uint64_t& size) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  position = static_cast<std::uint64_t>(at);
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool seek(int fd, std::uint64_t offset) { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0; }

void close_input(int fd) { ::close(fd); }

FileState file_state(int fd) {
  FileState state;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return state;
  state.identity = {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  state.size = static_cast<std::uint64_t>(st.st_size);
  state.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  state.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return state;
}

FileState settled_state(int fd) {
  constexpr std::int64_t kSecond = 1000000000;
  FileState state = file_state(fd);
  // Waits in steps of a millisecond, for at most about two seconds.
  for (int wait = 0; state.identity.known && wait < 2100; ++wait) {
    const std::int64_t last = std::max(state.modified, state.changed);
    // Times in whole seconds (no nanoseconds) come from a file system that
    // keeps no finer ones: the step is a second (two on some).
    const std::int64_t step_end = last % kSecond == 0 ? last + 2 * kSecond : last;
    struct timespec now;
#ifdef CLOCK_REALTIME_COARSE
    // The clock that the file times are taken from.
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
    ::clock_gettime(CLOCK_REALTIME, &now);
#endif
    const std::int64_t at = static_cast<std::int64_t>(now.tv_sec) * kSecond + now.tv_nsec;
    // A time in the future (another machine's clock) is no step to wait for.
    if (at > step_end || last - at > 3 * kSecond) break;
    const struct timespec pause = {0, 1000000};
    ::nanosleep(&pause, nullptr);
    state = file_state(fd);
  }
  return state;
}

}  // namespace eigspan::platform
