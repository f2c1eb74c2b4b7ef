// The output file's primitives on Windows.
#include "platform/shared_windows.h"
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <new>
#include <string>

#include "platform/output_file_system.h"

namespace eigspan::output_system {

using platform::windows::descriptor;
using platform::windows::error_number;
using platform::windows::handle_of;
using platform::windows::identity_of;
using platform::windows::last_error;

struct SystemFile {
  std::wstring stream;     // a name that is not a file on a disk: as the system takes it
  std::wstring path;       // the file that the name leads to (or will), in long form
  std::wstring directory;  // of `path`, with its trailing separator
  bool exists = false;
  platform::FileIdentity found;  // of the file found
  DWORD attributes = 0;          // carried over to the new file
  std::wstring temporary;
};

void SystemFileRelease::operator()(SystemFile* file) const { delete file; }

SystemFile* new_system_file() { return new (std::nothrow) SystemFile; }

namespace {

// Whether the user may write the file itself: its read-only attribute, and
// its access list, which may deny writing though it allows deleting.
bool may_write(const std::wstring& path) {
  const HANDLE h =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return true;
  }
  return ::GetLastError() != ERROR_ACCESS_DENIED;
}

// Opens `path` for writing as `disposition` says, and makes a descriptor of
// it; for a file found, only while it is still that file.
int open_file(const SystemFile& file, const std::wstring& path, DWORD disposition, int& fd) {
  fd = -1;
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (disposition == OPEN_EXISTING && code == ERROR_FILE_NOT_FOUND) return kNameChanged;
    if (disposition == CREATE_NEW && (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS))
      return kNameChanged;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return EISDIR;
    return error_number(code);
  }
  if (disposition == OPEN_EXISTING) {
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(h, &info) == 0 || !(identity_of(info) == file.found)) {
      ::CloseHandle(h);
      return kNameChanged;
    }
  }
  fd = descriptor(h, _O_WRONLY);
  return fd < 0 ? EMFILE : 0;
}

}  // namespace

int inspect(const char* name, SystemFile& file, FoundName& found, platform::FileIdentity& identity) {
  file = SystemFile();
  found = FoundName();
  identity = platform::FileIdentity();
  std::wstring wide;
  if (!platform::windows::widen(name, wide)) return EILSEQ;
  if (wide.empty()) return ENOENT;
  found.kind = FoundName::Kind::kOther;
  if (!platform::windows::system_name(name, file.stream)) return EILSEQ;
  const std::wstring full = platform::windows::full_path(wide);
  // A device name, and anything the system cannot tell about, is written as
  // a stream.
  if (full.empty() || platform::windows::is_device_path(full)) return 0;
  std::wstring path = platform::windows::long_form(full);
  const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) return 0;
    found.kind = FoundName::Kind::kMissing;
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
    if (!disk) return 0;
    if (n > 0 && n < final_path.size()) {
      final_path.resize(n);
      path = platform::windows::long_form(final_path);
    }
    found.kind = FoundName::Kind::kRegular;
    found.several_links = info.nNumberOfLinks > 1;
    found.writable = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0 && may_write(path);
    file.exists = true;
    file.found = identity = identity_of(info);
    file.attributes = info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  }
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos || separator + 1 == path.size()) {
    found = FoundName();
    found.kind = FoundName::Kind::kOther;
    return 0;
  }
  file.directory = path.substr(0, separator + 1);
  file.path = std::move(path);
  return 0;
}

int open_stream(SystemFile& file, int& fd) {
  fd = -1;
  const HANDLE h = ::CreateFileW(file.stream.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(file.stream.c_str());
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return EISDIR;
    return error_number(code);
  }
  fd = descriptor(h, _O_WRONLY);
  return fd < 0 ? EMFILE : 0;
}

int create_temporary(SystemFile& file, int& fd, TemporaryOutcome& outcome) {
  static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uint64_t seed = static_cast<std::uint64_t>(::GetCurrentProcessId()) * 0x9E3779B97F4A7C15u ^
                       static_cast<std::uint64_t>(::GetTickCount64()) ^
                       static_cast<std::uint64_t>(std::time(nullptr)) << 20;
  const std::wstring prefix = file.directory + L".eigspan-";
  outcome = TemporaryOutcome::kFailed;
  fd = -1;
  DWORD code = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.temporary = prefix;
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      file.temporary += kLetters[(seed >> 33) % (sizeof kLetters / sizeof kLetters[0] - 1)];
    }
    const HANDLE h = ::CreateFileW(file.temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL | file.attributes, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      fd = descriptor(h, _O_WRONLY);
      if (fd < 0) {
        ::DeleteFileW(file.temporary.c_str());
        file.temporary.clear();
        return EMFILE;
      }
      outcome = TemporaryOutcome::kMade;
      return 0;
    }
    code = ::GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
  }
  file.temporary.clear();
  // A directory that may not be written.
  if (code == ERROR_ACCESS_DENIED) outcome = TemporaryOutcome::kDirectoryRefused;
  return error_number(code);
}

int open_existing(SystemFile& file, int& fd) {
  return open_file(file, file.path, file.exists ? OPEN_EXISTING : CREATE_NEW, fd);
}

int try_lock(int fd) {
  OVERLAPPED whole = {};
  if (::LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &whole) != 0)
    return 0;
  const DWORD code = ::GetLastError();
  return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? EAGAIN : error_number(code);
}

int reserve(int /*fd*/, std::uint64_t /*size*/) { return 0; }

int give_identity(SystemFile& /*file*/, int /*fd*/, bool& kept) {
  // The attributes that carry over were given when the file was made.
  kept = true;
  return 0;
}

int rename_over(SystemFile& file, RenameOutcome& outcome) {
  outcome = RenameOutcome::kFailed;
  // A file that another process opens for a moment (a virus scanner, an
  // indexer, another run replacing the same file) refuses the replacement
  // for that moment: it is tried again for about a second.
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(file.temporary.c_str(), file.path.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      outcome = RenameOutcome::kRenamed;
      file.temporary.clear();
      return 0;
    }
    const DWORD code = ::GetLastError();
    if (attempt == 40 || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION))
      return error_number(code);
    ::Sleep(25);
  }
}

int truncate_here(int fd) {
  const HANDLE h = handle_of(fd);
  LARGE_INTEGER here = {};
  return ::SetFilePointerEx(h, here, &here, FILE_CURRENT) == 0 || ::SetEndOfFile(h) == 0 ? last_error() : 0;
}

int open_temporary(SystemFile& file, int& fd) {
  const HANDLE h = ::CreateFileW(file.temporary.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  fd = descriptor(h, _O_RDONLY);
  return fd < 0 ? EMFILE : 0;
}

int remove_temporary(SystemFile& file) {
  if (file.temporary.empty()) return 0;
  const int error = ::DeleteFileW(file.temporary.c_str()) != 0 ? 0 : last_error();
  file.temporary.clear();
  return error;
}

int close_file(int fd) { return ::_close(fd) == 0 ? 0 : errno != 0 ? errno : EIO; }

}  // namespace eigspan::output_system
