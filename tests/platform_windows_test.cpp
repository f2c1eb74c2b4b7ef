// Tests of the platform layer on Windows: devices do not open as input, names
// beyond the ANSI code page and beyond MAX_PATH characters open, a pipe
// without reader gives EPIPE, and a report that another program holds open
// is not replaced. Built and run for Windows only.
#include "windows/windows_api.h"
// After windows.h, which they need.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cpus.h"
#include "platform/input_file.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "test_support.h"

namespace eigspan {
namespace {

using PlatformWindowsTest = testing::TempDirTest;

std::filesystem::path from_utf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Whole files, through the system's calls on the long form of the path (the
// C runtime's stay within MAX_PATH characters).
std::wstring long_form(std::filesystem::path path) { return L"\\\\?\\" + path.make_preferred().wstring(); }

void put_file(const std::filesystem::path& path, std::string_view bytes) {
  const HANDLE h = ::CreateFileW(long_form(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD n = 0;
  EXPECT_NE(::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr), 0);
  ::CloseHandle(h);
}

std::string read_file(const std::filesystem::path& path) {
  const HANDLE h = ::CreateFileW(long_form(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "(cannot open)";
  std::string bytes(4096, '\0');
  DWORD n = 0;
  ::ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  ::CloseHandle(h);
  bytes.resize(n);
  return bytes;
}

TEST(PlatformWindowsDevicesTest, DevicesDoNotOpenAsInput) {
  for (const char* name : {"NUL", "CON", "COM1", "nul.zlk", "CONIN$"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::open_input(name), -1);
  }
}

TEST(PlatformWindowsDevicesTest, LinesEndWithCarriageReturnAndLineFeed) {
  EXPECT_EQ(platform::line_end(), "\r\n");
}

TEST(PlatformWindowsDevicesTest, StandardDescriptorsWriteBytesAsGiven) {
  platform::start_process();
  for (int fd = 0; fd <= 2; ++fd) {
    // Setting the mode again returns the mode that was in force.
    EXPECT_EQ(::_setmode(fd, _O_BINARY), _O_BINARY) << "descriptor " << fd;
  }
}

TEST_F(PlatformWindowsTest, UnicodeAndLongNamesOpen) {
  // "Отчёт" in UTF-8, outside every ANSI code page but the Cyrillic one, and
  // a name that makes the path longer than MAX_PATH.
  const std::string cyrillic = "\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82.zlk";
  const std::string long_name = std::string(150, 'd') + "/" + std::string(150, 'f') + ".zlk";
  std::filesystem::create_directory(dir_ / std::string(150, 'd'));
  for (const std::string& name : {cyrillic, long_name}) {
    SCOPED_TRACE(name);
    put_file(dir_ / from_utf8(name), "zcf\r\n");
    const std::string utf8 = dir_.string() + "\\" + name;
    const int fd = platform::open_input(utf8.c_str());
    ASSERT_GE(fd, 0);
    char bytes[16];
    EXPECT_EQ(platform::read_some(fd, bytes, sizeof bytes), 5);
    platform::close_input(fd);

    OpenOutput report;
    const std::string out = utf8 + ".txt";
    OutputStep step = OutputStep::kOpen;
    ASSERT_EQ(testing::open_test_output(out, 4, report, step), 0);
    ASSERT_EQ(platform::write_all(report.fd, "ok\r\n", 4), 0);
    ASSERT_EQ(commit_output(report, step), 0);
    EXPECT_EQ(read_file(dir_ / from_utf8(name + ".txt")), "ok\r\n");
  }
  // A name cut inside a character is no name of this system.
  OpenOutput report;
  OutputStep step = OutputStep::kClose;
  EXPECT_EQ(testing::open_test_output((dir_.string() + "\\\xd0"), 1, report, step), EILSEQ);
  EXPECT_EQ(platform::open_input((dir_.string() + "\\\xd0").c_str()), -1);
}

TEST(PlatformWindowsPipeTest, WriteToAPipeWithoutReaderIsABrokenPipe) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_NE(::CreatePipe(&read_end, &write_end, nullptr, 0), 0);
  ::CloseHandle(read_end);
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(write_end), _O_WRONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::write_all(fd, "x\r\n", 3), EPIPE);
  EXPECT_EQ(platform::error_text(EPIPE), "Broken pipe");
  ::_close(fd);
}

TEST(PlatformWindowsCpuTest, TheCpusOfTheAffinityMask) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_NE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system), 0);
  if ((process & (process - 1)) == 0) GTEST_SKIP() << "the process may run on one CPU only";
  const DWORD_PTR lowest = process & (~process + 1);
  const DWORD_PTR two = lowest | ((process & ~lowest) & (~(process & ~lowest) + 1));
  ASSERT_NE(::SetProcessAffinityMask(::GetCurrentProcess(), lowest), 0);
  EXPECT_EQ(platform::usable_cpus(), 1u);
  ASSERT_NE(::SetProcessAffinityMask(::GetCurrentProcess(), two), 0);
  EXPECT_EQ(platform::usable_cpus(), 2u);
  ASSERT_NE(::SetProcessAffinityMask(::GetCurrentProcess(), process), 0);
}

