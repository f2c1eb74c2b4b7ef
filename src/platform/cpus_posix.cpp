// The usable CPUs on POSIX systems: the affinity mask and, on Linux, the
// limits of the process's control groups (cpu_limits.h).
#ifdef __linux__
#include <sched.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cpu_limits.h"
#include "platform/cpus.h"

namespace eigspan::platform {

unsigned usable_cpus() {
  unsigned cpus = 0;
  unsigned limit = 0;
#ifdef __linux__
  // The affinity mask, in a set made larger until it holds every CPU of the
  // machine.
  for (int count = CPU_SETSIZE; count <= (1 << 20) && cpus == 0; count *= 2) {
    cpu_set_t* const set = CPU_ALLOC(count);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(count);
    const bool read = ::sched_getaffinity(0, size, set) == 0;
    const int error = errno;
    if (read) cpus = static_cast<unsigned>(CPU_COUNT_S(size, set));
    CPU_FREE(set);
    if (!read && error != EINVAL) break;
  }
  std::string self_cgroup;
  std::string mountinfo;
  if (read_small_file("/proc/self/cgroup", self_cgroup) && read_small_file("/proc/self/mountinfo", mountinfo))
    limit = cgroup_cpu_limit(self_cgroup, mountinfo, "");
#endif
  if (cpus == 0) {
    const auto online = static_cast<std::int64_t>(::sysconf(_SC_NPROCESSORS_ONLN));
    cpus = online > 0 ? static_cast<unsigned>(online) : 1;
  }
  return limit != 0 && limit < cpus ? limit : cpus;
}

}  // namespace eigspan::platform
