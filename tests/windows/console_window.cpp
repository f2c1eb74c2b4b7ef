// A helper of the Windows tests: starts PROGRAM (with no arguments) in a
// console as a user's action would give it one, reads that console's screen
// and tells what the program did at its end, one "what: value" line each on
// the helper's own standard output:
//
//   eigspan_console_window own|shared|redirected PROGRAM
//
// own:        a new console window of its own (CREATE_NEW_CONSOLE), as a
//             double click in Explorer starts it; once the screen shows the
//             prompt, the helper waits two seconds, then presses a key in it.
// shared:     the helper's own console, which the program shares with it, as
//             a program that cmd.exe or a batch file starts shares theirs.
// redirected: a new console window, standard output to a file.
//
// A program that is still running 20 seconds after its start (or after the
// key) is ended by the helper. Exits 0 when it could tell, 2 when it could
// not start the program.
#include "windows_api.h"
// The rest after windows.h.
#include <string>
#include <vector>

namespace {

constexpr wchar_t kPrompt[] = L"Press any key to close this window.";
constexpr wchar_t kUsage[] = L"EIGSPAN is run using the command:";
constexpr DWORD kLimit = 20000;

HANDLE g_results = INVALID_HANDLE_VALUE;  // the helper's standard output, kept from its start

void say(const std::string& line) {
  const std::string text = line + "\r\n";
  DWORD written = 0;
  ::WriteFile(g_results, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The characters of the screen buffer of the console that this process is
// attached to.
std::wstring screen_text() {
  std::wstring text;
  const HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return text;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(out, &info) != 0) {
    const DWORD size = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    text.resize(size);
    DWORD read = 0;
    if (::ReadConsoleOutputCharacterW(out, text.data(), size, COORD{0, 0}, &read) == 0) read = 0;
    text.resize(read);
  }
  ::CloseHandle(out);
  return text;
}

// The screen of the console of process `pid`, read by attaching to it.
std::wstring screen_of(DWORD pid) {
  ::FreeConsole();
  if (::AttachConsole(pid) == 0) return {};
  std::wstring text = screen_text();
  ::FreeConsole();
  return text;
}

// Presses and releases the space bar in the console of process `pid`.
bool press_key(DWORD pid) {
  ::FreeConsole();
  if (::AttachConsole(pid) == 0) return false;
  bool pressed = false;
  const HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (in != INVALID_HANDLE_VALUE) {
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; ++i) {
      records[i].EventType = KEY_EVENT;
      records[i].Event.KeyEvent.bKeyDown = i == 0 ? TRUE : FALSE;
      records[i].Event.KeyEvent.wRepeatCount = 1;
      records[i].Event.KeyEvent.wVirtualKeyCode = VK_SPACE;
      records[i].Event.KeyEvent.uChar.UnicodeChar = L' ';
    }
    DWORD written = 0;
    pressed = ::WriteConsoleInputW(in, records, 2, &written) != 0 && written == 2;
    ::CloseHandle(in);
  }
  ::FreeConsole();
  return pressed;
}

bool ended(HANDLE process, DWORD milliseconds) {
  return ::WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
}

// Waits for the end of the program, ending it after the limit; says how it
// ended and its status.
void finish(HANDLE process, const char* how) {
  if (ended(process, kLimit)) {
    say(std::string("ended: ") + how);
  } else {
    ::TerminateProcess(process, 99);
    ended(process, kLimit);
    say("ended: not within 20 s");
  }
  DWORD status = 0;
  ::GetExitCodeProcess(process, &status);
  say("status: " + std::to_string(status));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  g_results = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (argc != 3) {
    say("usage: eigspan_console_window own|shared|redirected PROGRAM");
    return 2;
  }
  const std::wstring mode = argv[1];
  std::wstring command = L"\"" + std::wstring(argv[2]) + L"\"";

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  DWORD flags = CREATE_NEW_CONSOLE;
  BOOL inherit = FALSE;
  HANDLE file = INVALID_HANDLE_VALUE;
  const wchar_t* const kOutput = L"console-window-output.txt";
  if (mode == L"shared") {
    ::FreeConsole();
    if (::AllocConsole() == 0) {
      say("cannot make a console");
      return 2;
    }
    flags = 0;
  } else if (mode == L"redirected") {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    file = ::CreateFileW(kOutput, GENERIC_WRITE, FILE_SHARE_READ, &attributes, CREATE_ALWAYS, 0, nullptr);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = file;
    startup.hStdError = file;
    inherit = TRUE;
  } else if (mode != L"own") {
    say("unknown mode");
    return 2;
  }

  PROCESS_INFORMATION process{};
  if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr, &startup,
                       &process) == 0) {
    say("cannot start the program (error " + std::to_string(::GetLastError()) + ")");
    return 2;
  }
  ::CloseHandle(process.hThread);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);

  if (mode == L"redirected") {
    finish(process.hProcess, "without a key");
    std::wstring output;
    const HANDLE read =
        ::CreateFileW(kOutput, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    std::string bytes(1 << 16, '\0');
    DWORD got = 0;
    if (read != INVALID_HANDLE_VALUE) {
      ::ReadFile(read, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
      ::CloseHandle(read);
    }
    bytes.resize(got);
    ::DeleteFileW(kOutput);
    say(std::string("usage in the file: ") +
        (bytes.find("EIGSPAN is run using the command:") != std::string::npos ? "yes" : "no"));
    say(std::string("prompt in the file: ") +
        (bytes.find("Press any key") != std::string::npos ? "yes" : "no"));
    ::CloseHandle(process.hProcess);
    return 0;
  }

  // Watches the screen until the prompt shows or the program ends.
  bool prompt = false;
  bool usage = false;
  const ULONGLONG deadline = ::GetTickCount64() + kLimit;
  while (!prompt && ::GetTickCount64() < deadline) {
    const std::wstring screen = mode == L"own" ? screen_of(process.dwProcessId) : screen_text();
    usage = usage || screen.find(kUsage) != std::wstring::npos;
    prompt = screen.find(kPrompt) != std::wstring::npos;
    if (prompt || ended(process.hProcess, 100)) break;
  }
  if (mode == L"shared" && !prompt) {
    // The last of what the program wrote, after its end.
    const std::wstring screen = screen_text();
    usage = usage || screen.find(kUsage) != std::wstring::npos;
    prompt = screen.find(kPrompt) != std::wstring::npos;
  }
  say(std::string("usage shown: ") + (usage ? "yes" : "no"));
  say(std::string("prompt shown: ") + (prompt ? "yes" : "no"));
  if (mode == L"own" && prompt) {
    say(std::string("still running 2 s after the prompt: ") + (ended(process.hProcess, 2000) ? "no" : "yes"));
    say(std::string("key pressed: ") + (press_key(process.dwProcessId) ? "yes" : "no"));
    finish(process.hProcess, "after the key");
  } else {
    finish(process.hProcess, "without a key");
  }
  ::CloseHandle(process.hProcess);
  return 0;
}
