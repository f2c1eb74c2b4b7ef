// The usable CPUs on Windows: the process's affinity mask, or every
// processor group's CPUs, and the hard CPU rate limit of its job.
#include "platform/shared_windows.h"
// The C++ library after windows.h, as in every Windows file.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "platform/cpu_limits.h"
#include "platform/cpus.h"

namespace eigspan::platform {

unsigned usable_cpus() {
  // The affinity mask of a process that runs in one processor group; a
  // process with threads in several groups has none (0), and may use the
  // processors of every group.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  const DWORD everywhere = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  unsigned cpus = ::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0
                      ? static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)))
                      : static_cast<unsigned>(everywhere);
  // A hard limit of the job's CPU rate, in 1/10000 of every processor's
  // time: the rate itself, or the upper one of a minimum and a maximum.
  constexpr DWORD kMinMaxRate = 0x10;
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  if (::QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr) !=
          0 &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) != 0) {
    DWORD share = 0;
    if ((rate.ControlFlags & kMinMaxRate) != 0) {
      share = rate.CpuRate >> 16;
    } else if ((rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) != 0) {
      share = rate.CpuRate;
    }
    const unsigned limit = quota_cpus(std::uint64_t{share} * everywhere, 10000);
    if (limit != 0 && limit < cpus) cpus = limit;
  }
  return std::max(cpus, 1u);
}

}  // namespace eigspan::platform
