// The platform layer on Windows: files are opened through the wide-character
// calls from UTF-8 names, every byte is read and written through the
// system's handles (never the C runtime's text mode), and the system's error
// codes become the error numbers, and texts, that POSIX systems give.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "cpu_limits.h"
#include "platform.h"

// The C runtime's own splitting of the wide command line into arguments,
// which it does itself for a program that starts at wmain.
extern "C" {
struct EigspanStartupInfo {
  int new_mode;
};
int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                           EigspanStartupInfo* info);
}

namespace eigspan::platform {

namespace {

// One read or write moves at most this many bytes (a DWORD count).
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// The error number whose text says what the system's error `code` means.
int error_number(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_DELETE_PENDING:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    // A pipe whose reader has gone.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_NO_UNICODE_TRANSLATION:
      return EILSEQ;
    // A name that holds a character that no name may hold (* ? < > | ").
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_BUSY:
      return EBUSY;
    default:
      return EIO;
  }
}

int last_error() { return error_number(::GetLastError()); }

// `utf8` as UTF-16; false when it is not valid UTF-8 (a name cut inside a
// character), which no file name of the system can be.
bool widen(std::string_view utf8, std::wstring& wide) {
  wide.clear();
  if (utf8.empty()) return true;
  if (utf8.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const int length = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), n) == n;
}

std::string narrow(std::wstring_view wide) {
  std::string utf8;
  if (wide.empty() || wide.size() > static_cast<std::size_t>(INT32_MAX)) return utf8;
  const int length = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return utf8;
  utf8.resize(static_cast<std::size_t>(n));
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// The full path of `name` as the system makes it (relative names joined to
// the current directory, "." and ".." taken out, trailing dots and blanks of
// the last component dropped), or empty when it cannot.
std::wstring full_path(const std::wstring& name) {
  std::wstring full(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.assign(n, L'\0');
  }
  return {};
}

bool is_device_path(std::wstring_view full) { return full.starts_with(L"\\\\.\\"); }

// A full path in the form that is not limited to MAX_PATH characters.
std::wstring long_form(const std::wstring& full) {
  if (full.starts_with(L"\\\\?\\") || is_device_path(full)) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The name to give the system for the UTF-8 name `name`: its full path in
// long form, so that names beyond MAX_PATH characters open too, or the name
// itself where it stands for a device. False when the name is not valid
// UTF-8.
bool system_name(const char* name, std::wstring& path) {
  if (!widen(name, path) || path.empty()) return false;
  const std::wstring full = full_path(path);
  if (!full.empty() && !is_device_path(full)) path = long_form(full);
  return true;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// -2: a standard descriptor that the process was started without.
bool valid(HANDLE h) {
  return h != INVALID_HANDLE_VALUE && h != nullptr &&
         h != reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
}

// A descriptor of the C runtime for the handle `h`, which it then owns, or
// -1 (with `h` closed).
int descriptor(HANDLE h, int flags) {
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) ::CloseHandle(h);
  return fd;
}

// Where the name of the report leads: the file that a finished report
// replaces (or creates), or the file to write in place.
struct Resolved {
  enum class Kind { replace, in_place, stream };
  Kind kind = Kind::stream;
  DWORD attributes = 0;    // carried over to the new file
  std::wstring directory;  // of `path`, with its trailing separator
  std::wstring path;
  std::wstring base;
};

// Follows `name` to the file it stands for. A device name, a directory and
// anything the system cannot tell about are written as a stream; a file
// with more than one name, or read-only, in place; a name that does not
// exist yet, in an existing directory, is created by the replacement.
Resolved resolve_report(const std::wstring& name) {
  Resolved r;
  const std::wstring full = full_path(name);
  if (full.empty() || is_device_path(full)) return r;
  std::wstring path = long_form(full);
  const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  r.kind = Resolved::Kind::replace;
  if (h == INVALID_HANDLE_VALUE) {
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) r.kind = Resolved::Kind::stream;
  } else {
    BY_HANDLE_FILE_INFORMATION info;
    const bool disk = ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) != 0 &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // Through a symbolic link, the file it leads to.
    std::wstring final_path(32768, L'\0');
    const DWORD n =
        disk ? ::GetFinalPathNameByHandleW(h, final_path.data(), static_cast<DWORD>(final_path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)
             : 0;
    ::CloseHandle(h);
    if (!disk) {
      r.kind = Resolved::Kind::stream;
    } else {
      if (n > 0 && n < final_path.size()) {
        final_path.resize(n);
        path = long_form(final_path);
      }
      if (info.nNumberOfLinks > 1 || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        r.kind = Resolved::Kind::in_place;
      r.attributes = info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    }
  }
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos || separator + 1 == path.size()) r.kind = Resolved::Kind::stream;
  if (r.kind == Resolved::Kind::stream) return r;
  r.directory = path.substr(0, separator + 1);
  r.base = path.substr(separator + 1);
  r.path = std::move(path);
  return r;
}

// Creates a new temporary file beside `r.path`, under a short name of its
// own; returns its handle, or INVALID_HANDLE_VALUE with the system's error
// code in `code`.
HANDLE create_temporary(const Resolved& r, std::wstring& temporary, DWORD& code) {
  static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uint64_t seed = static_cast<std::uint64_t>(::GetCurrentProcessId()) * 0x9E3779B97F4A7C15u ^
                       static_cast<std::uint64_t>(::GetTickCount64()) ^
                       static_cast<std::uint64_t>(std::time(nullptr)) << 20;
  const std::wstring prefix = r.directory + L".eigspan-";
  code = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = prefix;
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      temporary += kLetters[(seed >> 33) % (sizeof kLetters / sizeof kLetters[0] - 1)];
    }
    const HANDLE h = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | r.attributes, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    code = ::GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  temporary.clear();
  return INVALID_HANDLE_VALUE;
}

