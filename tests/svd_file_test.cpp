// Tests of svdread on real files: what it leaves in the singular-value vector
// and the eigenvector matrix, which the report shows only in part. Every
// message and every cell of the reader's state table is covered by the
// end-to-end cases tests/e2e/cases/svd_*.case.
#include "svd_file.h"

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

  for (const std::size_t block : {std::size_t{1}, std::size_t{7}, Channel::kDefaultBlock}) {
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

}  // namespace
}  // namespace eigspan
