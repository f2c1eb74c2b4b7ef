// Tests of the output file: the policy's table on its own, and the policy
// over the primitives of the system that the tests run on, with real files.
// They use only the unit's own calls and the standard library, and run on
// POSIX systems and on Windows alike.
#include "platform/output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/input_file.h"
#include "platform/output.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "test_support.h"

namespace eigspan {
namespace {

using OutputFileTest = testing::TempDirTest;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The names in `dir` other than `keep`.
std::vector<std::string> others(const std::filesystem::path& dir, const std::string& keep) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
  return names;
}

TEST(OutputPolicyTest, TheWayForWhatIsFound) {
  using Kind = FoundName::Kind;
  struct Row {
    FoundName found;
    WriteWay way;
  };
  const Row rows[] = {
      {{Kind::kOther, false, true, false}, WriteWay::kStream},
      {{Kind::kOther, false, true, true}, WriteWay::kStream},
      {{Kind::kMissing, false, true, false}, WriteWay::kReplace},
      {{Kind::kMissing, false, true, true}, WriteWay::kInPlace},
      {{Kind::kRegular, false, true, false}, WriteWay::kReplace},
      {{Kind::kRegular, true, true, false}, WriteWay::kInPlace},
      {{Kind::kRegular, false, false, false}, WriteWay::kInPlace},
      {{Kind::kRegular, false, true, true}, WriteWay::kInPlace},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.found.kind) * 1000 + row.found.several_links * 100 +
                 row.found.writable * 10 + row.found.append_only_directory);
    EXPECT_EQ(way_for(row.found), row.way);
  }
  EXPECT_FALSE(in_place_after(TemporaryOutcome::kMade));
  EXPECT_TRUE(in_place_after(TemporaryOutcome::kIdentityNotKept));
  EXPECT_TRUE(in_place_after(TemporaryOutcome::kDirectoryRefused));
  EXPECT_FALSE(in_place_after(TemporaryOutcome::kFailed));
  EXPECT_FALSE(copy_after(RenameOutcome::kRenamed));
  EXPECT_TRUE(copy_after(RenameOutcome::kRefusedHere));
  EXPECT_FALSE(copy_after(RenameOutcome::kFailed));
}

TEST_F(OutputFileTest, ReportReplacesTheOldFileWhole) {
  const std::string path = write("out.txt", "an earlier, longer report\n");
  OpenOutput report;
  OutputStep step = OutputStep::kClose;
  ASSERT_EQ(testing::open_test_output(path, 4, report, step), 0);
  EXPECT_EQ(report.way, WriteWay::kReplace);
  ASSERT_EQ(platform::write_all(report.fd, "new\n", 4), 0);
  // Until the commit, the old report is there as it was, beside a temporary
  // file whose name does not grow with the report's.
  EXPECT_EQ(read_file(path), "an earlier, longer report\n");
  ASSERT_EQ(others(dir_, "out.txt").size(), 1u);
  EXPECT_TRUE(others(dir_, "out.txt")[0].starts_with(".eigspan-")) << others(dir_, "out.txt")[0];
  EXPECT_EQ(others(dir_, "out.txt")[0].size(), 15u);
  ASSERT_EQ(commit_output(report, step), 0);
  EXPECT_EQ(read_file(path), "new\n");
  EXPECT_EQ(others(dir_, "out.txt"), std::vector<std::string>());

  // A new report is made the same way.
  const std::string fresh = (dir_ / "fresh.txt").string();
  ASSERT_EQ(testing::open_test_output(fresh, 1, report, step), 0);
  EXPECT_EQ(report.way, WriteWay::kReplace);
  ASSERT_EQ(platform::write_all(report.fd, "x", 1), 0);
  ASSERT_EQ(commit_output(report, step), 0);
  EXPECT_EQ(read_file(fresh), "x");
}

TEST_F(OutputFileTest, ReportWithSeveralNamesIsWrittenInPlace) {
  const std::string path = write("out.txt", "an earlier, longer report\n");
  const std::filesystem::path other = dir_ / "other.txt";
  std::filesystem::create_hard_link(path, other);
  OpenOutput report;
  OutputStep step = OutputStep::kClose;
  ASSERT_EQ(testing::open_test_output(path, 4, report, step), 0);
  EXPECT_EQ(report.way, WriteWay::kInPlace);
  // Nothing changes before the first write.
  EXPECT_EQ(read_file(path), "an earlier, longer report\n");
  ASSERT_EQ(platform::write_all(report.fd, "new\n", 4), 0);
  ASSERT_EQ(commit_output(report, step), 0);
  // The file ends after the new report, under both names.
  EXPECT_EQ(read_file(path), "new\n");
  EXPECT_EQ(read_file(other), "new\n");
  EXPECT_EQ(others(dir_, "out.txt"), std::vector<std::string>{"other.txt"});
}

