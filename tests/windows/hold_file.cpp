// A helper of the end-to-end cases on Windows: holds FILE open as an editor
// holds the file it shows (others may read it, but neither write, delete nor
// rename it) while PROGRAM runs with ARGUMENTS and the same standard
// handles, and exits with PROGRAM's exit status (125 when it cannot).
//
//   eigspan_hold_file FILE PROGRAM [ARGUMENTS...]
#include "windows_api.h"
// The rest after windows.h.
#include <cstdio>
#include <string>

namespace {

// `argument` quoted so that the C runtime's splitting of the command line
// gives it back unchanged.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  for (auto c = argument.begin();; ++c) {
    std::size_t backslashes = 0;
    for (; c != argument.end() && *c == L'\\'; ++c) ++backslashes;
    if (c == argument.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    out.append(*c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    out.push_back(*c);
  }
  out.push_back(L'"');
  return out;
}

int fail(const char* what) {
  std::fprintf(stderr, "eigspan_hold_file: %s (error %lu)\n", what, ::GetLastError());
  return 125;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: eigspan_hold_file FILE PROGRAM [ARGUMENTS...]\n");
    return 125;
  }
  const HANDLE held = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return fail("cannot open the file to hold");
  std::wstring command = quoted(argv[2]);
  for (int i = 3; i < argc; ++i) command += L" " + quoted(argv[i]);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  for (const HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
    if (h != nullptr && h != INVALID_HANDLE_VALUE)
      ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(argv[2], command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process) == 0)
    return fail("cannot start the program");
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(held);
  return static_cast<int>(status);
}
