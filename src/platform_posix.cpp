// The platform layer on POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sched.h>
#endif
#include <sys/stat.h>
#ifdef __linux__
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "cpu_limits.h"
#include "platform.h"

namespace eigspan::platform {

namespace {

#ifdef __linux__
constexpr decltype(statfs::f_type) kProcMagic = 0x9fa0;  // the type of the /proc file system
#endif

// Whether `directory` lies in /proc, where names stand for descriptors and
// kernel objects rather than files.
bool in_proc(int directory) {
#ifdef __linux__
  struct statfs fs;
  return ::fstatfs(directory, &fs) == 0 && fs.f_type == kProcMagic;
#else
  static_cast<void>(directory);
  return false;
#endif
}

// The rule by which the system does not follow a link that someone else may
// have planted: in a sticky directory that others may write, a link owned by
// neither the user nor the directory's owner.
bool planted_link(const struct stat& directory, const struct stat& link) {
  return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0 &&
         link.st_uid != ::geteuid() && link.st_uid != directory.st_uid;
}

// Where the name of the report leads.
struct Place {
  enum class Kind { missing, regular, other };
  Kind kind = Kind::other;
  int directory = -1;  // open (O_PATH), owned by the caller
  std::string base;
  struct stat st = {};
};

void close_directory(int& directory) {
  if (directory >= 0) ::close(directory);
  directory = -1;
}

// Follows the symbolic links of `name`'s last component, one at a time,
// each relative to the directory that holds it, to the file they lead to;
// the directories on the way are the system's to follow. Anything but a
// regular file or a name that does not exist yet is `other`, written as a
// stream under `name`. Returns 0, or the error number (nothing open then):
// a planted link (EACCES), too many links (ELOOP), a directory on the way
// that cannot be searched.
int resolve_report(const char* name, Place& place) {
  std::string path = name;
  int at = AT_FDCWD;
  char link[PATH_MAX];
  int failure = ELOOP;
  // As many links as the system follows in one name.
  for (int hop = 0; hop < 40; ++hop) {
    const std::size_t slash = path.rfind('/');
    std::string directory_path = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // "/." keeps a link that ends the directory's own name from being the
    // last component of that name, as it is not in the whole name.
    directory_path += '.';
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const int directory = base.empty() || base == "." || base == ".."
                              ? -1
                              : ::openat(at, directory_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    close_directory(at);
    if (base.empty() || base == "." || base == "..") return 0;
    if (directory < 0) return error;
    at = directory;
    if (in_proc(directory)) {
      close_directory(at);
      return 0;
    }
    struct stat st;
    struct stat holder;
    if (::fstatat(directory, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      failure = errno;
      if (failure != ENOENT) break;
      place.kind = Place::Kind::missing;
    } else if (S_ISLNK(st.st_mode)) {
      if (::fstat(directory, &holder) != 0) {
        failure = errno;
        break;
      }
      if (planted_link(holder, st)) {
        close_directory(at);
        return EACCES;
      }
      const ssize_t n = ::readlinkat(directory, base.c_str(), link, sizeof link);
      if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) {
        failure = n < 0 ? errno : ENAMETOOLONG;
        break;
      }
      path.assign(link, static_cast<std::size_t>(n));
      continue;
    } else if (S_ISREG(st.st_mode)) {
      place.kind = Place::Kind::regular;
    } else {
      // A device, a FIFO, a directory: the system opens the name as it is.
      close_directory(at);
      return 0;
    }
    place.directory = directory;
    place.base = base;
    place.st = st;
    return 0;
  }
  // A name that cannot be followed to its end (too many links, a link or a
  // directory that cannot be read): never opened, so that nothing changes.
  close_directory(at);
  return failure;
}

// Opens a name that is not a regular file, in place, as files are opened for
// writing; O_NONBLOCK makes the open of a FIFO without a reader fail at once
// instead of waiting for one.
int open_stream(const char* name, ReportTarget& report) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return errno;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  report.fd = fd;
  report.way = ReportTarget::Way::stream;
  return 0;
}

// Makes the regular file open at `fd` ready to take `size` bytes from its
// start: waits for the exclusive lock, then makes sure that the file-size
// limit allows `size` bytes and, where the file system can reserve space,
// that they fit. Nothing in the file has changed when it fails.
int prepare_in_place(int fd, std::uint64_t size, ReportStep& step) {
  step = ReportStep::lock;
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return errno;
  step = ReportStep::write;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
    return EFBIG;
#ifdef FALLOC_FL_KEEP_SIZE
  if (size != 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
      (errno == ENOSPC || errno == EDQUOT))
    return errno;
#endif
  return 0;
}

// Opens the report in place, `name` of `place`: created where it does not
// exist yet, never truncated (the end is set when it is complete), locked.
int open_in_place(const char* name, const Place& place, std::uint64_t size, ReportTarget& report,
                  ReportStep& step) {
  const int create = place.kind == Place::Kind::missing ? O_CREAT : 0;
  const int fd = ::openat(place.directory, place.base.c_str(),
                          O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | create, 0666);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // No longer the regular file that it was a moment ago.
    ::close(fd);
    return open_stream(name, report);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  int error = flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? errno : 0;
  if (error == 0) error = prepare_in_place(fd, size, step);
  if (error != 0) {
    ::close(fd);
    return error;
  }
  report.fd = fd;
  report.way = ReportTarget::Way::in_place;
  return 0;
}

// The outcome of making the temporary file: made, failed, or impossible
// without changing what the report is (then written in place).
enum class Made { yes, failed, in_place };

#ifdef __linux__
// The value of the extended attribute `name` of `fd` in `value`: its size,
// or -1 (errno set).
ssize_t attribute(int fd, const char* name, std::vector<char>& value) {
  for (;;) {
    ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return size;
    value.resize(static_cast<std::size_t>(size));
    size = ::fgetxattr(fd, name, value.data(), value.size());
    // A value that grew since its size was asked for is asked for again.
    if (size >= 0 || errno != ERANGE) return size;
  }
}
#endif

#ifdef __linux__
// The extended attributes of `from` that `to` does not hold already, given
// to `to`. Returns 0 or the error of the first that could not be given.
int copy_attributes(int from, int to) {
  std::vector<char> names;
  std::vector<char> value;
  std::vector<char> held;
  ssize_t length = 0;
  for (;;) {
    length = ::flistxattr(from, nullptr, 0);
    if (length <= 0) break;
    names.resize(static_cast<std::size_t>(length));
    length = ::flistxattr(from, names.data(), names.size());
    if (length >= 0 || errno != ERANGE) break;
  }
  if (length < 0) return errno == ENOTSUP ? 0 : errno;
  for (std::size_t at = 0; at < static_cast<std::size_t>(length); at += std::strlen(&names[at]) + 1) {
    const char* name = &names[at];
    const ssize_t size = attribute(from, name, value);
    if (size < 0) {
      // Removed since the list was read.
      if (errno == ENODATA) continue;
      return errno;
    }
    const ssize_t has = attribute(to, name, held);
    if (has == size &&
        (size == 0 || std::memcmp(held.data(), value.data(), static_cast<std::size_t>(size)) == 0))
      continue;
    if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0) return errno;
  }
  return 0;
}
#endif

// Gives the new file `to` the extended attributes of the file in `place`
// (its access list among them, which would otherwise be lost with the old
// file). Returns 0, or the error of an attribute that could not be given
// (ENOMEM where there was no memory for them). A file that cannot be read
// for its attributes keeps only its owner, group and mode.
int copy_attributes(const Place& place, int to) {
#ifdef __linux__
  const int from = ::openat(place.directory, place.base.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (from < 0) return 0;
  int error = ENOMEM;
  try {
    error = copy_attributes(from, to);
  } catch (const std::bad_alloc&) {
    // Given up like any other failure, so that the temporary file is
    // removed.
  }
  ::close(from);
  return error;
#else
  static_cast<void>(place);
  static_cast<void>(to);
  return 0;
#endif
}

// Creates the temporary file in `place.directory` under a short name of its
// own, and gives it the owner, group, mode and extended attributes of the
// file it replaces.
Made create_temporary(const Place& place, ReportTarget& report, int& error) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const bool exists = place.kind == Place::Kind::regular;
  std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
                       static_cast<std::uint64_t>(std::time(nullptr)) ^
                       static_cast<std::uint64_t>(place.st.st_ino) << 17;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    report.temporary = ".eigspan-";
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      report.temporary += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    fd = ::openat(place.directory, report.temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, exists ? 0600 : 0666);
    if (fd >= 0) break;
    error = errno;
    // A directory that may not be written (or only this file in it, on a
    // file system mounted read-only around a writable file).
    if (error == EACCES || error == EPERM || error == EROFS) return Made::in_place;
    if (error != EEXIST) return Made::failed;
  }
  if (fd < 0) return Made::failed;
  Made made = Made::yes;
  struct stat st;
  error = 0;
  if (exists) {
    if (::fstat(fd, &st) != 0) {
      error = errno;
    } else if ((st.st_uid != place.st.st_uid || st.st_gid != place.st.st_gid) &&
               ::fchown(fd, place.st.st_uid, place.st.st_gid) != 0) {
      error = errno;
      if (error == EPERM) made = Made::in_place;
    }
    if (error == 0 && ::fchmod(fd, place.st.st_mode & 07777) != 0) error = errno;
    // An attribute that the new file may not be given (EPERM, EACCES,
    // ENOTSUP, EINVAL, E2BIG...): a rename would lose it. Lack of room or
    // memory and a failing device are failures like any other.
    if (error == 0 && (error = copy_attributes(place, fd)) != 0 && error != ENOSPC && error != EDQUOT &&
        error != EIO && error != ENOMEM)
      made = Made::in_place;
  }
  if (error != 0) {
    ::close(fd);
    ::unlinkat(place.directory, report.temporary.c_str(), 0);
    report.temporary.clear();
    return made == Made::in_place ? made : Made::failed;
  }
  report.fd = fd;
  return Made::yes;
}

