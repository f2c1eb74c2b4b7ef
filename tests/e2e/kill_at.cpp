// A preload library for the end-to-end cases (=== kill-at FUNCTION): a
// process that loads it (LD_PRELOAD) is killed by SIGKILL the moment it
// calls the C library function that the environment variable
// EIGSPAN_KILL_AT names, before that function does anything; every other
// call goes on to the real function (dlsym(RTLD_NEXT)). Without the variable
// nothing is stopped. A name that is not one of the functions below ends
// the process as it loads, with a line on standard error and status 125, so
// that a misspelt case cannot pass by never being stopped.
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kVariable = "EIGSPAN_KILL_AT";
constexpr std::string_view kFunctions[] = {"write",  "close",    "fsync",  "fdatasync",
                                           "rename", "renameat", "unlink", "pthread_create"};

// Kills the process when `function` is the one to stop at.
void stop_at(const char* function) {
  const char* wanted = std::getenv(kVariable);
  if (wanted != nullptr && std::strcmp(wanted, function) == 0) std::raise(SIGKILL);
}

// The next definition of `function` after this library's, which is the C
// library's (or a sanitizer's interceptor in front of it).
template <typename Function>
Function next(const char* function) {
  void* found = ::dlsym(RTLD_NEXT, function);
  if (found == nullptr) std::abort();
  return reinterpret_cast<Function>(found);
}

// Writes `text` to standard error with the real write.
void complain(std::string_view text) {
  using Write = ssize_t (*)(int, const void*, size_t);
  const auto real_write = next<Write>("write");
  while (!text.empty()) {
    const ssize_t n = real_write(2, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Checks, as the library is loaded, that the variable names a function that
// can be stopped at.
__attribute__((constructor)) void check_function() {
  const char* wanted = std::getenv(kVariable);
  if (wanted == nullptr) return;
  for (std::string_view function : kFunctions)
    if (function == wanted) return;
  complain("kill_at: cannot stop at '");
  complain(wanted);
  complain("': not one of");
  for (std::string_view function : kFunctions) {
    complain(" ");
    complain(function);
  }
  complain("\n");
  ::_exit(125);
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
  stop_at("write");
  return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

int close(int fd) {
  stop_at("close");
  return next<int (*)(int)>("close")(fd);
}

int fsync(int fd) {
  stop_at("fsync");
  return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  stop_at("fdatasync");
  return next<int (*)(int)>("fdatasync")(fd);
}

int rename(const char* from, const char* to) noexcept {
  stop_at("rename");
  return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
  stop_at("renameat");
  return next<int (*)(int, const char*, int, const char*)>("renameat")(from_dir, from, to_dir, to);
}

int unlink(const char* name) noexcept {
  stop_at("unlink");
  return next<int (*)(const char*)>("unlink")(name);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) noexcept {
  stop_at("pthread_create");
  return next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create")(
      thread, attributes, start, argument);
}

}  // extern "C"
