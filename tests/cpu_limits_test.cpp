// Tests of the reading of control groups' CPU limits: the texts of their
// files, where a process's group is found from /proc/self/cgroup and
// /proc/self/mountinfo, and the limit of a whole tree of groups, on trees
// made here.
#include "platform/cpu_limits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace eigspan {
namespace {

TEST(CpuLimitsTest, QuotaTexts) {
  struct Case {
    const char* text;
    unsigned cpus;
  };
  static constexpr Case kCpuMax[] = {
      {"max 100000\n", 0},
      {"150000 100000\n", 2},
      {"100000 100000\n", 1},
      {"50000 100000", 1},
      {"1 100000", 1},
      {"400000 100000", 4},
      {"400001 100000", 5},
      {"", 0},
      {"\n", 0},
      {"150000\n", 0},
      {"-1 100000", 0},
      {"150000 0", 0},
      {"0 100000", 0},
      {"max", 0},
      {"150000 100000 7", 0},
      {"1.5 1", 0},
      {"15000x 100000", 0},
      {"  200000 100000  \n", 2},
  };
  for (const Case& c : kCpuMax) EXPECT_EQ(cpu_max_cpus(c.text), c.cpus) << '"' << c.text << '"';

  struct V1Case {
    const char* quota;
    const char* period;
    unsigned cpus;
  };
  static constexpr V1Case kCfs[] = {
      {"-1\n", "100000\n", 0},  {"150000\n", "100000\n", 2}, {"100000", "100000", 1}, {"25000", "50000", 1},
      {"300000", "100000", 3},  {"x", "100000", 0},          {"150000", "", 0},       {"", "100000", 0},
      {"150000", "-100000", 0}, {"0", "100000", 0},          {"-5", "100000", 0},
  };
  for (const V1Case& c : kCfs)
    EXPECT_EQ(cfs_quota_cpus(c.quota, c.period), c.cpus) << '"' << c.quota << "\" \"" << c.period << '"';

  // A quota that no count of CPUs can hold stays the largest count.
  EXPECT_EQ(quota_cpus(~std::uint64_t{0}, 1), ~0u);
}

TEST(CpuLimitsTest, CpuLists) {
  struct Case {
    const char* text;
    unsigned cpus;
  };
  static constexpr Case kLists[] = {
      {"0-3,8,10-11\n", 7}, {"0\n", 1}, {"5", 1},  {"0-63", 64}, {"", 0},     {"\n", 0},
      {"3-1", 0},           {"0-", 0},  {"-3", 0}, {"a", 0},     {"0,,1", 0}, {"0-3,", 0},
  };
  for (const Case& c : kLists) EXPECT_EQ(cpu_list_count(c.text), c.cpus) << '"' << c.text << '"';
}

// The mounts of a machine with the v1 controllers and the unified hierarchy
// side by side, and of a container whose groups are mounted from its own.
constexpr const char* kHybridMounts =
    "24 30 0:22 / /proc rw,nosuid - proc proc rw\n"
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:12 - cgroup cgroup rw,cpu,cpuacct\n"
    "39 36 0:35 / /sys/fs/cgroup/cpuset rw,relatime shared:14 - cgroup cgroup rw,cpuset\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
constexpr const char* kHybridGroups =
    "9:name=systemd:/batch/job 7\n"
    "4:cpuset:/batch\n"
    "3:cpu,cpuacct:/batch/job 7\n"
    "0::/batch/job 7\n";

TEST(CpuLimitsTest, GroupDirectoriesOfEachHierarchy) {
  const CgroupDirectories cpu = cgroup_directories(kHybridGroups, kHybridMounts, "cpu");
  EXPECT_FALSE(cpu.unified);
  EXPECT_EQ(cpu.directories,
            (std::vector<std::string>{"/sys/fs/cgroup/cpu,cpuacct/batch/job 7",
                                      "/sys/fs/cgroup/cpu,cpuacct/batch", "/sys/fs/cgroup/cpu,cpuacct"}));
  const CgroupDirectories cpuset = cgroup_directories(kHybridGroups, kHybridMounts, "cpuset");
  EXPECT_FALSE(cpuset.unified);
  EXPECT_EQ(cpuset.directories,
            (std::vector<std::string>{"/sys/fs/cgroup/cpuset/batch", "/sys/fs/cgroup/cpuset"}));

  // Only the unified hierarchy; its mount point with a blank, escaped.
  constexpr const char* kUnified = "29 23 0:26 / /sys/fs/my\\040groups rw - cgroup2 cgroup2 rw,nsdelegate\n";
  const CgroupDirectories unified = cgroup_directories("0::/user.slice/a\n", kUnified, "cpu");
  EXPECT_TRUE(unified.unified);
  EXPECT_EQ(unified.directories,
            (std::vector<std::string>{"/sys/fs/my groups/user.slice/a", "/sys/fs/my groups/user.slice",
                                      "/sys/fs/my groups"}));
  EXPECT_EQ(cgroup_directories("0::/\n", kUnified, "cpuset").directories,
            (std::vector<std::string>{"/sys/fs/my groups"}));

  // A container: the mount's root is the container's own group.
  constexpr const char* kContainer = "610 600 0:26 /docker/c1 /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n";
  EXPECT_EQ(cgroup_directories("0::/docker/c1/inner\n", kContainer, "cpu").directories,
            (std::vector<std::string>{"/sys/fs/cgroup/inner", "/sys/fs/cgroup"}));
  // A group outside the mount's root (or only beginning like it) is not
  // there to be read; neither is a group without a mount, or without a line.
  EXPECT_TRUE(cgroup_directories("0::/docker/c10\n", kContainer, "cpu").directories.empty());
  EXPECT_TRUE(cgroup_directories("0::/other\n", kContainer, "cpu").directories.empty());
  EXPECT_TRUE(cgroup_directories("0::/a\n", "", "cpu").directories.empty());
  EXPECT_TRUE(cgroup_directories("", kUnified, "cpu").directories.empty());
  EXPECT_TRUE(cgroup_directories("garbage\n", "garbage\n", "cpu").directories.empty());
}

using CpuLimitTreeTest = testing::TempDirTest;

TEST_F(CpuLimitTreeTest, TheSmallestLimitOfTheGroupAndItsAncestors) {
  const std::string root = dir_.string();
  auto put = [&](const std::string& path, const std::string& text) {
    std::filesystem::create_directories((dir_ / path.substr(1)).parent_path());
    write(path.substr(1), text);
  };
  // The unified hierarchy: the quota of the parent (2 CPUs) limits the
  // group, whose own is none; the cpuset holds 6.
  constexpr const char* kUnified = "29 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
  constexpr const char* kGroup = "0::/batch.slice/job.scope\n";
  EXPECT_EQ(cgroup_cpu_limit(kGroup, kUnified, root), 0u);  // no files: no limit
  put("/sys/fs/cgroup/batch.slice/job.scope/cpu.max", "max 100000\n");
  put("/sys/fs/cgroup/batch.slice/job.scope/cpuset.cpus.effective", "0-5\n");
  EXPECT_EQ(cgroup_cpu_limit(kGroup, kUnified, root), 6u);
  put("/sys/fs/cgroup/batch.slice/cpu.max", "150000 100000\n");
  EXPECT_EQ(cgroup_cpu_limit(kGroup, kUnified, root), 2u);
  put("/sys/fs/cgroup/batch.slice/job.scope/cpuset.cpus.effective", "3\n");
  EXPECT_EQ(cgroup_cpu_limit(kGroup, kUnified, root), 1u);

  // The v1 controllers: a quota of a fraction of a CPU is one CPU; the
  // cpuset that an ancestor sets counts too.
  put("/sys/fs/cgroup/cpu,cpuacct/batch/job 7/cpu.cfs_quota_us", "-1\n");
  put("/sys/fs/cgroup/cpu,cpuacct/batch/job 7/cpu.cfs_period_us", "100000\n");
  put("/sys/fs/cgroup/cpu,cpuacct/batch/cpu.cfs_quota_us", "350000\n");
  put("/sys/fs/cgroup/cpu,cpuacct/batch/cpu.cfs_period_us", "100000\n");
  put("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
  put("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(cgroup_cpu_limit(kHybridGroups, kHybridMounts, root), 4u);
  put("/sys/fs/cgroup/cpuset/cpuset.effective_cpus", "0-2\n");
  EXPECT_EQ(cgroup_cpu_limit(kHybridGroups, kHybridMounts, root), 3u);
  put("/sys/fs/cgroup/cpu,cpuacct/batch/job 7/cpu.cfs_quota_us", "50000\n");
  EXPECT_EQ(cgroup_cpu_limit(kHybridGroups, kHybridMounts, root), 1u);
  // A malformed file sets no limit; the others still do.
  put("/sys/fs/cgroup/cpu,cpuacct/batch/job 7/cpu.cfs_quota_us", "fifty\n");
  EXPECT_EQ(cgroup_cpu_limit(kHybridGroups, kHybridMounts, root), 3u);
}

TEST_F(CpuLimitTreeTest, SmallFilesReadWhole) {
  std::string text = "old";
  EXPECT_FALSE(read_small_file((dir_ / "missing").string(), text));
  EXPECT_EQ(text, "");
  const std::string big(10000, 'x');
  EXPECT_TRUE(read_small_file(write("big", big + "\n"), text));
  EXPECT_EQ(text, big + "\n");
  EXPECT_TRUE(read_small_file(write("empty", ""), text));
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace eigspan
