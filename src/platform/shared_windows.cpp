// What the Windows implementation files share (shared_windows.h): UTF-8 and
// UTF-16 names, full and long paths, and handles as descriptors of the C
// runtime.
#include "platform/shared_windows.h"
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <cstdint>

namespace eigspan::platform::windows {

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
bool is_handle(HANDLE h) {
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

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {true, info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace eigspan::platform::windows
