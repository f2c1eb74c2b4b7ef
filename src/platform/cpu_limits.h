// The CPU limits that Linux's control groups set for a process: the quota of
// CPU time (cgroup v2 cpu.max, v1 cpu.cfs_quota_us over cpu.cfs_period_us)
// and the set of CPUs (cpuset), read from the files of the process's own
// group and of every group above it. Pure functions on the files' texts,
// and one that reads the files under a given root, so that tests can give it
// a tree of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace eigspan {

// The CPUs that a quota of `quota` microseconds of CPU time in every
// `period` microseconds allows, rounded up: 0 (no limit) when either is 0.
unsigned quota_cpus(std::uint64_t quota, std::uint64_t period);

// The CPUs that the text of a cgroup v2 cpu.max file allows ("QUOTA PERIOD",
// or "max PERIOD" for none): 0 when it sets no limit or is not of that form.
unsigned cpu_max_cpus(std::string_view text);

// The same for the texts of cgroup v1 cpu.cfs_quota_us and
// cpu.cfs_period_us (a quota of -1: none).
unsigned cfs_quota_cpus(std::string_view quota, std::string_view period);

// The number of CPUs in a CPU list such as "0-3,8,10-11" (a cpuset's
// cpus): 0 when the list is empty or not of that form.
unsigned cpu_list_count(std::string_view text);

// Where the files of the control group that holds the process for
// `controller` ("cpu" or "cpuset") are: the group's directory and those of
// the groups above it, up to the root of the mount, innermost first, and
// whether they are of the unified hierarchy (cgroup v2). Found from the
// texts of /proc/self/cgroup and /proc/self/mountinfo; a v1 hierarchy that
// holds the controller is taken before the unified one. Empty when neither
// is mounted where the process can see its group.
struct CgroupDirectories {
  bool unified = false;
  std::vector<std::string> directories;
};
CgroupDirectories cgroup_directories(std::string_view self_cgroup, std::string_view mountinfo,
                                     std::string_view controller);

// The fewest CPUs that the control groups of the process allow it, the CPU
// quota and the cpuset of its group and of every group above it taken
// together, from the texts of /proc/self/cgroup and /proc/self/mountinfo;
// the groups' files are read with `root` put before their paths (empty for
// the system's own). 0 when no group sets a limit, or none can be read.
unsigned cgroup_cpu_limit(std::string_view self_cgroup, std::string_view mountinfo, const std::string& root);

// Reads the small file `path` (a file of /proc or of a control group) whole
// into `text`. Returns false when it cannot be opened or read.
bool read_small_file(const std::string& path, std::string& text);

}  // namespace eigspan
