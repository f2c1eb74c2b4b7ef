// Tests of the output file that need POSIX calls (two users, sticky
// directories): built and run on POSIX systems only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform.h"
#include "test_support.h"

namespace eigspan {
namespace {

using OutputFilePosixTest = testing::TempDirTest;

constexpr uid_t kNobody = 65534;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Acts as user nobody (effective ids only) for as long as it lives, then as
// root again, whatever the test does in between.
class AsNobody {
 public:
  AsNobody() { ok_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0; }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;
  ~AsNobody() {
    static_cast<void>(::seteuid(0));
    static_cast<void>(::setegid(0));
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// While the report is written, another user's file that anyone may write
// takes its name in a sticky directory, so that the rename is refused: that
// file is not the report that was opened, and nothing is written into it.
// The run fails with the rename's reason, the temporary file is gone.
TEST_F(OutputFilePosixTest, RefusedRenameWritesNoFileThatTookTheNameMeanwhile) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
  const std::filesystem::path shared = dir_ / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string name = (shared / "out.txt").string();
  OpenOutput report;
  OutputStep step = OutputStep::open;
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  {
    AsNobody nobody;
    ASSERT_TRUE(nobody.ok());
    if (::faccessat(AT_FDCWD, shared.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
      GTEST_SKIP() << "user nobody cannot reach " << shared;
    ASSERT_EQ(testing::open_test_output(name, 4, report, step), 0);
    ASSERT_EQ(platform::write_all(report.fd, "new\n", 4), 0);
  }
  std::ofstream(name, std::ios::binary) << "root's own file\n";
  ASSERT_EQ(::chmod(name.c_str(), 0666), 0);
  {
    AsNobody nobody;
    ASSERT_TRUE(nobody.ok());
    EXPECT_EQ(commit_output(report, step), EPERM);
    EXPECT_EQ(step, OutputStep::replace);
    static_cast<void>(abandon_output(report));
  }
  EXPECT_EQ(read_file(name), "root's own file\n");
  std::size_t names = 0;
  for (const auto& entry : std::filesystem::directory_iterator(shared)) {
    EXPECT_EQ(entry.path().filename(), "out.txt");
    ++names;
  }
  EXPECT_EQ(names, 1U);
}

}  // namespace
}  // namespace eigspan