TEST(PlatformWindowsCpuTest, AJobsHardCpuRateLimitsTheCpus) {
  // A rate of one and a half processors' worth of every processor's time:
  // two CPUs. (The process stays in the job until it ends: CTest runs each
  // test in a process of its own.)
  const DWORD processors = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (processors < 4 || platform::usable_cpus() != processors)
    GTEST_SKIP() << "needs a process that may use all of four or more processors";
  const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  ASSERT_NE(job, nullptr);
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  rate.ControlFlags = JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP;
  rate.CpuRate = 15000 / processors;
  if (::SetInformationJobObject(job, JobObjectCpuRateControlInformation, &rate, sizeof rate) == 0) {
    ::CloseHandle(job);
    GTEST_SKIP() << "jobs have no CPU rate control here (wine has none)";
  }
  ASSERT_NE(::AssignProcessToJobObject(job, ::GetCurrentProcess()), 0);
  EXPECT_EQ(platform::usable_cpus(), 2u);
  ::CloseHandle(job);
}

TEST_F(PlatformWindowsTest, ReportHeldOpenByAnotherProgramIsKept) {
  const std::string path = (dir_ / "out.txt").string();
  put_file(path, "the old report\r\n");
  // As an editor holds a file: others may read it, but neither write nor
  // delete nor rename it.
  const HANDLE held = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  OpenOutput report;
  OutputStep step = OutputStep::kClose;
  ASSERT_EQ(testing::open_test_output(path, 5, report, step), 0);
  ASSERT_EQ(report.way, WriteWay::kReplace);
  ASSERT_EQ(platform::write_all(report.fd, "new\r\n", 5), 0);
  EXPECT_EQ(commit_output(report, step), EACCES);
  EXPECT_EQ(step, OutputStep::kReplace);
  ::CloseHandle(held);
  EXPECT_EQ(read_file(path), "the old report\r\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"out.txt"});
}

TEST_F(PlatformWindowsTest, DeviceReportIsWrittenInPlace) {
  OpenOutput report;
  OutputStep step = OutputStep::kClose;
  ASSERT_EQ(testing::open_test_output("NUL", 6, report, step), 0);
  EXPECT_EQ(report.way, WriteWay::kStream);
  EXPECT_EQ(platform::write_all(report.fd, "gone\r\n", 6), 0);
  EXPECT_EQ(commit_output(report, step), 0);
}

// A character that no Windows name may hold is an invalid argument, not a
// missing file, and nothing is created.
TEST_F(PlatformWindowsTest, InvalidNameOfAReportIsAnInvalidArgument) {
  for (const char* name : {"*.txt", "a?b.txt", "a<b.txt", "a>b.txt", "a|b.txt"}) {
    SCOPED_TRACE(name);
    OpenOutput report;
    OutputStep step = OutputStep::kClose;
    EXPECT_EQ(testing::open_test_output((dir_ / name).string(), 1, report, step), EINVAL);
    EXPECT_EQ(step, OutputStep::kOpen);
    EXPECT_EQ(platform::error_text(EINVAL), "Invalid argument");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
}  // namespace eigspan
