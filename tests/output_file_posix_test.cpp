// Tests of the output file's POSIX primitives and of what needs POSIX calls
// (two users, sticky directories, links, locks of another descriptor):
// built and run on POSIX systems only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/input_file.h"
#include "platform/output_file_system.h"
#include "platform/system_error.h"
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
  OutputStep step = OutputStep::kOpen;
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
    EXPECT_EQ(step, OutputStep::kReplace);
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

// The walk follows links one at a time, as many as the system does (40),
// and says where a chain goes beyond; a name ending in a slash, or a
// directory, is a directory's.
TEST_F(OutputFilePosixTest, InspectFollowsAsManyLinksAsTheSystem) {
  const std::string out = write("out.txt", "old\n");
  for (int i = 1; i <= 41; ++i) {
    // (append, not "l" + a string: g++ 12 at -O3 sees a false overlap there)
    const std::string target = i == 41 ? "out.txt" : std::string("l").append(std::to_string(i + 1));
    ASSERT_EQ(::symlink(target.c_str(), (dir_ / std::string("l").append(std::to_string(i))).c_str()), 0);
  }
  std::unique_ptr<output_system::SystemFile, output_system::SystemFileRelease> file(
      output_system::new_system_file());
  FoundName found;
  platform::FileIdentity identity;
  struct stat st;
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  ASSERT_EQ(output_system::inspect((dir_ / "l2").c_str(), *file, found, identity), 0);
  EXPECT_EQ(found.kind, FoundName::Kind::kRegular);
  EXPECT_EQ(identity, (platform::FileIdentity{true, static_cast<std::uint64_t>(st.st_dev),
                                              static_cast<std::uint64_t>(st.st_ino)}));
  EXPECT_EQ(output_system::inspect((dir_ / "l1").c_str(), *file, found, identity), ELOOP);
  EXPECT_EQ(output_system::inspect((dir_.string() + "/").c_str(), *file, found, identity), EISDIR);
  EXPECT_EQ(output_system::inspect((dir_ / "out.txt" / "x").c_str(), *file, found, identity), ENOTDIR);
  ASSERT_EQ(output_system::inspect((dir_ / "new.txt").c_str(), *file, found, identity), 0);
  EXPECT_EQ(found.kind, FoundName::Kind::kMissing);
  EXPECT_FALSE(identity.known);
}

// A name swapped for a link after the look at it is not opened through the
// link: the open says that the name changed, and the next look follows the
// link under the planted-link rule.
TEST_F(OutputFilePosixTest, NameSwappedForALinkIsNotOpenedThroughIt) {
  write("out.txt", "old\n");
  write("victim.txt", "another file\n");
  std::unique_ptr<output_system::SystemFile, output_system::SystemFileRelease> file(
      output_system::new_system_file());
  FoundName found;
  platform::FileIdentity identity;
  ASSERT_EQ(output_system::inspect((dir_ / "out.txt").c_str(), *file, found, identity), 0);
  std::filesystem::remove(dir_ / "out.txt");
  ASSERT_EQ(::symlink("victim.txt", (dir_ / "out.txt").c_str()), 0);
  int fd = -1;
  EXPECT_EQ(output_system::open_existing(*file, fd), output_system::kNameChanged);
  EXPECT_EQ(output_system::open_stream(*file, fd), output_system::kNameChanged);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(read_file(dir_ / "victim.txt"), "another file\n");
}

// Another open of the file holding its lock, even a shared one through a
// descriptor open for reading only: the lock is not had, and try_lock says
// so at once.
TEST_F(OutputFilePosixTest, TryLockSaysThatAnotherHoldsTheLock) {
  const std::string path = write("out.txt", "old\n");
  const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_SH), 0);
  const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(output_system::try_lock(writer), EAGAIN);
  ::close(reader);
  EXPECT_EQ(output_system::try_lock(writer), 0);
  ::close(writer);
}

// A directory that another user (nobody) planted as a link in a sticky
// directory is not followed, wherever it stands in the name.
TEST_F(OutputFilePosixTest, PlantedLinkAsADirectoryIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
  const std::filesystem::path shared = dir_ / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  std::filesystem::create_directory(dir_ / "private");
  ASSERT_EQ(::symlink("../private", (shared / "dir").c_str()), 0);
  ASSERT_EQ(::lchown((shared / "dir").c_str(), kNobody, kNobody), 0);
  std::unique_ptr<output_system::SystemFile, output_system::SystemFileRelease> file(
      output_system::new_system_file());
  FoundName found;
  platform::FileIdentity identity;
  EXPECT_EQ(output_system::inspect((shared / "dir" / "out.txt").c_str(), *file, found, identity), EACCES);
  EXPECT_EQ(output_system::inspect((shared / "dir").c_str(), *file, found, identity), EACCES);
  ASSERT_EQ(::lchown((shared / "dir").c_str(), 0, 0), 0);
  EXPECT_EQ(output_system::inspect((shared / "dir" / "out.txt").c_str(), *file, found, identity), 0);
  EXPECT_EQ(found.kind, FoundName::Kind::kMissing);
}

// A directory that the user may no longer write once the temporary file is
// made: the rename fails, and so does the removal of the temporary file,
// which the commit says instead of leaving it silently.
TEST_F(OutputFilePosixTest, TemporaryFileThatCannotBeRemovedIsTold) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
  const std::filesystem::path reports = dir_ / "reports";
  ASSERT_EQ(::mkdir(reports.c_str(), 0755), 0);
  ASSERT_EQ(::chown(reports.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  OpenOutput report;
  OutputStep step = OutputStep::kClose;
  {
    AsNobody nobody;
    ASSERT_TRUE(nobody.ok());
    ASSERT_EQ(testing::open_test_output((reports / "out.txt").string(), 4, report, step), 0);
    ASSERT_EQ(report.way, WriteWay::kReplace);
    ASSERT_EQ(platform::write_all(report.fd, "new\n", 4), 0);
  }
  ASSERT_EQ(::chmod(reports.c_str(), 0555), 0);
  {
    AsNobody nobody;
    ASSERT_TRUE(nobody.ok());
    EXPECT_EQ(commit_output(report, step), EACCES);
    EXPECT_EQ(step, OutputStep::kReplace);
    EXPECT_EQ(report.removal_error, EACCES);
  }
  std::size_t names = 0;
  for (const auto& entry : std::filesystem::directory_iterator(reports)) {
    EXPECT_TRUE(entry.path().filename().string().starts_with(".eigspan-"));
    ++names;
  }
  EXPECT_EQ(names, 1U);
}

}  // namespace
}  // namespace eigspan
