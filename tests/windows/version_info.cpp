// A helper of the Windows tests: prints the version resource of each
// PROGRAM as Windows reads it (the strings that Explorer shows under
// Properties > Details, and the fixed file version), one "name=value" line
// each, or exits 1 when a program has none.
//
//   eigspan_version_info PROGRAM...
#include "windows_api.h"
// The rest after windows.h.
#include <cstdio>
#include <cwchar>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  static const wchar_t* const kStrings[] = {L"ProductName",     L"ProductVersion",   L"FileVersion",
                                            L"FileDescription", L"OriginalFilename", L"CompanyName"};
  for (int i = 1; i < argc; ++i) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(argv[i], &ignored);
    std::vector<unsigned char> data(size);
    if (size == 0 || ::GetFileVersionInfoW(argv[i], 0, size, data.data()) == 0) {
      std::fwprintf(stderr, L"%ls: no version resource (error %lu)\n", argv[i], ::GetLastError());
      return 1;
    }
    std::wprintf(L"%ls\n", argv[i]);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) != 0 &&
        fixed != nullptr)
      std::wprintf(L"fixed=%lu.%lu.%lu.%lu\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                   HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    for (const wchar_t* name : kStrings) {
      wchar_t path[96];
      std::swprintf(path, 96, L"\\StringFileInfo\\040904B0\\%ls", name);
      wchar_t* value = nullptr;
      if (::VerQueryValueW(data.data(), path, reinterpret_cast<void**>(&value), &length) != 0 &&
          value != nullptr)
        std::wprintf(L"%ls=%ls\n", name, value);
    }
  }
  return 0;
}
