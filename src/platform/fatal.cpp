// The diagnostic for failures that end the run at once.
#include "platform/fatal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "platform/process.h"
#include "platform/system_error.h"

namespace eigspan {

void tell(std::string_view program, std::initializer_list<std::string_view> what, int error) {
  char line[1024];
  std::size_t n = 0;
  const std::string_view end = platform::line_end();
  auto put = [&](std::string_view s) {
    // Room for the line end is held back from the start, so an overlong message is cut but still
    // ends its line: with a one-byte end, text stops at 1023 bytes, and later pieces then copy 0
    // bytes.
    const std::size_t k = std::min(s.size(), sizeof line - end.size() - n);
    std::memcpy(line + n, s.data(), k);
    n += k;
  };
  put(program);
  put(": ");
  for (std::string_view piece : what) put(piece);
  if (error != 0) {
    put(": ");
    put(platform::error_text(error));
  }
  std::memcpy(line + n, end.data(), end.size());
  n += end.size();
  // Best effort: standard error is the last resort, nothing is left to tell
  // when it fails too.
  static_cast<void>(platform::write_all(platform::standard_error(), line, n));
}

void fatal(std::string_view program, std::initializer_list<std::string_view> what, int error) {
  tell(program, what, error);
  // std::exit does not unwind the stack, so destructors of the callers' locals do not run; cleanup
  // they would do has to come before this call.
  std::exit(1);
}

void fatal_on_terminate(std::string_view program, ExceptionText text) {
  if (const std::exception_ptr e = std::current_exception()) {
    try {
      // Rethrowing is how the exception's type is learned; std::bad_alloc derives from
      // std::exception, so its handler must stay first.
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      fatal(program, {"out of memory"});
    } catch (const std::exception& error) {
      if (text == ExceptionText::kWithWhat) fatal(program, {"internal error: ", error.what()});
      fatal(program, {"internal error"});
    } catch (...) {
      fatal(program, {"internal error"});
    }
  }
  fatal(program, {"out of memory"});
}

}  // namespace eigspan
