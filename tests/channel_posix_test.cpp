// Tests of the input channel that need POSIX calls (fork, pipes, FIFOs and
// resource usage): built and run on POSIX systems only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "core/descriptor_pool.h"
#include "posix_test_support.h"
#include "test_support.h"

namespace eigspan {
namespace {

std::string pad(std::string_view text, std::size_t width = InputLine::kWidth) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

using ChannelFileTest = testing::TempDirTest;

using testing::run_in_child;

// The descriptors open in the process.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Reads the whole of `bytes` through `channel` at offsets, in slices, from
// eight threads at once, with the descriptors of `readers`; true when every
// slice is right.
bool read_in_slices(const Channel& channel, DescriptorPool& readers, const std::string& bytes) {
  constexpr std::size_t kThreads = 8;
  constexpr std::size_t kSlice = 5003;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string got(kSlice, '\0');
      for (std::size_t offset = t * kSlice; offset < bytes.size(); offset += kThreads * kSlice) {
        const std::size_t expected = std::min(kSlice, bytes.size() - offset);
        if (channel.read_at(offset, got.data(), got.size(), readers) !=
                static_cast<std::ptrdiff_t>(expected) ||
            got.compare(0, expected, bytes, offset, expected) != 0)
          ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return wrong == std::vector<int>(kThreads, 0);
}

TEST_F(ChannelFileTest, ReadsAtOffsetsFromSeveralThreadsLeaveTheFileAsItWas) {
  std::string bytes = "first line\n";
  while (bytes.size() < (1u << 20))
    bytes += std::to_string(bytes.size() * 7919) + (bytes.size() % 7 ? " " : "\n");
  const std::string path = write("case.svd", bytes);
  const std::size_t before = open_descriptors();
  Channel channel;
  ASSERT_EQ(channel.open(path), 0);
  {
    DescriptorPool readers;
    EXPECT_TRUE(read_in_slices(channel, readers, bytes));
    EXPECT_TRUE(read_in_slices(channel, readers, bytes));
  }
  // The reads in order go on where they were, and the pool, once gone, and
  // the channel, closed, have closed every descriptor that the reads took.
  InputLine line;
  ASSERT_EQ(channel.read_line(line), ReadOutcome::kOk);
  EXPECT_EQ(line.view(), pad("first line"));
  channel.close();
  EXPECT_EQ(open_descriptors(), before);

  // Where no descriptor more can be had, the reads go through the channel's
  // own, just as right.
  run_in_child(
      [&] {
        Channel limited;
        DescriptorPool readers;
        if (limited.open(path) != 0) return false;
        // The lowest free descriptor number becomes the limit.
        const int free = ::fcntl(0, F_DUPFD, 0);
        if (free < 0 || ::close(free) != 0) return false;
        const rlimit none{static_cast<rlim_t>(free), static_cast<rlim_t>(free)};
        return ::setrlimit(RLIMIT_NOFILE, &none) == 0 && ::fcntl(0, F_DUPFD, 0) < 0 &&
               read_in_slices(limited, readers, bytes);
      },
      60);
}

TEST_F(ChannelFileTest, AFifoWithoutWriterDoesNotBlockTheOpen) {
  const std::string path = (dir_ / "case.zlk").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  run_in_child(
      [&] {
        Channel channel;
        InputLine line;
        const int status = channel.open(path);
        // Either refused, or open with nothing to read.
        return status != 0 || channel.read_line(line) == ReadOutcome::kEndOfFile;
      },
      10);
}

// ------------------------------------------------------ memory stays bounded

long peak_rss_kb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Opens `channel` on a pipe that a separate writer process fills by calling
// `produce` with a function that writes bytes to it. Returns false if the
// pipe could not be set up.
bool open_pipe(Channel& channel,
               const std::function<void(const std::function<void(std::string_view)>&)>& produce) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  const pid_t writer = ::fork();
  if (writer < 0) return false;
  if (writer == 0) {
    ::close(fds[0]);
    produce([&](std::string_view bytes) {
      while (!bytes.empty()) {
        const ssize_t n = ::write(fds[1], bytes.data(), bytes.size());
        if (n <= 0) ::_exit(1);
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
    });
    ::_exit(0);
  }
  ::close(fds[1]);
  const int status = channel.open("/proc/self/fd/" + std::to_string(fds[0]));
  ::close(fds[0]);
  return status == 0;
}

// A pipe that hands the byte-order mark over one byte at a time: the mark
// is gathered from the reads and passed over; bytes that only begin it are
// the line's own.
TEST(ChannelPipeTest, AByteOrderMarkInPiecesIsPassedOver) {
  const struct {
    std::vector<std::string> pieces;
    std::string line;
  } cases[] = {
      {{"\xEF", "\xBB", "\xBFzcf\r\n"}, "zcf"},
      {{"\xEF", "\xBB", "x\n"}, "\xEF\xBBx"},
      {{"\xEF", "\n"}, "\xEF"},
  };
  for (const auto& c : cases) {
    Channel channel;
    ASSERT_TRUE(open_pipe(channel, [&](const auto& put) {
      for (const std::string& piece : c.pieces) {
        put(piece);
        ::usleep(20000);  // each piece a read of its own
      }
    }));
    channel.skip_byte_order_mark();
    InputLine line;
    ASSERT_EQ(channel.read_line(line), ReadOutcome::kOk);
    EXPECT_EQ(line.trimmed(), c.line);
    EXPECT_EQ(channel.read_line(line), ReadOutcome::kEndOfFile);
  }
}

constexpr long kAllowedGrowthKb = 4 * 1024;

TEST(ChannelMemoryTest, ALineOfOneGigabyteIsSkippedWithoutBeingStored) {
  run_in_child(
      [] {
        Channel channel;
        const long before = peak_rss_kb();
        const bool opened = open_pipe(channel, [](const auto& put) {
          const std::string chunk(1 << 20, 'x');
          for (int i = 0; i < 1024; ++i) put(chunk);  // 1 GB, no line feed at all
        });
        InputLine line;
        const bool first = opened && channel.read_line(line) == ReadOutcome::kOk &&
                           line.view() == pad(std::string(500, 'x'));
        const bool end = channel.read_line(line) == ReadOutcome::kEndOfFile;
        const long growth = peak_rss_kb() - before;
        std::fprintf(stderr, "opened %d, first line %d, end %d, peak grew by %ld kB\n", opened, first, end,
                     growth);
        return first && end && growth < kAllowedGrowthKb;
      },
      60);
}

TEST(ChannelMemoryTest, ARowOf20000LongValuesNeedsNoWholeLine) {
  // 20,000 values of 1,000 characters each: a line of 20 MB.
  constexpr std::size_t kCount = 20000;
  run_in_child(
      [] {
        Channel channel;
        std::vector<float> values(kCount);
        const long before = peak_rss_kb();
        const bool opened = open_pipe(channel, [](const auto& put) {
          const std::string zeros(995, '0');
          for (std::size_t i = 0; i < kCount; ++i) put(std::to_string(i) + "." + zeros + " ");
          put("\nend\n");
        });
        const bool read = opened && channel.read_reals(values) == ReadOutcome::kOk;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < kCount; ++i)
          if (values[i] != static_cast<float>(i)) ++wrong;
        InputLine line;
        const bool next = channel.read_line(line) == ReadOutcome::kOk && line.trimmed() == "end";
        const long growth = peak_rss_kb() - before;
        std::fprintf(stderr, "read %d, wrong values %zu, next line %d, peak grew by %ld kB\n", read, wrong,
                     next, growth);
        return read && wrong == 0 && next && growth < kAllowedGrowthKb;
      },
      60);
}

}  // namespace
}  // namespace eigspan
