// Small fixtures shared by the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/numbers.h"
#include "platform/output_file.h"

namespace eigspan::testing {

// A fresh directory for each test, removed after it; `write` puts a file in
// it and returns the file's path. The directory is new, whatever other runs
// of the same test do at the same time.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '-');  // a parameterised test's name
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      dir_ = std::filesystem::temp_directory_path() /
             ("eigspan-test-" + test + "-" + std::to_string(random()) + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(dir_, error)) return;
    }
    FAIL() << "no new directory in " << std::filesystem::temp_directory_path();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::filesystem::path dir_;
};

// The whole of `text` (no blanks allowed) through the integer scanner:
// true with `value` set, or false with it left alone.
inline bool parse_int32(std::string_view text, std::int32_t& value) {
  IntegerScanner scanner;
  for (char c : text)
    if (!scanner.feed(c)) return false;
  return scanner.finish(value);
}

// The same through the real scanner, the general path of every real.
inline bool parse_real(std::string_view text, float& value) {
  RealScanner scanner;
  for (char c : text)
    if (!scanner.feed(c)) return false;
  return scanner.finish(value);
}

// The bit pattern of `value`, so that floats compare exactly (a negative
// zero or a NaN differs from what == would take as equal).
inline std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// `count` copies of `c`; and `count` copies of `piece` one after another.
inline std::string repeat(char c, std::size_t count) { return std::string(count, c); }

// open_output of `name` for `size` bytes, with no inputs to avoid and the
// lock waited for `lock_wait`.
inline int open_test_output(const std::string& name, std::uint64_t size, OpenOutput& output, OutputStep& step,
                            std::chrono::milliseconds lock_wait = std::chrono::milliseconds(200)) {
  OutputFileOptions options;
  options.lock_wait = lock_wait;
  const RunInput* input = nullptr;
  return open_output(name.c_str(), size, {}, options, output, step, input);
}
inline std::string repeat(std::string_view piece, std::size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// The lines joined into one text, with the offset at which each begins.
struct JoinedLines {
  std::string bytes;
  std::vector<std::size_t> starts;
};

inline JoinedLines join_lines(const std::vector<std::string>& lines) {
  JoinedLines joined;
  for (const std::string& line : lines) {
    joined.starts.push_back(joined.bytes.size());
    joined.bytes += line;
  }
  return joined;
}

}  // namespace eigspan::testing
