// The process and its standard streams on Windows: the arguments are the
// wide-character command line as the C runtime splits it, converted to
// UTF-8, and the standard descriptors are the C runtime's, in binary mode.
#include "platform/shared_windows.h"
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdlib>

#include "platform/process.h"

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

using windows::descriptor;
using windows::handle_of;
using windows::is_handle;
using windows::narrow;

std::string_view line_end() { return "\r\n"; }

void start_process() {
  // No dialog box for a drive without a disk or a failing device: the
  // open or the read fails, and the program says so.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  static constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = 0; fd <= 2; ++fd) {
    if (!is_handle(handle_of(fd))) {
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

namespace {

// How long a console window of the program's own waits for a key.
constexpr ULONGLONG kCloseAfterMilliseconds = 60000;

// The end of a process that has its console window to itself: the prompt,
// then a wait until a key is pressed or the time is up.
void wait_for_key() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  static constexpr char kPrompt[] = "\r\nPress any key to close this window.\r\n";
  DWORD written = 0;
  ::WriteFile(out, kPrompt, sizeof kPrompt - 1, &written, nullptr);
  // Keys pressed while the program ran do not count.
  ::FlushConsoleInputBuffer(in);
  const ULONGLONG deadline = ::GetTickCount64() + kCloseAfterMilliseconds;
  for (;;) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) return;
    if (::WaitForSingleObject(in, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) return;
    INPUT_RECORD record;
    DWORD read = 0;
    if (::ReadConsoleInputW(in, &record, 1, &read) == 0) return;
    if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != 0) return;
  }
}

}  // namespace

void hold_own_console() {
  DWORD processes[2];
  if (::GetConsoleProcessList(processes, 2) != 1) return;
  DWORD mode = 0;
  if (::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) == 0 ||
      ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0)
    return;
  // Without the handler the program only ends without waiting.
  static_cast<void>(std::atexit(wait_for_key));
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

bool blank_arguments_quoted() { return true; }

int standard_output() { return 1; }
int standard_error() { return 2; }

}  // namespace eigspan::platform
