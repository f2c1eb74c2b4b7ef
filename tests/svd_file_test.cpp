// Tests of svdread on real files: what it leaves in the singular-value vector
// and the eigenvector matrix, which the report shows only in part. Every
// message and every cell of the reader's state table is covered by the
// end-to-end cases tests/e2e/cases/svd_*.case.
#include "core/svd_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace eigspan {
namespace {

std::vector<std::uint32_t> bits(std::span<const float> values) {
  std::vector<std::uint32_t> out;
  for (float v : values) out.push_back(std::bit_cast<std::uint32_t>(v));
  return out;
}

using SvdReadTest = testing::TempDirTest;

// Block 2 is the last complete one: its values spread over lines, stand
// after numbers on the keyword lines and have extra values after them; block
// 3 ends after its MARQUARDT line. Every block size puts values, line ends
// and carriage returns across the channel's block boundaries.
TEST_F(SvdReadTest, LastCompleteBlockFillsVectorAndMatrix) {
  const std::string path = write("run.svd",
                                 "SVD record\n"
                                 "OPTIMISATION ITERATION NO. : 1\n"
                                 "MARQUARDT LAMBDA = 0.0\n"
                                 "SINGULAR VALUES\n"
                                 " 3.0 2.0 1.0\n"
                                 "EIGENVECTORS\n"
                                 " 1 0 0\n 0 1 0\n 0 0 1\n"
                                 "Number of dimensions = 3\n"
                                 "OPTIMISATION ITERATION NO. : 2\r\n"
                                 "MARQUARDT LAMBDA = -0.0 -- note\r\n"
                                 "SINGULAR VALUES 9.0 9.0 9.0\r\n"
                                 " 12.5,\r\n"
                                 "\r\n"
                                 " 3.1 0.02 99.0\r\n"
                                 "EIGENVECTORS 7.0 7.0 7.0\r\n"
                                 " 0.1 -0.2\r\n"
                                 "  0.3 8.0\r\n"
                                 " -0.4, 0.5, -0.6\r\n"
                                 " 0.7 -0.8 0.9 Number of dimensions = 9\r\n"
                                 "Number of dimensions = 2\r\n"
                                 "OPTIMISATION ITERATION NO. : 3\n"
                                 "MARQUARDT LAMBDA = 0.0\n");
  const std::vector<float> singular_expected = {12.5f, 3.1f, 0.02f};
  const std::vector<float> matrix_expected = {0.1f, -0.2f, 0.3f, -0.4f, 0.5f, -0.6f, 0.7f, -0.8f, 0.9f};

  for (const std::size_t block : {std::size_t{1}, std::size_t{7}, Channel::kDefaultChunk}) {
    SCOPED_TRACE("block of " + std::to_string(block) + " bytes");
    Channel channel(block);
    StringOutput screen;
    MessageBuffer message;
    std::vector<float> singular(3, -1.0f);
    std::vector<float> matrix(9, -1.0f);
    SvdResult result;
    ASSERT_EQ(svdread(FileName(path), channel, screen, singular, matrix, result, message), 0)
        << message.trimmed();
    EXPECT_EQ(result.iteration, 2);
    EXPECT_EQ(result.dimension, 2);
    EXPECT_EQ(bits(singular), bits(singular_expected));
    EXPECT_EQ(bits(matrix), bits(matrix_expected));
    EXPECT_EQ(screen.text(), "\n - reading file " + path + "...\n - file " + path + " read ok.\n");
    InputLine line;
    EXPECT_EQ(channel.read_line(line), ReadOutcome::kError) << "the file is left open";
  }
}

// A file that cannot be read at some point (a failing device) gives the
// message of the step that was reading: the read-error message in every
// keyword search and on line 1, never the end-of-file message of that step.
TEST(SvdScanTest, ReadFailureGivesTheMessageOfTheStepReading) {
  const std::vector<std::string> lines = {"SVD record\n",
                                          "OPTIMISATION ITERATION NO. : 1\n",
                                          "a note\n",
                                          "MARQUARDT LAMBDA = 0.0\n",
                                          "SINGULAR VALUES\n",
                                          " 3.0 2.0\n",
                                          "EIGENVECTORS\n",
                                          " 1 0\n",
                                          " 0 1\n",
                                          "Number of dimensions = 2\n",
                                          "OPTIMISATION ITERATION NO. : 2\n"};
  const std::string read_error = " Error encountered when reading SVD file run.svd.";
  const std::vector<std::string> expected = {read_error,
                                             read_error,
                                             read_error,
                                             read_error,
                                             read_error,
                                             " Error reading singular values from file run.svd.",
                                             read_error,
                                             " Error reading eigenvector matrix from file run.svd.",
                                             " Error reading eigenvector matrix from file run.svd.",
                                             read_error,
                                             read_error};
  const auto [bytes, starts] = testing::join_lines(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("reads fail from line " + std::to_string(i + 1));
    Channel channel(3);
    channel.open_memory(bytes, starts[i] + 1);
    StringOutput screen;
    MessageBuffer message;
    std::vector<float> singular(2);
    std::vector<float> matrix(4);
    SvdResult result;
    EXPECT_EQ(svdscan("run.svd", channel, screen, singular, matrix, result, message), 1);
    EXPECT_EQ(message.trimmed(), expected[i]);
    EXPECT_EQ(screen.text(), "");
  }
}

// A byte-order mark at the very start is not part of line 1, for the reading
// in order and for the threads alike (they start after it); anywhere else
// its bytes are text. With a line 1 of 500 characters after the mark, "SVD"
// ends at character 500 only when the mark is left out.
TEST(SvdScanTest, ByteOrderMarkBeforeTheFirstLine) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string blocks =
      "OPTIMISATION ITERATION NO. : 4\r\nMARQUARDT LAMBDA = 0.0\r\nSINGULAR VALUES\r\n 3.0 2.0\r\n"
      "EIGENVECTORS\r\n 0.6 0.8\r\n 0.8 -0.6\r\nNumber of dimensions = 2\r\n";
  const std::string wide = std::string(497, 'x') + "SVD\r\n";
  const std::string ok;
  const std::string not_valid = " File run.svd does not appear to be a valid ZELK SVD file.";
  const std::string premature = " Premature end encountered to SVD file run.svd.";
  const struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"a mark before the first line", mark + "SVD record\r\n" + blocks, ok},
      {"a mark before a first line of 500 characters", mark + wide + blocks, ok},
      {"a first line of 500 characters without a mark", wide + blocks, ok},
      {"a mark after a blank", " " + mark + wide + blocks, not_valid},
      {"two marks", mark + mark + wide + blocks, not_valid},
      {"a mark alone", mark, premature},
      {"a mark and an empty line", mark + "\n", not_valid},
      {"a mark on line 2", "SVD\n" + mark + blocks, ok},
  };
  ScanOptions threads;
  threads.threads = 3;
  threads.stretch = 5;
  for (const auto& c : cases) {
    for (const ScanOptions& options : {ScanOptions{}, threads}) {
      for (const std::size_t block : {std::size_t{1}, std::size_t{2}, Channel::kDefaultChunk}) {
        SCOPED_TRACE(std::string(c.what) + ", block " + std::to_string(block) + ", " +
                     std::to_string(options.threads) + " threads");
        Channel channel(block);
        channel.open_memory(c.bytes);
        StringOutput screen;
        MessageBuffer message;
        std::vector<float> singular(2);
        std::vector<float> matrix(4);
        SvdResult result;
        EXPECT_EQ(svdscan("run.svd", channel, screen, singular, matrix, result, message, options),
                  c.message.empty() ? 0 : 1);
        EXPECT_EQ(message.trimmed(), c.message);
        if (c.message.empty()) {
          EXPECT_EQ(result.iteration, 4);
          EXPECT_EQ(bits(matrix), bits(std::vector<float>{0.6f, 0.8f, 0.8f, -0.6f}));
        }
      }
    }
  }
}

}  // namespace
}  // namespace eigspan