void remove_temporary(const std::string& temporary) {
  std::wstring wide;
  if (widen(temporary, wide)) ::DeleteFileW(wide.c_str());
}

// Opens `path` for writing: in place, never emptied, and locked (waiting for
// another run that holds the lock) before anything in it changes; or, as a
// stream (a device), as files are opened for writing.
int open_in_place(const std::wstring& path, bool stream, ReportTarget& report, ReportStep& step) {
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 stream ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return EISDIR;
    return error_number(code);
  }
  const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
  if (disk) {
    step = ReportStep::lock;
    OVERLAPPED whole = {};
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) == 0) {
      const int error = last_error();
      ::CloseHandle(h);
      return error;
    }
  }
  const int fd = descriptor(h, _O_WRONLY);
  if (fd < 0) return EMFILE;
  report.fd = fd;
  report.way = disk ? ReportTarget::Way::in_place : ReportTarget::Way::stream;
  return 0;
}

}  // namespace

std::string_view line_end() { return "\r\n"; }

void start_process() {
  // No dialog box for a drive without a disk or a failing device: the
  // open or the read fails, and the program says so.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  static constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = 0; fd <= 2; ++fd) {
    if (!valid(handle_of(fd))) {
      const HANDLE null =
          ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
      if (null == INVALID_HANDLE_VALUE) continue;
      const int opened = descriptor(null, fd == 0 ? _O_RDONLY : _O_WRONLY);
      if (opened < 0) continue;
      if (opened != fd) {
        ::_dup2(opened, fd);
        ::_close(opened);
      }
      ::SetStdHandle(kStandard[fd], handle_of(fd));
    }
    // Bytes exactly as given: no line feed becomes CR LF, no byte 26 ends
    // the input.
    ::_setmode(fd, _O_BINARY);
  }
}

std::span<const char* const> arguments(int argc, char** argv, ArgumentStorage& storage) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  EigspanStartupInfo info{0};
  storage.texts.clear();
  storage.pointers.clear();
  if (::__wgetmainargs(&count, &wide, &environment, 0, &info) == 0 && wide != nullptr) {
    for (int i = 1; i < count; ++i) storage.texts.push_back(narrow(wide[i]));
  } else {
    for (int i = 1; i < argc; ++i) storage.texts.emplace_back(argv[i]);
  }
  for (const std::string& text : storage.texts) storage.pointers.push_back(text.c_str());
  return storage.pointers;
}

