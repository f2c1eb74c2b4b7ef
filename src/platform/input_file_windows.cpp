// The input files on Windows: handles of CreateFileW opened from UTF-8
// names, read through ReadFile as descriptors of the C runtime, their state
// from the handle's file information.
#include "platform/shared_windows.h"
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>

#include "platform/input_file.h"

namespace eigspan::platform {

using windows::descriptor;
using windows::handle_of;
using windows::identity_of;
using windows::kMaxTransfer;
using windows::system_name;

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

namespace {

std::int64_t file_time(FILETIME t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

}  // namespace

FileState file_state(int fd) {
  FileState state;
  const HANDLE h = handle_of(fd);
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(h) != FILE_TYPE_DISK || ::GetFileInformationByHandle(h, &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return state;
  state.identity = identity_of(info);
  state.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  state.modified = file_time(info.ftLastWriteTime);
  FILE_BASIC_INFO basic;
  if (::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) != 0)
    state.changed = static_cast<std::int64_t>(basic.ChangeTime.QuadPart);
  return state;
}

FileState settled_state(int fd) {
  FileState state = file_state(fd);
  // File times come from the system's clock, which moves in ticks: waits
  // until it has passed the last change, for at most about two seconds.
  for (int wait = 0; state.identity.known && wait < 2000; ++wait) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const std::int64_t last = std::max(state.modified, state.changed);
    // A time in the future (another machine's clock) is no step to wait for;
    // file times count 100 ns.
    if (file_time(now) > last || last - file_time(now) > 30000000) break;
    ::Sleep(1);
    state = file_state(fd);
  }
  return state;
}

}  // namespace eigspan::platform
