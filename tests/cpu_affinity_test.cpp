// The CPUs that the process may use, under an affinity mask set here for
// the test's thread (as taskset sets it for a program): the count that the
// platform layer gives, and the threads that the SVD scan takes from it.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>

#include "core/svd_file.h"
#include "platform/cpu_limits.h"
#include "platform/cpus.h"

namespace eigspan {
namespace {

// An SVD file large enough for a thread on every CPU.
constexpr std::uint64_t kLargeFile = std::uint64_t{1} << 40;

// Sets the calling thread's affinity to the first `count` CPUs of its own
// mask for the life of the object, and back again after.
class Affinity {
 public:
  explicit Affinity(unsigned count) {
    CPU_ZERO(&saved_);
    if (::sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &set);
        ++taken;
      }
    }
    set_ = taken == count && ::sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~Affinity() {
    if (set_) ::sched_setaffinity(0, sizeof saved_, &saved_);
  }
  Affinity(const Affinity&) = delete;
  Affinity& operator=(const Affinity&) = delete;
  bool set() const { return set_; }

 private:
  cpu_set_t saved_;
  bool set_ = false;
};

// The limit of the process's control groups, 0 for none.
unsigned group_limit() {
  std::string self_cgroup;
  std::string mountinfo;
  if (!read_small_file("/proc/self/cgroup", self_cgroup) ||
      !read_small_file("/proc/self/mountinfo", mountinfo))
    return 0;
  return cgroup_cpu_limit(self_cgroup, mountinfo, "");
}

TEST(CpuAffinityTest, TheThreadsFollowTheAffinityMask) {
  {
    const Affinity one(1);
    ASSERT_TRUE(one.set());
    EXPECT_EQ(platform::usable_cpus(), 1u);
    EXPECT_EQ(scan_threads(kLargeFile, machine_scan_options()), 1u);
  }
  const Affinity two(2);
  if (!two.set()) GTEST_SKIP() << "the process may run on one CPU only";
  const unsigned expected = group_limit() == 1 ? 1u : 2u;
  EXPECT_EQ(platform::usable_cpus(), expected);
  EXPECT_EQ(scan_threads(kLargeFile, machine_scan_options()), expected);
}

}  // namespace
}  // namespace eigspan
