// Tests of the control-file reader where a file cannot be read part way (a
// failing device), which no file on disk shows; its messages on real files
// are covered by the end-to-end cases tests/e2e/cases/ctl_*.case.
#include "core/control_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace eigspan {
namespace {

// The same text is scanned once per line, with the read failing at a different line each time, so
// every stage of the scan has to turn a failed read into the one general message.
TEST(CtlScanTest, ReadFailureAnywhereGivesTheReadErrorMessage) {
  const std::vector<std::string> lines = {"zcf\n",           "* control data\n",     "restart\n",
                                          "2 0\n",           "* parameter groups\n", "* parameter data\n",
                                          "p1 log factor\n", "p2 none factor\n"};
  const auto [bytes, starts] = testing::join_lines(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("reads fail from line " + std::to_string(i + 1));
    // Blocks of 5 bytes are shorter than most of these lines, so a line such as "restart" is put
    // together from more than one read.
    Channel channel(5);
    // The failure point is derived from the start of line i + 1, so it moves down the file with
    // the loop.
    channel.open_memory(bytes, starts[i] + 1);
    StringOutput screen;
    MessageBuffer message;
    ParameterTable table;
    std::int32_t adjustable = 0;
    EXPECT_EQ(ctlscan("case.zlk", channel, screen, table, adjustable, message), 1);
    EXPECT_EQ(message.trimmed(), " Error reading ZELK control file case.zlk: check this file using ZELKVET.");
    // The "read ok" line that a successful scan prints must not appear after a failure.
    EXPECT_EQ(screen.text(), "");
  }
}

TEST(CtlScanTest, ReadsTheTableFromAnOpenChannel) {
  // Blank lines, a lone count and mixed capitals are all accepted here; the three transforms cover
  // each code checked below.
  const std::string bytes = "ZCF\n\n\n3\n* PARAMETER DATA\nRo1 LOG\nro2 tied\nh1 None\n";
  Channel channel;
  channel.open_memory(bytes);
  StringOutput screen;
  MessageBuffer message;
  ParameterTable table;
  std::int32_t adjustable = 0;
  ASSERT_EQ(ctlscan("case.zlk", channel, screen, table, adjustable, message), 0) << message.trimmed();
  // The tied parameter is not counted: of log, tied and none, two are adjustable.
  EXPECT_EQ(adjustable, 2);
  ASSERT_EQ(table.size(), 3);
  // Names come back in lower case and padded with blanks to 12 characters.
  EXPECT_EQ(table.name(0), "ro1         ");
  EXPECT_EQ(table.name(2), "h1          ");
  EXPECT_EQ(table.code(0), 1);
  EXPECT_EQ(table.code(1), -1);
  EXPECT_EQ(table.code(2), 0);
  EXPECT_EQ(screen.text(), " - file case.zlk read ok.\n");
}

// A byte-order mark at the very start of the file is not part of line 1;
// anywhere else its bytes are text, and the tag test fails on them.
TEST(CtlScanTest, ByteOrderMarkBeforeTheTag) {
  const std::string mark = "\xEF\xBB\xBF";
  // Every case shares this valid remainder, so only the bytes before it decide the result.
  const std::string rest = "* control data\r\nrestart\r\n1 0\r\n* parameter data\r\np1 log factor\r\n";
  const std::string read_error = " Error reading ZELK control file case.zlk: check this file using ZELKVET.";
  const struct {
    const char* what;
    std::string bytes;
    std::string message;  // empty: a success
  } cases[] = {
      {"a mark before the tag", mark + "zcf\r\n" + rest, ""},
      {"a mark before blanks and the tag in capitals", mark + "  ZCF version 2\r\n" + rest, ""},
      {"no mark", "zcf\r\n" + rest, ""},
      {"a mark after a blank", " " + mark + "zcf\r\n" + rest, read_error},
      {"two marks", mark + mark + "zcf\r\n" + rest, read_error},
      {"a mark and the tag on line 2", mark + "\r\n" + mark + "zcf\r\n" + rest, read_error},
      {"the start of a mark", "\xEF\xBBzcf\r\n" + rest, read_error},
      {"a mark alone", mark, read_error},
      {"UTF-16 with its mark", std::string("\xFF\xFEz\0c\0f\0\r\0\n\0", 12) + rest, read_error},
  };
  for (const auto& c : cases) {
    // Blocks of 1 and 2 bytes split the three-byte mark between reads; a block of 5 holds it
    // together with the first two bytes after it.
    for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{5}, Channel::kDefaultChunk}) {
      SCOPED_TRACE(std::string(c.what) + ", block " + std::to_string(block));
      Channel channel(block);
      channel.open_memory(c.bytes);
      StringOutput screen;
      MessageBuffer message;
      ParameterTable table;
      std::int32_t adjustable = 0;
      EXPECT_EQ(ctlscan("case.zlk", channel, screen, table, adjustable, message), c.message.empty() ? 0 : 1);
      EXPECT_EQ(message.trimmed(), c.message);
      if (c.message.empty()) {
        // Stops the test before name(0) is asked of an empty table.
        ASSERT_EQ(table.size(), 1);
        EXPECT_EQ(table.name(0), "p1          ");
      }
    }
  }
}

}  // namespace
}  // namespace eigspan
