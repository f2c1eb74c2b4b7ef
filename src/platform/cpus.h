// The number of CPUs that the process may use. One implementation file for
// each system (cpus_posix.cpp, cpus_windows.cpp).
#pragma once

namespace eigspan::platform {

// The number of CPUs that the process may run on, at least 1: the CPUs of
// its affinity mask (on Windows, across its processor groups), or fewer
// where a limit of CPU time allows fewer: on Linux the CPU quota (rounded
// up to whole CPUs) and the cpuset of its control group and of every group
// above it, on Windows the hard CPU rate limit of the job that holds it.
unsigned usable_cpus();

}  // namespace eigspan::platform
