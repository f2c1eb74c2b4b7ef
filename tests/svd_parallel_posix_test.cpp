// The parallel scan's memory, measured in a child process (fork and
// resource usage): POSIX systems only.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

namespace eigspan {
namespace {

long peak_rss_kb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

using testing::run_in_child;

using ParallelScanMemoryTest = testing::TempDirTest;

// Rows of 300,000 bytes (100 values of the matrix and 20,000 more that the
// reads skip), longer than any stretch: whatever the stretch asked for (up
// to 1 GiB) and the thread count, the scan's memory grows by at most 2 MiB
// a thread.
TEST_F(ParallelScanMemoryTest, StaysWithinTwoMebibytesAThreadOnRowsLongerThanAStretch) {
  constexpr std::size_t kN = 100;
  const std::string path = (dir_ / "case.svd").string();
  {
    std::ofstream out(path, std::ios::binary);
    out << " SVD record\n OPTIMISATION ITERATION NO. : 1\n MARQUARDT LAMBDA = 0.0\n SINGULAR VALUES\n";
    std::string row;
    for (std::size_t i = 0; i < kN; ++i) row += " 1.2500000E-01";
    out << row << "\n EIGENVECTORS\n";
    for (std::size_t i = 0; i < 20000; ++i) row += " 2.5000000E-01";
    for (std::size_t r = 0; r < kN; ++r) out << row << "\n";
    out << " Number of dimensions = 3\n";
  }
  struct Setting {
    unsigned threads;
    std::size_t stretch;
  };
  for (const Setting setting : {Setting{8, std::size_t{1} << 30}, Setting{8, std::size_t{4} << 10},
                                Setting{4, std::size_t{1} << 17}, Setting{14, std::size_t{192} << 10}}) {
    run_in_child(
        [&] {
          Channel channel;
          std::vector<float> singular(kN, 1.0f);
          std::vector<float> matrix(kN * kN, 1.0f);
          StringOutput screen;
          MessageBuffer message;
          SvdResult result;
          ScanOptions options;
          options.threads = setting.threads;
          options.stretch = setting.stretch;
          options.parallel_from = 0;
          const long before = peak_rss_kb();
          const bool opened = channel.open(path) == 0;
          const int flag = svdscan("case.svd", channel, screen, singular, matrix, result, message, options);
          const long growth = peak_rss_kb() - before;
          const long bound = 2048L * setting.threads;
          std::fprintf(stderr, "%u threads, stretch %zu: flag %d, peak grew by %ld KiB of %ld\n",
                       setting.threads, setting.stretch, flag, growth, bound);
          return opened && flag == 0 && matrix[kN * kN - 1] == 0.125f && growth <= bound;
        },
        120);
  }
}

}  // namespace
}  // namespace eigspan