// Writes the finished temporary file's bytes over the report in place, as
// create_report writes in place, then removes the temporary file. Only the
// file found when the report was opened is written: any other (one that
// has taken the name since) is left alone, and the run fails with `refused`,
// the rename's error.
int copy_in_place(ReportTarget& report, int refused, ReportStep& step) {
  step = ReportStep::replace;
  const int in = ::openat(report.directory, report.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  int error = in < 0 ? errno : 0;
  const int out = error != 0 ? -1
                             : ::openat(report.directory, report.target.c_str(),
                                        O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (error == 0 && out < 0) error = errno;
  struct stat source = {};
  struct stat st = {};
  if (error == 0 && (::fstat(in, &source) != 0 || ::fstat(out, &st) != 0)) error = errno;
  if (error == 0 && !S_ISREG(st.st_mode)) error = EBUSY;
  if (error == 0 && (!report.found || static_cast<std::uint64_t>(st.st_dev) != report.device ||
                     static_cast<std::uint64_t>(st.st_ino) != report.inode))
    error = refused;
  if (error == 0) error = prepare_in_place(out, static_cast<std::uint64_t>(source.st_size), step);
  std::uint64_t written = 0;
  if (error == 0) {
    step = ReportStep::write;
    char buffer[4096];
    for (;;) {
      const std::ptrdiff_t n = read_some(in, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0) error = errno;
        break;
      }
      if ((error = write_all(out, buffer, static_cast<std::size_t>(n))) != 0) break;
      written += static_cast<std::uint64_t>(n);
    }
  }
  if (error == 0 && ::ftruncate(out, static_cast<off_t>(written)) != 0) error = errno;
  if (in >= 0) ::close(in);
  if (out >= 0 && ::close(out) != 0 && error == 0) {
    error = errno;
    step = ReportStep::close;
  }
  ::unlinkat(report.directory, report.temporary.c_str(), 0);
  return error;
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

int create_report(const char* name, std::uint64_t size, ReportTarget& report, ReportStep& step) {
  report = ReportTarget();
  step = ReportStep::open;
  Place place;
  if (const int error = resolve_report(name, place); error != 0) return error;
  if (place.kind == Place::Kind::other) return open_stream(name, report);
  int error = 0;
  // More than one name for the file: all of them are to see the new report.
  // A file that the user may not write (read only, on a read-only mount, a
  // program that runs) is not replaced either, though the directory would
  // allow it: opened in place, it gives the system's reason.
  Made made = place.kind == Place::Kind::regular &&
                      (place.st.st_nlink > 1 ||
                       ::faccessat(place.directory, place.base.c_str(), W_OK, AT_EACCESS) != 0)
                  ? Made::in_place
                  : create_temporary(place, report, error);
  if (made == Made::yes) {
    report.way = ReportTarget::Way::replacing;
    report.directory = place.directory;
    report.target = std::move(place.base);
    report.found = place.kind == Place::Kind::regular;
    report.device = static_cast<std::uint64_t>(place.st.st_dev);
    report.inode = static_cast<std::uint64_t>(place.st.st_ino);
    return 0;
  }
  if (made == Made::in_place) error = open_in_place(name, place, size, report, step);
  close_directory(place.directory);
  return error;
}

int commit_report(ReportTarget& report, ReportStep& step) {
  const int fd = report.fd;
  report.fd = -1;
  const ReportTarget::Way way = report.way;
  report.way = ReportTarget::Way::stream;
  int error = 0;
  step = ReportStep::write;
  if (way == ReportTarget::Way::in_place) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(fd, end) != 0) error = errno;
  }
  // Not synced to the disk: that would cost a small run a fifth of its
  // time, for a file that a run remakes in a moment; the rename alone keeps
  // every failed or killed run from leaving less than a whole report.
  if (::close(fd) != 0 && error == 0) {
    error = errno;
    step = ReportStep::close;
  }
  if (way == ReportTarget::Way::replacing) {
    if (error != 0) {
      ::unlinkat(report.directory, report.temporary.c_str(), 0);
    } else if (::renameat(report.directory, report.temporary.c_str(), report.directory,
                          report.target.c_str()) != 0) {
      error = errno;
      step = ReportStep::replace;
      // A name that is a mount point of its own (a file bound into place),
      // or another user's file in a sticky directory: only its bytes can
      // change.
      if (error == EBUSY || error == EXDEV || error == EPERM)
        error = copy_in_place(report, error, step);
      else
        ::unlinkat(report.directory, report.temporary.c_str(), 0);
    }
  }
  close_directory(report.directory);
  return error;
}

void discard_report(ReportTarget& report) {
  if (report.fd >= 0) ::close(report.fd);
  report.fd = -1;
  if (report.way == ReportTarget::Way::replacing) ::unlinkat(report.directory, report.temporary.c_str(), 0);
  report.way = ReportTarget::Way::stream;
  close_directory(report.directory);
}

}  // namespace eigspan::platform