int standard_output() { return 1; }
int standard_error() { return 2; }

int open_input(const char* name) {
  std::wstring path;
  if (!system_name(name, path)) return -1;
  const HANDLE h =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  // Only files on a disk and pipes read as files: a directory cannot, and a
  // device such as the console or a serial port would wait for a user or
  // never end.
  const DWORD type = ::GetFileType(h);
  BY_HANDLE_FILE_INFORMATION info;
  const bool readable =
      type == FILE_TYPE_PIPE || (type == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) != 0 &&
                                 (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0);
  if (!readable) {
    ::CloseHandle(h);
    return -1;
  }
  return descriptor(h, _O_RDONLY);
}

std::ptrdiff_t read_some(int fd, char* data, std::size_t size) {
  const HANDLE h = handle_of(fd);
  DWORD n = 0;
  if (::ReadFile(h, data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &n, nullptr) != 0)
    return static_cast<std::ptrdiff_t>(n);
  // A pipe whose writer has closed it has ended.
  return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

std::ptrdiff_t read_at(int fd, std::uint64_t offset, char* data, std::size_t size) {
  const HANDLE h = handle_of(fd);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  if (::ReadFile(h, data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &n, &at) != 0)
    return static_cast<std::ptrdiff_t>(n);
  return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

int reopen_input(int fd) {
  const HANDLE h =
      ::ReOpenFile(handle_of(fd), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (h == INVALID_HANDLE_VALUE) return -1;
  return descriptor(h, _O_RDONLY);
}

bool regular_extent(int fd, std::uint64_t& position, std::uint64_t& size) {
  const HANDLE h = handle_of(fd);
  LARGE_INTEGER length;
  LARGE_INTEGER at;
  const LARGE_INTEGER zero{};
  if (::GetFileType(h) != FILE_TYPE_DISK || ::GetFileSizeEx(h, &length) == 0 ||
      ::SetFilePointerEx(h, zero, &at, FILE_CURRENT) == 0)
    return false;
  position = static_cast<std::uint64_t>(at.QuadPart);
  size = static_cast<std::uint64_t>(length.QuadPart);
  return true;
}

bool seek(int fd, std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(handle_of(fd), to, nullptr, FILE_BEGIN) != 0;
}

void close_input(int fd) { ::_close(fd); }

unsigned usable_cpus() {
  // The affinity mask of a process that runs in one processor group; a
  // process with threads in several groups has none (0), and may use the
  // processors of every group.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  const DWORD everywhere = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  unsigned cpus = ::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0
                      ? static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)))
                      : static_cast<unsigned>(everywhere);
  // A hard limit of the job's CPU rate, in 1/10000 of every processor's
  // time: the rate itself, or the upper one of a minimum and a maximum.
  constexpr DWORD kMinMaxRate = 0x10;
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  if (::QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr) !=
          0 &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) != 0) {
    DWORD share = 0;
    if ((rate.ControlFlags & kMinMaxRate) != 0) {
      share = rate.CpuRate >> 16;
    } else if ((rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) != 0) {
      share = rate.CpuRate;
    }
    const unsigned limit = quota_cpus(std::uint64_t{share} * everywhere, 10000);
    if (limit != 0 && limit < cpus) cpus = limit;
  }
  return std::max(cpus, 1u);
}

int write_all(int fd, const char* data, std::size_t size) {
  const HANDLE h = handle_of(fd);
  if (!valid(h)) return EBADF;
  while (size != 0) {
    DWORD n = 0;
    if (::WriteFile(h, data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &n, nullptr) == 0)
      return last_error();
    if (n == 0) return EIO;
    data += n;
    size -= n;
  }
  return 0;
}

