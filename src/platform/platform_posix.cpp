// The platform layer on POSIX systems.
#include <fcntl.h>
#ifdef __linux__
#include <sched.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "cpu_limits.h"
#include "platform.h"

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

std::span<const char* const> arguments(int argc, char** argv, ArgumentStorage& /*storage*/) {
  if (argc <= 1) return {};
  return {argv + 1, static_cast<std::size_t>(argc - 1)};
}

void hold_own_console() {}

bool blank_arguments_quoted() { return false; }

int standard_output() { return STDOUT_FILENO; }
int standard_error() { return STDERR_FILENO; }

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

unsigned usable_cpus() {
  unsigned cpus = 0;
  unsigned limit = 0;
#ifdef __linux__
  // The affinity mask, in a set made larger until it holds every CPU of the
  // machine.
  for (int count = CPU_SETSIZE; count <= (1 << 20) && cpus == 0; count *= 2) {
    cpu_set_t* const set = CPU_ALLOC(count);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(count);
    const bool read = ::sched_getaffinity(0, size, set) == 0;
    const int error = errno;
    if (read) cpus = static_cast<unsigned>(CPU_COUNT_S(size, set));
    CPU_FREE(set);
    if (!read && error != EINVAL) break;
  }
  std::string self_cgroup;
  std::string mountinfo;
  if (read_small_file("/proc/self/cgroup", self_cgroup) && read_small_file("/proc/self/mountinfo", mountinfo))
    limit = cgroup_cpu_limit(self_cgroup, mountinfo, "");
#endif
  if (cpus == 0) {
    const auto online = static_cast<std::int64_t>(::sysconf(_SC_NPROCESSORS_ONLN));
    cpus = online > 0 ? static_cast<unsigned>(online) : 1;
  }
  return limit != 0 && limit < cpus ? limit : cpus;
}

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
