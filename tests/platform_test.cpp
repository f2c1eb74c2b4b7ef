// Tests of the platform layer that hold on every system: the same error
// texts, inputs read byte for byte, positional reads from several threads,
// the state of a file that is read, memory handed back. They use only the
// layer's own calls and the standard library, and run on POSIX systems and
// on Windows alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/matrix_release.h"
#include "platform/input_file.h"
#include "platform/memory.h"
#include "platform/system_error.h"
#include "test_support.h"

namespace eigspan {
namespace {

using PlatformTest = testing::TempDirTest;

std::string read_all(int fd) {
  std::string text;
  char block[7];
  for (;;) {
    const std::ptrdiff_t n = platform::read_some(fd, block, sizeof block);
    if (n <= 0) {
      EXPECT_EQ(n, 0);
      return text;
    }
    text.append(block, static_cast<std::size_t>(n));
  }
}

TEST(PlatformErrorTest, TextsAreTheSameOnEverySystem) {
  EXPECT_EQ(platform::error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(platform::error_text(EACCES), "Permission denied");
  EXPECT_EQ(platform::error_text(EPIPE), "Broken pipe");
  EXPECT_EQ(platform::error_text(ENOSPC), "No space left on device");
  EXPECT_EQ(platform::error_text(EISDIR), "Is a directory");
  EXPECT_EQ(platform::error_text(EFBIG), "File too large");
  EXPECT_EQ(platform::error_text(ENOMEM), "Cannot allocate memory");
}

TEST_F(PlatformTest, InputIsReadByteForByte) {
  // Byte 26 ends a file read in text mode, and CR LF would become LF there.
  const std::string bytes = std::string("zcf\r\n\x1a then more\r\n\0\x1a\xff\n", 23) + "\r";
  const int fd = platform::open_input(write("case.zlk", bytes).c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_all(fd), bytes);
  platform::close_input(fd);
}

TEST_F(PlatformTest, OnlyFilesOpenForInput) {
  EXPECT_EQ(platform::open_input(dir_.string().c_str()), -1);
  EXPECT_EQ(platform::open_input((dir_ / "missing.zlk").string().c_str()), -1);
  EXPECT_EQ(platform::open_input(""), -1);
}

TEST_F(PlatformTest, PositionalReadsFromSeveralThreadsAtOnce) {
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  const int fd = platform::open_input(write("case.svd", bytes).c_str());
  ASSERT_GE(fd, 0);
  std::uint64_t position = 1;
  std::uint64_t size = 0;
  ASSERT_TRUE(platform::regular_extent(fd, position, size));
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(size, bytes.size());

  constexpr std::size_t kThreads = 8;
  constexpr std::size_t kSlice = 4099;  // no multiple of a block
  std::vector<std::size_t> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Half of the threads read through the one descriptor, half through
      // descriptors of their own.
      const int reader = t % 2 == 0 ? fd : platform::reopen_input(fd);
      if (reader < 0) ++wrong[t];
      std::string got(kSlice, '\0');
      for (std::size_t offset = t * kSlice; reader >= 0 && offset < bytes.size();
           offset += kThreads * kSlice) {
        const std::ptrdiff_t n = platform::read_at(reader, offset, got.data(), got.size());
        const std::size_t expected = std::min(kSlice, bytes.size() - offset);
        if (n != static_cast<std::ptrdiff_t>(expected) ||
            got.compare(0, expected, bytes, offset, expected) != 0)
          ++wrong[t];
      }
      if (reader != fd && reader >= 0) platform::close_input(reader);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<std::size_t>(kThreads, 0));

  char c = 0;
  EXPECT_EQ(platform::read_at(fd, bytes.size(), &c, 1), 0);
  EXPECT_EQ(platform::read_at(fd, bytes.size() + 100, &c, 1), 0);
  // After a seek, reads in order go on from there.
  ASSERT_TRUE(platform::seek(fd, bytes.size() - 5));
  EXPECT_EQ(read_all(fd), bytes.substr(bytes.size() - 5));
  platform::close_input(fd);
}

TEST_F(PlatformTest, AReopenedInputIsADescriptorOfItsOwn) {
  const std::string bytes = "SVD\n1 2 3\n";
  const int fd = platform::open_input(write("case.svd", bytes).c_str());
  ASSERT_GE(fd, 0);
  const int reader = platform::reopen_input(fd);
  ASSERT_GE(reader, 0);
  EXPECT_NE(reader, fd);
  char got[5];
  ASSERT_EQ(platform::read_at(reader, 4, got, sizeof got), 5);
  EXPECT_EQ(std::string(got, 5), "1 2 3");
  // Closing it leaves the file open at the first descriptor, where it was.
  platform::close_input(reader);
  EXPECT_EQ(read_all(fd), bytes);
  platform::close_input(fd);
}

// A file rewritten (cut, then the same number of other bytes) right after
// its state was taken, in a loop: every rewrite shows, although the file's
// times move in steps coarser than a rewrite takes.
TEST_F(PlatformTest, EveryRewriteAfterTheSettledStateShows) {
  const std::string path = write("case.svd", "version 0\n");
  for (int round = 1; round <= 30; ++round) {
    SCOPED_TRACE(round);
    const int fd = platform::open_input(path.c_str());
    ASSERT_GE(fd, 0);
    const platform::FileState before = platform::settled_state(fd);
    ASSERT_TRUE(before.identity.known);
    EXPECT_EQ(platform::file_state(fd), before);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "version " << round % 10 << "\n";
    EXPECT_NE(platform::file_state(fd), before);
    platform::close_input(fd);
  }
}

// Memory handed back: the bytes around the area are never changed,
// whatever their pages; what was handed back may read as zeros (on Linux)
// or as it was (elsewhere), nothing else.
TEST(ReleaseMemoryTest, OnlyTheAreaIsHandedBack) {
  constexpr std::size_t kPage = 1 << 16;  // a multiple of every small page size
  std::vector<unsigned char> memory(8 * kPage, 0x5A);
  unsigned char* const base = memory.data();
  const std::size_t from = kPage + 100;
  const std::size_t to = 6 * kPage - 100;
  platform::release_pages(base + from, to - from);
  for (std::size_t i = 0; i < memory.size(); ++i) {
    if (i >= from && i < to && (memory[i] == 0 || memory[i] == 0x5A)) continue;
    ASSERT_EQ(memory[i], 0x5A) << "byte " << i;
  }
}

// A matrix large enough for several threads: each hands back its own
// share, and nothing beyond the matrix changes.
TEST(ReleaseMemoryTest, AMatrixOnManyThreadsKeepsItsNeighbours) {
  const std::size_t values = std::size_t{40} << 20;  // 160 MiB
  const std::size_t guard = 1 << 14;
  std::vector<float> memory(values + 2 * guard, 2.5f);
  release_matrix({memory.data() + guard, values}, 4);
  for (std::size_t i = 0; i < guard; ++i) {
    ASSERT_EQ(memory[i], 2.5f) << "before, value " << i;
    ASSERT_EQ(memory[guard + values + i], 2.5f) << "after, value " << i;
  }
  EXPECT_TRUE(std::all_of(memory.begin() + guard, memory.begin() + guard + values,
                          [](float v) { return v == 0.0f || v == 2.5f; }));
}

}  // namespace
}  // namespace eigspan
