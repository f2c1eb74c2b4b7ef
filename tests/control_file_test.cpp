// Tests of the control-file reader where a file cannot be read part way (a
// failing device), which no file on disk shows; its messages on real files
// are covered by the end-to-end cases tests/e2e/cases/ctl_*.case.
#include "control_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace eigspan {
namespace {

TEST(CtlScanTest, ReadFailureAnywhereGivesTheReadErrorMessage) {
  const std::vector<std::string> lines = {"zcf\n",           "* control data\n",     "restart\n",
                                          "2 0\n",           "* parameter groups\n", "* parameter data\n",
                                          "p1 log factor\n", "p2 none factor\n"};
  const auto [bytes, starts] = testing::join_lines(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("reads fail from line " + std::to_string(i + 1));
    Channel channel(5);
    channel.open_memory(bytes, starts[i] + 1);
    StringOutput screen;
    MessageBuffer message;
    ParameterTable table;
    std::int32_t adjustable = 0;
    EXPECT_EQ(ctlscan("case.zlk", channel, screen, table, adjustable, message), 1);
    EXPECT_EQ(message.trimmed(), " Error reading ZELK control file case.zlk: check this file using ZELKVET.");
    EXPECT_EQ(screen.text(), "");
  }
}

TEST(CtlScanTest, ReadsTheTableFromAnOpenChannel) {
  const std::string bytes = "ZCF\n\n\n3\n* PARAMETER DATA\nRo1 LOG\nro2 tied\nh1 None\n";
  Channel channel;
  channel.open_memory(bytes);
  StringOutput screen;
  MessageBuffer message;
  ParameterTable table;
  std::int32_t adjustable = 0;
  ASSERT_EQ(ctlscan("case.zlk", channel, screen, table, adjustable, message), 0) << message.trimmed();
  EXPECT_EQ(adjustable, 2);
  ASSERT_EQ(table.size(), 3);
  EXPECT_EQ(table.name(0), "ro1         ");
  EXPECT_EQ(table.name(2), "h1          ");
  EXPECT_EQ(table.code(0), 1);
  EXPECT_EQ(table.code(1), -1);
  EXPECT_EQ(table.code(2), 0);
  EXPECT_EQ(screen.text(), " - file case.zlk read ok.\n");
}

}  // namespace
}  // namespace eigspan
