// The platform layer on POSIX systems.
#include <fcntl.h>
#ifdef __linux__
#include <sched.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cpu_limits.h"
#include "platform.h"

namespace eigspan::platform {

namespace {

// Where the name of the report leads: the file that a finished report
// replaces (or creates), or nothing, when it is to be written in place.
struct Resolved {
  bool in_place = true;
  bool exists = false;
  mode_t mode = 0;
  std::string directory;  // canonical, of `path`
  std::string path;       // directory / base name
  std::string base;
};

bool starts_with_proc(std::string_view path) { return path == "/proc" || path.starts_with("/proc/"); }

// Follows the symbolic links of `name`'s last component to the file they
// lead to. A name inside /proc stands for a descriptor or a kernel object, and
// anything that is not a regular file (or does not yet exist) is written in
// place, like a name that cannot be followed.
Resolved resolve_report(const char* name) {
  Resolved r;
  std::string path = name;
  for (int hop = 0; hop < 40; ++hop) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") return r;
    char* const found = ::realpath(dir.c_str(), nullptr);
    if (found == nullptr) return r;
    const std::string canonical_dir(found);
    std::free(found);
    if (starts_with_proc(canonical_dir)) return r;
    std::string full(canonical_dir);
    if (full != "/") full += '/';
    full += base;
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0) {
      if (errno != ENOENT) return r;
      r.exists = false;
    } else if (S_ISLNK(st.st_mode)) {
      std::string link(PATH_MAX, '\0');
      const ssize_t n = ::readlink(full.c_str(), link.data(), link.size());
      if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return r;
      link.resize(static_cast<std::size_t>(n));
      if (link.starts_with('/')) {
        path = std::move(link);
      } else {
        path = canonical_dir;
        path += '/';
        path += link;
      }
      continue;
    } else if (!S_ISREG(st.st_mode) || ::access(full.c_str(), W_OK) != 0) {
      return r;
    } else {
      r.exists = true;
      r.mode = st.st_mode & 0777;
    }
    r.in_place = false;
    r.directory = canonical_dir;
    r.path = full;
    r.base = base;
    return r;
  }
  return r;
}

// Creates a new temporary file beside `r.path`, named after it; returns its
// descriptor, or -1.
int create_temporary(const Resolved& r, std::string& temporary) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
                       static_cast<std::uint64_t>(std::time(nullptr));
  std::string prefix = r.directory;
  if (prefix != "/") prefix += '/';
  prefix += '.';
  prefix += r.base;
  prefix += ".eigspan-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = prefix;
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      temporary += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      if (r.exists && ::fchmod(fd, r.mode) != 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return -1;
      }
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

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

int create_report(const char* name, ReportTarget& report) {
  report = ReportTarget();
  Resolved r = resolve_report(name);
  if (!r.in_place) {
    const int fd = create_temporary(r, report.temporary);
    if (fd >= 0) {
      report.fd = fd;
      report.replacing = true;
      report.target = std::move(r.path);
      return 0;
    }
    report.temporary.clear();
  }
  // In place, as files are opened for writing; O_NONBLOCK makes the open of
  // a FIFO without a reader fail at once instead of waiting for one.
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return errno;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  report.fd = fd;
  return 0;
}

int commit_report(ReportTarget& report, bool& closing) {
  closing = true;
  const int fd = report.fd;
  report.fd = -1;
  // Not synced to the disk: that would cost a small run a fifth of its
  // time, for a file that a run remakes in a moment; the rename alone keeps
  // every failed or killed run from leaving less than a whole report.
  if (::close(fd) != 0) {
    const int error = errno;
    if (report.replacing) ::unlink(report.temporary.c_str());
    report.replacing = false;
    return error;
  }
  if (!report.replacing) return 0;
  report.replacing = false;
  closing = false;
  if (::rename(report.temporary.c_str(), report.target.c_str()) != 0) {
    const int error = errno;
    ::unlink(report.temporary.c_str());
    return error;
  }
  return 0;
}

void discard_report(ReportTarget& report) {
  if (report.fd >= 0) ::close(report.fd);
  report.fd = -1;
  if (report.replacing) ::unlink(report.temporary.c_str());
  report.replacing = false;
}

}  // namespace eigspan::platform
