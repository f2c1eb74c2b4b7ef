// A preload library that changes a file's size while a process reads it,
// for tests/e2e/resize_while_read.py: a process that loads it (LD_PRELOAD)
// counts its reads (read, pread, pread64) of the file that
// EIGSPAN_RESIZE_FILE names, over all its threads, and before the reads
// that EIGSPAN_RESIZE_STEPS names ("READ:SIZE,READ:SIZE,...", reads counted
// from 1) it makes the file hold the first SIZE bytes of the file that
// EIGSPAN_RESIZE_SOURCE names: cut to SIZE when longer, grown with the
// source's bytes when shorter. So every state of the file is a beginning of
// the source. A step "READ:wSIZE" rewrites the file instead, as a program
// that writes another version of it over it does: cut to nothing, then the
// first SIZE bytes of the file that EIGSPAN_RESIZE_OTHER names. Reads of other files go on untouched, and so
// does everything without the variables. A malformed step list ends the process as it loads, with a line on
// standard error and status 125.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

struct Step {
  long read;
  off_t size;
  bool rewrite;
};

constexpr int kMaxSteps = 16;

struct State {
  bool active = false;
  dev_t device = 0;
  ino_t inode = 0;
  const char* file = nullptr;
  const char* source = nullptr;
  const char* other = nullptr;
  Step steps[kMaxSteps] = {};
  int step_count = 0;
  long reads = 0;
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
};

State state;

template <typename Function>
Function next(const char* function) {
  void* found = ::dlsym(RTLD_NEXT, function);
  if (found == nullptr) std::abort();
  return reinterpret_cast<Function>(found);
}

using Pread = ssize_t (*)(int, void*, size_t, off_t);
using Read = ssize_t (*)(int, void*, size_t);

void complain(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(2, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

[[noreturn]] void malformed(const char* steps) {
  complain("resize_at: malformed EIGSPAN_RESIZE_STEPS '");
  complain(steps);
  complain("': READ:SIZE,READ:SIZE,... expected\n");
  ::_exit(125);
}

__attribute__((constructor)) void load() {
  const char* file = std::getenv("EIGSPAN_RESIZE_FILE");
  const char* source = std::getenv("EIGSPAN_RESIZE_SOURCE");
  const char* steps = std::getenv("EIGSPAN_RESIZE_STEPS");
  if (file == nullptr || source == nullptr || steps == nullptr) return;
  const char* p = steps;
  while (*p != '\0') {
    char* end = nullptr;
    const long read = std::strtol(p, &end, 10);
    if (end == p || *end != ':' || read < 1 || state.step_count == kMaxSteps) malformed(steps);
    p = end + 1;
    const bool rewrite = *p == 'w';
    if (rewrite) ++p;
    const long long size = std::strtoll(p, &end, 10);
    if (end == p || size < 0 || (*end != ',' && *end != '\0')) malformed(steps);
    state.steps[state.step_count++] = {read, static_cast<off_t>(size), rewrite};
    p = *end == ',' ? end + 1 : end;
  }
  struct stat st;
  if (::stat(file, &st) != 0) {
    complain("resize_at: cannot find EIGSPAN_RESIZE_FILE\n");
    ::_exit(125);
  }
  state.device = st.st_dev;
  state.inode = st.st_ino;
  state.file = file;
  state.source = source;
  state.other = std::getenv("EIGSPAN_RESIZE_OTHER");
  state.active = true;
}

// Makes the file hold the first `size` bytes of the source, or with
// `rewrite` of the other version, written anew.
void resize(off_t size, bool rewrite) {
  const int fd = ::open(state.file, O_WRONLY | O_CLOEXEC);
  if (fd < 0 || (rewrite && (state.other == nullptr || ::ftruncate(fd, 0) != 0))) std::abort();
  struct stat st;
  if (::fstat(fd, &st) != 0) std::abort();
  if (size < st.st_size) {
    if (::ftruncate(fd, size) != 0) std::abort();
  } else if (size > st.st_size) {
    const int from = ::open(rewrite ? state.other : state.source, O_RDONLY | O_CLOEXEC);
    if (from < 0) std::abort();
    const auto real_pread = next<Pread>("pread");
    char block[65536];
    for (off_t at = st.st_size; at < size;) {
      const auto want =
          static_cast<size_t>(size - at < off_t{sizeof block} ? size - at : off_t{sizeof block});
      const ssize_t n = real_pread(from, block, want, at);
      if (n <= 0) break;  // the source is shorter
      if (::pwrite(fd, block, static_cast<size_t>(n), at) != n) std::abort();
      at += n;
    }
    ::close(from);
  }
  ::close(fd);
}

// Counts a read of `fd` and takes the steps due before it.
void before_read(int fd) {
  if (!state.active) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_dev != state.device || st.st_ino != state.inode) return;
  pthread_mutex_lock(&state.mutex);
  const long n = ++state.reads;
  for (int i = 0; i < state.step_count; ++i)
    if (state.steps[i].read == n) resize(state.steps[i].size, state.steps[i].rewrite);
  pthread_mutex_unlock(&state.mutex);
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* data, size_t size) {
  before_read(fd);
  return next<Read>("read")(fd, data, size);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  before_read(fd);
  return next<Pread>("pread")(fd, data, size, offset);
}

ssize_t pread64(int fd, void* data, size_t size, off_t offset) {
  before_read(fd);
  return next<Pread>("pread64")(fd, data, size, offset);
}

}  // extern "C"