std::string_view error_text(int error) {
  // The texts of the C library of Linux, so that a diagnostic reads the same
  // on every system.
  switch (error) {
    case ENOENT:
      return "No such file or directory";
    case EACCES:
      return "Permission denied";
    case EEXIST:
      return "File exists";
    case EISDIR:
      return "Is a directory";
    case ENOTDIR:
      return "Not a directory";
    case ENOSPC:
      return "No space left on device";
    case EPIPE:
      return "Broken pipe";
    case ENOMEM:
      return "Cannot allocate memory";
    case EMFILE:
      return "Too many open files";
    case EBADF:
      return "Bad file descriptor";
    case EIO:
      return "Input/output error";
    case EINVAL:
      return "Invalid argument";
    case EFBIG:
      return "File too large";
    case ENAMETOOLONG:
      return "File name too long";
    case ENOTEMPTY:
      return "Directory not empty";
    case EXDEV:
      return "Invalid cross-device link";
    case EILSEQ:
      return "Invalid or incomplete multibyte or wide character";
    case EBUSY:
      return "Device or resource busy";
    default:
      return std::strerror(error);
  }
}

int create_report(const char* name, std::uint64_t /*size*/, ReportTarget& report, ReportStep& step) {
  report = ReportTarget();
  step = ReportStep::open;
  std::wstring wide;
  if (!widen(name, wide)) return EILSEQ;
  if (wide.empty()) return ENOENT;
  const Resolved r = resolve_report(wide);
  bool in_place = r.kind == Resolved::Kind::in_place;
  if (r.kind == Resolved::Kind::replace) {
    std::wstring temporary;
    DWORD code = 0;
    const HANDLE h = create_temporary(r, temporary, code);
    if (h != INVALID_HANDLE_VALUE) {
      const int fd = descriptor(h, _O_WRONLY);
      if (fd < 0) {
        ::DeleteFileW(temporary.c_str());
        return EMFILE;
      }
      report.fd = fd;
      report.way = ReportTarget::Way::replacing;
      report.temporary = narrow(temporary);
      report.target = narrow(r.path);
      return 0;
    }
    // Only a directory that may not be written leaves the file to be
    // written in place; any other failure (a full disk, too many open
    // files) keeps the old report.
    if (code != ERROR_ACCESS_DENIED) return error_number(code);
    in_place = true;
  }
  if (in_place) return open_in_place(r.path, false, report, step);
  std::wstring path;
  if (!system_name(name, path)) return EILSEQ;
  return open_in_place(path, true, report, step);
}

int commit_report(ReportTarget& report, ReportStep& step) {
  const int fd = report.fd;
  report.fd = -1;
  const ReportTarget::Way way = report.way;
  report.way = ReportTarget::Way::stream;
  int error = 0;
  step = ReportStep::write;
  if (way == ReportTarget::Way::in_place) {
    // The file ends after the last byte written.
    const HANDLE h = handle_of(fd);
    LARGE_INTEGER here = {};
    if (::SetFilePointerEx(h, here, &here, FILE_CURRENT) == 0 || ::SetEndOfFile(h) == 0) error = last_error();
  }
  // Not flushed to the disk, as on every system: the rename alone keeps
  // every failed or killed run from leaving less than a whole report.
  if (::_close(fd) != 0 && error == 0) {
    error = errno != 0 ? errno : EIO;
    step = ReportStep::close;
  }
  if (way != ReportTarget::Way::replacing) return error;
  if (error != 0) {
    remove_temporary(report.temporary);
    return error;
  }
  step = ReportStep::replace;
  std::wstring temporary;
  std::wstring target;
  if (!widen(report.temporary, temporary) || !widen(report.target, target)) {
    remove_temporary(report.temporary);
    return EILSEQ;
  }
  // A file that another process opens for a moment (a virus scanner, an
  // indexer, another run replacing the same report) refuses the
  // replacement for that moment: it is tried again for about a second
  // before the report is given up.
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(temporary.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
      return 0;
    const DWORD code = ::GetLastError();
    if (attempt == 40 || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)) {
      ::DeleteFileW(temporary.c_str());
      return error_number(code);
    }
    ::Sleep(25);
  }
}

void discard_report(ReportTarget& report) {
  if (report.fd >= 0) ::_close(report.fd);
  report.fd = -1;
  if (report.way == ReportTarget::Way::replacing) remove_temporary(report.temporary);
  report.way = ReportTarget::Way::stream;
}

}  // namespace eigspan::platform
