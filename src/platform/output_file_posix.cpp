// The output file's primitives on POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/output_file_system.h"

namespace eigspan::output_system {

// One extended attribute: its name and value.
struct Attribute {
  std::string name;
  std::vector<char> value;
};

struct SystemFile {
  int directory = -1;                 // open (O_PATH): the directory that holds `base`
  std::string base;                   // the last component, in `directory`
  bool in_proc = false;               // `directory` lies in /proc: `base` is opened as the system opens it
  bool exists = false;                // a regular file was found
  struct stat found = {};             // what was found under `base` (a regular file or not)
  std::string temporary;              // the temporary file in `directory`, while there is one
  std::vector<Attribute> attributes;  // the old file's, for the new one

  ~SystemFile() { reset(); }
  void reset() {
    if (directory >= 0) ::close(directory);
    directory = -1;
    base.clear();
    in_proc = false;
    exists = false;
    found = {};
    temporary.clear();
    attributes.clear();
  }
};

void SystemFileRelease::operator()(SystemFile* file) const { delete file; }

SystemFile* new_system_file() { return new (std::nothrow) SystemFile; }

namespace {

#ifdef __linux__
constexpr decltype(statfs::f_type) kProcMagic = 0x9fa0;  // the type of the /proc file system
#endif

// As many links as the system follows in one name.
constexpr int kMaxLinks = 40;

// Whether `directory` lies in /proc, where names stand for descriptors and
// kernel objects rather than files.
bool lies_in_proc(int directory) {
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

// Whether the directory open at `directory` lets files be added to it but
// none be removed or renamed (the append-only flag).
bool append_only(int directory) {
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
  const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool read = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  return read && (flags & FS_APPEND_FL) != 0;
#else
  static_cast<void>(directory);
  return false;
#endif
}

int replace_directory(int& directory, int next) {
  const int error = errno;
  if (directory >= 0) ::close(directory);
  directory = next;
  return next < 0 ? error : 0;
}

// Follows `name`, one component at a time, each opened (for nothing, O_PATH)
// from the directory reached so far without following a link; a link is
// read through that very descriptor and the walk goes on with what it
// says, under the planted-link rule.
int follow_name(const char* name, SystemFile& file, FoundName& found) {
  std::string rest = name;
  if (rest.empty()) return ENOENT;
  int directory = -1;
  if (const int error =
          replace_directory(directory, ::open(rest[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
      error != 0)
    return error;
  int links = 0;
  char target[PATH_MAX];
  for (;;) {
    const std::size_t begin = rest.find_first_not_of('/');
    // Nothing after the last slash: the name is a directory's.
    if (begin == std::string::npos) {
      ::close(directory);
      return EISDIR;
    }
    const std::size_t slash = rest.find('/', begin);
    const bool last = slash == std::string::npos;
    const std::string part = rest.substr(begin, last ? std::string::npos : slash - begin);
    rest = last ? std::string() : rest.substr(slash);
    if (last && lies_in_proc(directory)) {
      file.directory = directory;
      file.base = part;
      file.in_proc = true;
      found.kind = FoundName::Kind::kOther;
      return 0;
    }
    const int fd = ::openat(directory, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      const int error = errno;
      if (fd >= 0) ::close(fd);
      if (error == ENOENT && last && part != "." && part != "..") {
        file.directory = directory;
        file.base = part;
        found.kind = FoundName::Kind::kMissing;
        return 0;
      }
      ::close(directory);
      return error;
    }
    if (S_ISLNK(st.st_mode)) {
      struct stat holder;
      int error = ++links > kMaxLinks ? ELOOP : ::fstat(directory, &holder) != 0 ? errno : 0;
      if (error == 0 && planted_link(holder, st)) error = EACCES;
      const ssize_t n = error != 0 ? 0 : ::readlinkat(fd, "", target, sizeof target);
      if (error == 0 && (n <= 0 || static_cast<std::size_t>(n) >= sizeof target))
        error = n < 0 ? errno : ENAMETOOLONG;
      ::close(fd);
      if (error != 0) {
        ::close(directory);
        return error;
      }
      rest.insert(0, target, static_cast<std::size_t>(n));
      if (target[0] == '/' &&
          (error = replace_directory(directory, ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC))) != 0)
        return error;
      continue;
    }
    if (!last) {
      if (!S_ISDIR(st.st_mode)) {
        ::close(fd);
        ::close(directory);
        return ENOTDIR;
      }
      replace_directory(directory, fd);
      continue;
    }
    ::close(fd);
    if (S_ISDIR(st.st_mode)) {
      ::close(directory);
      return EISDIR;
    }
    file.directory = directory;
    file.base = part;
    file.found = st;
    file.exists = S_ISREG(st.st_mode);
    found.kind = file.exists ? FoundName::Kind::kRegular : FoundName::Kind::kOther;
    return 0;
  }
}

// Whether the open file `fd` is still what was found.
bool same_file(int fd, const struct stat& found) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_dev == found.st_dev && st.st_ino == found.st_ino;
}

int make_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? errno : 0;
}

// Opens `base` in the directory without following a link, for writing, as
// long as it is still what was found.
int open_found(SystemFile& file, int flags, int& fd) {
  fd = ::openat(file.directory, file.base.c_str(),
                O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0666);
  if (fd < 0) return errno == ELOOP || errno == EEXIST ? kNameChanged : errno;
  int error = (flags & O_CREAT) != 0 || same_file(fd, file.found) ? make_blocking(fd) : kNameChanged;
  if (error != 0) {
    ::close(fd);
    fd = -1;
  }
  return error;
}

#ifdef __linux__
// The path through which the attributes of `base` are read and given
// without a descriptor of the file (which needs no access to its bytes).
std::string attribute_path(const SystemFile& file) {
  return "/proc/self/fd/" + std::to_string(file.directory) + "/" + file.base;
}

// The names in a list of extended attributes (NUL-separated).
std::vector<std::string> split_names(const std::vector<char>& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size(); at += std::strlen(&list[at]) + 1) names.emplace_back(&list[at]);
  return names;
}

// The list of `fd`'s attribute names, or of `path`'s when `fd` is -1.
int list_attributes(int fd, const std::string& path, std::vector<std::string>& names) {
  std::vector<char> list;
  for (;;) {
    ssize_t size = fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::llistxattr(path.c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
    list.resize(static_cast<std::size_t>(size));
    size = fd >= 0 ? ::flistxattr(fd, list.data(), list.size())
                   : ::llistxattr(path.c_str(), list.data(), list.size());
    if (size >= 0) {
      list.resize(static_cast<std::size_t>(size));
      names = split_names(list);
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

// The value of attribute `name`, or an error (ENODATA: gone since the list).
int attribute_value(int fd, const std::string& path, const std::string& name, std::vector<char>& value) {
  for (;;) {
    ssize_t size = fd >= 0 ? ::fgetxattr(fd, name.c_str(), nullptr, 0)
                           : ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<std::size_t>(size));
    size = fd >= 0 ? ::fgetxattr(fd, name.c_str(), value.data(), value.size())
                   : ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (size >= 0) {
      value.resize(static_cast<std::size_t>(size));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

// The old file's attributes, read by path (or, without /proc, through a
// descriptor opened for reading).
int read_attributes(SystemFile& file) {
  std::string path = attribute_path(file);
  int fd = -1;
  std::vector<std::string> names;
  int error = list_attributes(fd, path, names);
  if (error == ENOENT || error == ENOTDIR) {
    fd = ::openat(file.directory, file.base.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    if (!same_file(fd, file.found)) {
      ::close(fd);
      return kNameChanged;
    }
    error = list_attributes(fd, path, names);
  }
  for (std::size_t i = 0; error == 0 && i < names.size(); ++i) {
    Attribute attribute{names[i], {}};
    error = attribute_value(fd, path, names[i], attribute.value);
    if (error == ENODATA) {
      error = 0;
      continue;
    }
    if (error == 0) file.attributes.push_back(std::move(attribute));
  }
  if (fd >= 0) ::close(fd);
  return error;
}

// A failure to give or take an attribute that a rename would then lose
// (the new file may not carry it, or not lack it), rather than a failure
// of the machine (room, memory, device).
bool identity_refused(int error) {
  return error != ENOSPC && error != EDQUOT && error != EIO && error != ENOMEM;
}
#endif

}  // namespace

int inspect(const char* name, SystemFile& file, FoundName& found, platform::FileIdentity& identity) {
  file.reset();
  found = FoundName();
  identity = platform::FileIdentity();
  if (const int error = follow_name(name, file, found); error != 0) return error;
  if (found.kind == FoundName::Kind::kOther) return 0;
  found.append_only_directory = append_only(file.directory);
  if (found.kind == FoundName::Kind::kRegular) {
    identity = {true, static_cast<std::uint64_t>(file.found.st_dev),
                static_cast<std::uint64_t>(file.found.st_ino)};
    found.several_links = file.found.st_nlink > 1;
    // A file that the user may not write (read only, on a read-only mount,
    // a program that runs) is written in place, which then gives the
    // system's reason.
    found.writable = ::faccessat(file.directory, file.base.c_str(), W_OK, AT_EACCESS) == 0;
  }
  return 0;
}

int open_stream(SystemFile& file, int& fd) {
  if (!file.in_proc) return open_found(file, 0, fd);
  // A name for a descriptor or a kernel object: opened as the system opens
  // files for writing; O_NONBLOCK keeps the open of a FIFO without a reader
  // from waiting for one.
  fd = ::openat(file.directory, file.base.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC,
                0666);
  if (fd < 0) return errno;
  const int error = make_blocking(fd);
  if (error != 0) {
    ::close(fd);
    fd = -1;
  }
  return error;
}

int create_temporary(SystemFile& file, int& fd, TemporaryOutcome& outcome) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  outcome = TemporaryOutcome::kFailed;
  std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
                       static_cast<std::uint64_t>(std::time(nullptr)) ^
                       static_cast<std::uint64_t>(file.found.st_ino) << 17;
  int error = EEXIST;
  fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    file.temporary = ".eigspan-";
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      file.temporary += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    fd = ::openat(file.directory, file.temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, file.exists ? 0600 : 0666);
    if (fd >= 0) break;
    error = errno;
    if (error != EEXIST) break;
  }
  if (fd < 0) {
    file.temporary.clear();
    // A directory that may not be written (or only this file in it, on a
    // file system mounted read-only around a writable file).
    if (error == EACCES || error == EPERM || error == EROFS) outcome = TemporaryOutcome::kDirectoryRefused;
    return error;
  }
  error = 0;
  outcome = TemporaryOutcome::kMade;
  if (file.exists) {
    const struct stat& old = file.found;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      error = errno;
    } else if ((st.st_uid != old.st_uid || st.st_gid != old.st_gid) &&
               ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      error = errno;
      if (error == EPERM) outcome = TemporaryOutcome::kIdentityNotKept;
    }
    if (error == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
#ifdef __linux__
    // Attributes that cannot be read now cannot be given at the end.
    if (error == 0 && (error = read_attributes(file)) != 0 &&
        (error == kNameChanged || identity_refused(error))) {
      outcome = TemporaryOutcome::kIdentityNotKept;
      error = EPERM;
    }
#endif
  }
  if (error != 0) {
    if (outcome == TemporaryOutcome::kMade) outcome = TemporaryOutcome::kFailed;
    ::close(fd);
    fd = -1;
    if (const int removed = remove_temporary(file); removed != 0) {
      outcome = TemporaryOutcome::kFailed;
      error = removed;
    }
  }
  return error;
}

int open_existing(SystemFile& file, int& fd) {
  return open_found(file, file.exists ? 0 : O_CREAT | O_EXCL, fd);
}

int try_lock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EWOULDBLOCK) return EAGAIN;
    if (errno != EINTR) return errno;
  }
}

int reserve(int fd, std::uint64_t size) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur)
    return EFBIG;
#ifdef FALLOC_FL_KEEP_SIZE
  if (size != 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
      (errno == ENOSPC || errno == EDQUOT))
    return errno;
#else
  static_cast<void>(fd);
#endif
  return 0;
}

int give_identity(SystemFile& file, int fd, bool& kept) {
  kept = true;
  if (!file.exists) return 0;
#ifdef __linux__
  // After the bytes, since a write takes some attributes away (a program's
  // capabilities).
  std::vector<char> held;
  for (const Attribute& attribute : file.attributes) {
    if (attribute_value(fd, "", attribute.name, held) == 0 && held == attribute.value) continue;
    if (::fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0) != 0) {
      if (!identity_refused(errno)) return errno;
      kept = false;
      return 0;
    }
  }
  // What the new file took from its directory (a default access list), and
  // the old one lacked, is taken away again.
  std::vector<std::string> names;
  if (const int error = list_attributes(fd, "", names); error != 0) return error;
  for (const std::string& name : names) {
    bool old = false;
    for (const Attribute& attribute : file.attributes) old = old || attribute.name == name;
    if (!old && ::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) {
      if (!identity_refused(errno)) return errno;
      kept = false;
      return 0;
    }
  }
#endif
  // An access list given or taken away changes the mode's group bits.
  return ::fchmod(fd, file.found.st_mode & 07777) != 0 ? errno : 0;
}

int rename_over(SystemFile& file, RenameOutcome& outcome) {
  if (::renameat(file.directory, file.temporary.c_str(), file.directory, file.base.c_str()) == 0) {
    outcome = RenameOutcome::kRenamed;
    file.temporary.clear();
    return 0;
  }
  // A name that is a mount point of its own (a file bound into place), or
  // another user's file in a sticky directory: only its bytes can change.
  const int error = errno;
  outcome = error == EBUSY || error == EXDEV || error == EPERM ? RenameOutcome::kRefusedHere
                                                               : RenameOutcome::kFailed;
  return error;
}

int truncate_here(int fd) {
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  return end < 0 || ::ftruncate(fd, end) != 0 ? errno : 0;
}

int open_temporary(SystemFile& file, int& fd) {
  fd = ::openat(file.directory, file.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  return fd < 0 ? errno : 0;
}

int remove_temporary(SystemFile& file) {
  if (file.temporary.empty()) return 0;
  const int error = ::unlinkat(file.directory, file.temporary.c_str(), 0) == 0 ? 0 : errno;
  file.temporary.clear();
  return error;
}

int close_file(int fd) { return ::close(fd) == 0 ? 0 : errno; }

}  // namespace eigspan::output_system
