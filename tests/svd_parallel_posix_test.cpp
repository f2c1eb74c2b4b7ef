// The parallel scan's memory, measured in a child process (fork and
// resource usage): POSIX systems only.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/svd_file.h"
#include "core/text.h"
#include "platform/output.h"
#include "posix_test_support.h"
#include "test_support.h"

// The address sanitizer's shadow memory leaves no room under a limit of
// the address space.
#if defined(__SANITIZE_ADDRESS__)
#define EIGSPAN_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EIGSPAN_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace eigspan {
namespace {

long peak_rss_kb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

using testing::run_in_child;

using ParallelScanMemoryTest = testing::TempDirTest;

constexpr std::size_t kN = 100;

// An SVD file of order kN whose rows are 300,000 bytes long (kN values of
// the matrix and 20,000 more that the reads skip), longer than any stretch;
// every value of the matrix read is 0.125.
std::string write_long_rows(const std::filesystem::path& dir) {
  const std::string path = (dir / "case.svd").string();
  std::ofstream out(path, std::ios::binary);
  out << " SVD record\n OPTIMISATION ITERATION NO. : 1\n MARQUARDT LAMBDA = 0.0\n SINGULAR VALUES\n";
  std::string row;
  for (std::size_t i = 0; i < kN; ++i) row += " 1.2500000E-01";
  out << row << "\n EIGENVECTORS\n";
  for (std::size_t i = 0; i < 20000; ++i) row += " 2.5000000E-01";
  for (std::size_t r = 0; r < kN; ++r) out << row << "\n";
  out << " Number of dimensions = 3\n";
  return path;
}

// One scan of that file, on `threads` threads with stretches of `stretch`
// bytes, into a matrix of ones.
struct LongRowsScan {
  LongRowsScan(unsigned threads, std::size_t stretch) {
    options.threads = threads;
    options.stretch = stretch;
    options.parallel_from = 0;
  }
  int run() { return svdscan("case.svd", channel, screen, singular, matrix, result, message, options); }
  // The dimension and the matrix's first and last values as the file has them.
  bool read_right() const {
    return result.dimension == 3 && matrix[0] == 0.125f && matrix[kN * kN - 1] == 0.125f;
  }

  Channel channel;
  std::vector<float> singular = std::vector<float>(kN, 1.0f);
  std::vector<float> matrix = std::vector<float>(kN * kN, 1.0f);
  StringOutput screen;
  MessageBuffer message;
  SvdResult result;
  ScanOptions options;
};

// Whatever the stretch asked for (up to 1 GiB) and the thread count, the
// scan's memory grows by at most 2 MiB a thread on rows longer than a
// stretch.
TEST_F(ParallelScanMemoryTest, StaysWithinTwoMebibytesAThreadOnRowsLongerThanAStretch) {
  const std::string path = write_long_rows(dir_);
  struct Setting {
    unsigned threads;
    std::size_t stretch;
  };
  for (const Setting setting : {Setting{8, std::size_t{1} << 30}, Setting{8, std::size_t{4} << 10},
                                Setting{4, std::size_t{1} << 17}, Setting{14, std::size_t{192} << 10}}) {
    run_in_child(
        [&] {
          LongRowsScan scan(setting.threads, setting.stretch);
          const long before = peak_rss_kb();
          const bool opened = scan.channel.open(path) == 0;
          const int flag = scan.run();
          const long growth = peak_rss_kb() - before;
          const long bound = 2048L * setting.threads;
          std::fprintf(stderr, "%u threads, stretch %zu: flag %d, peak grew by %ld KiB of %ld\n",
                       setting.threads, setting.stretch, flag, growth, bound);
          return opened && flag == 0 && scan.read_right() && growth <= bound;
        },
        120);
  }
}

// Under an address-space limit that refuses the stretches' memory for the
// 14 threads asked for (20 MiB), all of it or part, or the stacks of all
// but a few of the threads, the scan reads the file with what it can have,
// fewer threads or one, and reads it right.
TEST_F(ParallelScanMemoryTest, ReadsRightWhereItsMemoryIsRefused) {
#ifdef EIGSPAN_TEST_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory takes any address-space limit";
#else
  const std::string path = write_long_rows(dir_);
  for (const std::size_t headroom : {std::size_t{1} << 20, std::size_t{12} << 20, std::size_t{40} << 20}) {
    run_in_child(
        [&] {
          LongRowsScan scan(14, std::size_t{192} << 10);
          ScanTimings timings;
          scan.options.timings = &timings;
          if (scan.channel.open(path) != 0) return false;
          // The pages mapped now, and the headroom.
          std::ifstream statm("/proc/self/statm");
          std::size_t pages = 0;
          if (!(statm >> pages)) return false;
          const auto limit =
              static_cast<rlim_t>(pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + headroom);
          const rlimit bound{limit, limit};
          if (::setrlimit(RLIMIT_AS, &bound) != 0) return false;
          const int flag = scan.run();
          std::fprintf(stderr, "headroom %zu MiB: flag %d, threads of the parallel reading %zu\n",
                       headroom >> 20, flag, timings.busy_nanoseconds.size());
          return flag == 0 && scan.read_right();
        },
        120);
  }
#endif
}

}  // namespace
}  // namespace eigspan
