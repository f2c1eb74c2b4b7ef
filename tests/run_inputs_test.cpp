// The inputs of a run through read_run_inputs: the names it derives, the
// phase that fails, what a quiet screen shows, and the data it leaves.
#include "core/run_inputs.h"

#include <gtest/gtest.h>

#include <string>

#include "core/message.h"
#include "core/svd_file.h"
#include "platform/output.h"
#include "test_support.h"

namespace eigspan {
namespace {

// Checks the step that turns one base name into a run's loaded data. Names are derived first, with
// no file touched; the fixture then writes small control and SVD files into a temporary directory,
// and its helper passes the derived names to read_run_inputs. Each call returns a flag and reports
// through the caller's screen, inputs, phase and the fixture's message buffer. The control file is
// read first, then memory is obtained, then the SVD file is read, so each failure case gets past
// the phases before its own.
TEST(RunInputNames, ZlkEndingInAnyCaseIsTakenOffAndBothEndingsPutOn) {
  struct {
    const char* given;
    const char* control;
    const char* svd;
    // Differs from the control name only when that holds a blank: my case.zlk is shown in double
    // quotes, while the name used for opening stays bare.
    const char* shown;
  } cases[] = {
      {"case1", "case1.zlk", "case1.svd", "case1.zlk"},
      {"case1.zlk", "case1.zlk", "case1.svd", "case1.zlk"},
      {"CASE1.ZLK", "CASE1.zlk", "CASE1.svd", "CASE1.zlk"},
      {"case1.txt", "case1.txt.zlk", "case1.txt.svd", "case1.txt.zlk"},
      {".zlk", ".zlk", ".svd", ".zlk"},
      {"my case", "my case.zlk", "my case.svd", "\"my case.zlk\""},
  };
  for (const auto& c : cases) {
    const RunInputNames names = run_input_names(c.given);
    EXPECT_EQ(names.control, c.control) << c.given;
    EXPECT_EQ(names.svd, c.svd) << c.given;
    EXPECT_EQ(names.control_shown, c.shown) << c.given;
  }
}

constexpr const char* kControl =
    "zcf\n* control data\nrestart estimation\n3 0 1 0\n* parameter data\n"
    "ro1 none\nro2 tied\nh1 log\n";
// Must fit kControl: its three parameters give two adjustable ones, hence two singular values and
// a 2 by 2 matrix.
constexpr const char* kSvd =
    "SVD record\nOPTIMISATION ITERATION : 7\nMARQUARDT LAMBDA = 0.0\nSINGULAR VALUES\n 5.0 2.0\n"
    "EIGENVECTORS\n 0.6 0.8\n 0.8 -0.6\nNumber of dimensions = 1\n";

class ReadRunInputs : public testing::TempDirTest {
 protected:
  int read(const std::string& base, Output& screen, RunInputs& inputs, RunInputPhase& failed) {
    // A new channel for each read, so nothing carries over from an earlier file.
    Channel channel;
    return read_run_inputs(run_input_names((dir_ / base).string()), channel, screen, ScanOptions{}, inputs,
                           message_, failed);
  }
  MessageBuffer message_;
};

TEST_F(ReadRunInputs, FillsTheCallersDataAndShowsNothingOnAQuietScreen) {
  write("run.zlk", kControl);
  write("run.svd", kSvd);
  QuietOutput quiet;
  RunInputs inputs;
  // Starts at a failing phase, so the kRead expected below can only come from the call.
  RunInputPhase failed = RunInputPhase::kSvdFile;
  ASSERT_EQ(read("run", quiet, inputs, failed), 0);
  EXPECT_EQ(failed, RunInputPhase::kRead);
  EXPECT_EQ(inputs.adjustable, 2);
  EXPECT_EQ(inputs.table.size(), 3);
  EXPECT_EQ(inputs.svd.iteration, 7);
  EXPECT_EQ(inputs.svd.dimension, 1);
  EXPECT_EQ(inputs.arrays.singular[1], 2.0f);
  // Index 3 is 1 * 2 + 1, the last of the four values.
  EXPECT_EQ(inputs.arrays.matrix[3], -0.6f);

  // The same read on a screen shows the readers' four progress lines.
  StringOutput screen;
  RunInputs again;
  ASSERT_EQ(read("run", screen, again, failed), 0);
  const std::string control = (dir_ / "run.zlk").string();
  const std::string svd = (dir_ / "run.svd").string();
  EXPECT_EQ(screen.text(), "\n - reading ZELK control file " + control + "...\n - file " + control +
                               " read ok.\n\n - reading file " + svd + "...\n - file " + svd + " read ok.\n");
}

TEST_F(ReadRunInputs, NamesThePhaseThatFailed) {
  QuietOutput quiet;
  RunInputPhase failed = RunInputPhase::kRead;
  {
    RunInputs inputs;
    EXPECT_EQ(read("none", quiet, inputs, failed), 1);
    EXPECT_EQ(failed, RunInputPhase::kControlFile);
    EXPECT_EQ(message_.trimmed(), " Cannot open ZELK control file " + (dir_ / "none.zlk").string() + ".");
  }
  write("cut.zlk", kControl);
  write("cut.svd", "SVD record\n");
  {
    RunInputs inputs;
    EXPECT_EQ(read("cut", quiet, inputs, failed), 1);
    EXPECT_EQ(failed, RunInputPhase::kSvdFile);
    EXPECT_EQ(message_.trimmed(),
              " File " + (dir_ / "cut.svd").string() + " does not appear to be a valid ZELK SVD file.");
  }
  // 600,000 adjustable parameters ask for a matrix of 1.44 TB.
  std::string control = "zcf\n* control data\nrestart estimation\n600000 0 1 0\n* parameter data\n";
  // One line for each parameter counted above, p0 to p599999; the matrix would take 600,000 *
  // 600,000 * 4 bytes.
  for (int k = 0; k < 600000; ++k) control.append("p").append(std::to_string(k)).append(" none\n");
  // No huge.svd is written: kAllocation rather than kSvdFile shows that memory is asked for before
  // that file is opened.
  write("huge.zlk", control);
  {
    RunInputs inputs;
    EXPECT_EQ(read("huge", quiet, inputs, failed), 1);
    EXPECT_EQ(failed, RunInputPhase::kAllocation);
    EXPECT_EQ(message_.trimmed(), " Cannot allocate sufficient memory to continue execution.");
    // The count from the control file stays in the caller's data although the call failed.
    EXPECT_EQ(inputs.adjustable, 600000);
  }
}

}  // namespace
}  // namespace eigspan