TEST_F(OutputFileTest, DiscardedReportLeavesTheOldFile) {
  const std::string path = write("out.txt", "kept\n");
  OpenOutput report;
  OutputStep step = OutputStep::kClose;
  ASSERT_EQ(testing::open_test_output(path, 4, report, step), 0);
  ASSERT_EQ(platform::write_all(report.fd, "half", 4), 0);
  static_cast<void>(abandon_output(report));
  EXPECT_EQ(read_file(path), "kept\n");
  EXPECT_EQ(others(dir_, "out.txt"), std::vector<std::string>());
}

// Lines kept in the output's buffer, written to the descriptor of a test.
class BufferedLines final : public FdOutput {
 public:
  explicit BufferedLines(int fd) : FdOutput(fd, true) {}
  ~BufferedLines() override = default;
  using FdOutput::use_buffer;

 private:
  [[noreturn]] void write_failed(int /*error*/) override { std::abort(); }
};

// A report larger than any buffer reaches its file whole and in order,
// whatever buffer keeps its lines: the output's own, a room shorter than a
// line, or the file's 64 KiB.
TEST_F(OutputFileTest, LinesReachTheFileWholeWhateverTheirBuffer) {
  std::string expected;
  for (std::size_t i = 0; i < 3000; ++i)
    expected.append(std::string(i % 131, static_cast<char>('a' + i % 26))).append(platform::line_end());
  for (const std::size_t room : {std::size_t{0}, std::size_t{5}, std::size_t{64} << 10}) {
    SCOPED_TRACE(room);
    const std::string path = (dir_ / ("out" + std::to_string(room) + ".txt")).string();
    OpenOutput report;
    OutputStep step = OutputStep::kClose;
    ASSERT_EQ(testing::open_test_output(path, expected.size(), report, step), 0);
    std::vector<char> memory(room);
    {
      BufferedLines out(report.fd);
      out.use_buffer(memory);
      for (std::size_t i = 0; i < 3000; ++i) out.line(std::string(i % 131, static_cast<char>('a' + i % 26)));
      out.flush();
    }
    ASSERT_EQ(commit_output(report, step), 0);
    EXPECT_EQ(read_file(path), expected);
  }
}

TEST_F(OutputFileTest, ReportThatCannotBeOpenedLeavesNothing) {
  OpenOutput report;
  OutputStep step = OutputStep::kClose;
  EXPECT_EQ(testing::open_test_output((dir_ / "missing" / "out.txt").string(), 1, report, step), ENOENT);
  EXPECT_EQ(step, OutputStep::kOpen);
  EXPECT_EQ(testing::open_test_output(dir_.string(), 1, report, step), EISDIR);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// Another program holds the lock of a file written in place (here an
// earlier open of it, as another run would): the open waits for the bound,
// then fails at the lock, and the file is unchanged.
TEST_F(OutputFileTest, HeldLockIsWaitedForABoundedTime) {
  const std::string path = (dir_ / "out.txt").string();
  std::ofstream(path, std::ios::binary) << "the old report\n";
  std::filesystem::create_hard_link(path, dir_ / "other.txt");
  OpenOutput holder;
  OutputStep step = OutputStep::kClose;
  ASSERT_EQ(testing::open_test_output(path, 4, holder, step), 0);
  ASSERT_EQ(holder.way, WriteWay::kInPlace);
  OpenOutput second;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(testing::open_test_output(path, 4, second, step, std::chrono::milliseconds(300)), EAGAIN);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(step, OutputStep::kLock);
  EXPECT_EQ(second.fd, -1);
  // Once the holder is done, the next one gets the lock at once.
  EXPECT_EQ(abandon_output(holder), 0);
  ASSERT_EQ(testing::open_test_output(path, 4, second, step), 0);
  EXPECT_EQ(abandon_output(second), 0);
  EXPECT_EQ(read_file(path), "the old report\n");
}

// A name that leads to one of the run's inputs is refused before anything
// is made, through another name of the file too.
TEST_F(OutputFileTest, OneOfTheRunsInputsIsNeverTheOutput) {
  const std::string path = (dir_ / "case.svd").string();
  std::ofstream(path, std::ios::binary) << "an SVD file\n";
  std::filesystem::create_hard_link(path, dir_ / "link.svd");
  const int fd = platform::open_input(path.c_str());
  ASSERT_GE(fd, 0);
  const RunInput inputs[] = {{{}, "control file"}, {platform::settled_state(fd).identity, "SVD file"}};
  platform::close_input(fd);
  ASSERT_TRUE(inputs[1].identity.known);
  for (const std::string& name : {path, (dir_ / "link.svd").string()}) {
    OpenOutput output;
    OutputStep step = OutputStep::kClose;
    const RunInput* input = nullptr;
    EXPECT_EQ(open_output(name.c_str(), 4, inputs, {}, output, step, input), EEXIST);
    EXPECT_EQ(input, &inputs[1]);
    EXPECT_EQ(output.fd, -1);
  }
  EXPECT_EQ(read_file(path), "an SVD file\n");
  EXPECT_EQ(others(dir_, "case.svd"), std::vector<std::string>{"link.svd"});
}

}  // namespace
}  // namespace eigspan
