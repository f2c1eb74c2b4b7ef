// What the fuzz targets share: a failed invariant that stops the fuzzer with
// a report, a scratch file through which the readers, which open their input
// by name, get the fuzz input, and the channels that the readers read with.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/channel.h"
#include "platform/system_error.h"

namespace eigspan_fuzz {

// Reports `what` on standard error and aborts, which libFuzzer takes as a
// crash and saves the input for.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

// A file in a private directory made once per process (under /dev/shm when
// it exists, so that the many writes stay in memory); both are removed when
// the process ends normally.
class ScratchFile {
 public:
  explicit ScratchFile(const char* name) {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/eigspan-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make the scratch directory", std::strerror(errno));
    dir_ = pattern;
    path_ = dir_ + "/" + name;
  }
  ~ScratchFile() {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }

  // Replaces the file's contents by `bytes`.
  void write(std::string_view bytes) const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot create the scratch file", std::strerror(errno));
    if (const int error = eigspan::platform::write_all(fd, bytes.data(), bytes.size()); error != 0)
      fail("cannot write the scratch file", std::strerror(error));
    if (::close(fd) != 0) fail("cannot close the scratch file", std::strerror(errno));
  }

 private:
  std::string dir_;
  std::string path_;
};

// The channel with a block of `block` bytes, kept from run to run (the
// readers reopen it): one for each block of 1 to 13 bytes, and one for any
// larger block, which the first call for it fixes (the targets use the
// default block there).
inline eigspan::Channel& channel_for(std::size_t block) {
  static eigspan::Channel* channels[14] = {};
  eigspan::Channel*& slot = channels[block < 14 ? block : 0];
  if (slot == nullptr) slot = new eigspan::Channel(block);
  return *slot;
}

// A hash of the input (FNV-1a), for choices that must be the same on every
// run of the same input.
inline std::size_t hash(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037u;
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return static_cast<std::size_t>(h >> 7);
}

}  // namespace eigspan_fuzz
