// eigspan-export: identifiability, the text forms its files share, the CSV
// and JSON rows, and its command line.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export_data.h"
#include "export_run.h"
#include "test_support.h"

namespace eigspan {
namespace {

TEST(ExportIdentifiability, SumsSquaresWithinTheSolutionSpace) {
  struct Case {
    const char* what;
    std::vector<float> row;
    std::int32_t dimension;
    double expected;
  };
  const std::vector<Case> cases = {
      {"2x2 row, dimension 1", {0.6f, 0.8f}, 1, 0.36},
      {"2x2 row, dimension 2", {0.6f, 0.8f}, 2, 1.0},
      {"3x3 row, dimension 2", {0.5f, -0.5f, 0.70710678f}, 2, 0.5},
      {"3x3 row, dimension 3", {0.5f, -0.5f, 0.70710678f}, 3, 1.0},
      {"dimension 0", {0.5f, 0.5f, 0.70710678f}, 0, 0.0},
      {"negative dimension", {0.5f, 0.5f}, -3, 0.0},
      {"dimension above n", {0.5f, 0.5f, 0.70710678f}, 9, 1.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(identifiability(c.row, c.dimension), c.expected, 1e-7) << c.what;
}

TEST(ExportIdentifiability, IsSummedInDoublePrecision) {
  // 10^6 squares of 1e-4 sum to 0.01; summed in single precision the sum
  // drifts in the fourth digit.
  const std::vector<float> row(1000000, 1e-4f);
  const double expected = 1e6 * static_cast<double>(1e-4f) * static_cast<double>(1e-4f);
  EXPECT_NEAR(identifiability(row, 1000000), expected, 1e-12);
}

TEST(ExportText, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::string out;
    bool replaced;
  };
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"k1", "k1", false},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},
      {"a\xFFz", "a" + r + "z", true},
      {"\xC3", r, true},                          // cut short at the end
      {"\xE2\x82x", r + "x", true},               // cut short by an ASCII byte: one replacement
      {"\xC0\xAF", r + r, true},                  // over-long
      {"\xED\xA0\x80", r + r + r, true},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r, true},  // above U+10FFFF
      {"\x80\x80", r + r, true},                  // continuation bytes alone
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(valid_utf8(c.in, out), c.replaced) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(ExportText, MarkupIsEscapedAndControlsReplaced) {
  std::string out;
  append_markup(out, "a<b>&\"c'\x01");
  EXPECT_EQ(out, "a&lt;b&gt;&amp;&quot;c&#39;\xEF\xBF\xBD");
}

TEST(ExportText, NumbersAreShortestRoundTrip) {
  std::string out;
  append_number(out, 0.70710677f);
  out.push_back(' ');
  append_number(out, 1.0E25f);
  out.push_back(' ');
  append_number(out, 0.1 + 0.2);
  out.push_back(' ');
  append_number(out, INFINITY);
  EXPECT_EQ(out, "0.70710677 1e+25 0.30000000000000004 inf");
}

ExportRun two_rows(const std::vector<float>& matrix, const std::vector<float>& singular) {
  ExportRun run;
  run.control_file = "c.zlk";
  run.svd_file = "c.svd";
  run.iteration = 4;
  run.dimension = 1;
  run.singular = singular;
  run.matrix = matrix;
  ExportRow a;
  a.name = "k,1";
  a.log = true;
  a.contribution = {0.6f, 1, 0.6f, 1};
  a.identifiability = 0.36;
  ExportRow b;
  b.name = "k\"2";
  b.contribution = {};  // nothing assigned: the scan's 0 and 1.0E25
  b.identifiability = 0.0;
  run.rows = {a, b};
  return run;
}

TEST(ExportFormats, CsvQuotesNamesThatNeedIt) {
  const std::vector<float> matrix = {0.6f, 0.8f, 0.8f, -0.6f};
  const std::vector<float> singular = {5.0f, 2.0f};
  EXPECT_EQ(csv_text(two_rows(matrix, singular)),
            "parameter,transform,highest,highest_eigenvector,lowest,lowest_eigenvector,identifiability\n"
            "\"k,1\",log,0.6,1,0.6,1,0.36\n"
            "\"k\"\"2\",none,0,0,1e+25,0,0\n");
}

TEST(ExportFormats, JsonHoldsTheRunAndSaysWhenBytesWereReplaced) {
  const std::vector<float> matrix = {0.6f, 0.8f, 0.8f, -0.6f};
  const std::vector<float> singular = {5.0f, 0.1f};
  ExportRun run = two_rows(matrix, singular);
  run.rows[1].name = "k\xEF\xBF\xBD";
  run.replaced = true;
  EXPECT_EQ(json_text(run),
            "{\n"
            " \"control_file\": \"c.zlk\",\n"
            " \"svd_file\": \"c.svd\",\n"
            " \"iteration\": 4,\n"
            " \"dimension\": 1,\n"
            " \"parameter_count\": 2,\n"
            " \"invalid_utf8_replaced\": true,\n"
            " \"singular_values\": [\n  5.0,\n  0.1\n ],\n"
            " \"parameters\": [\n"
            "  {\n   \"parameter\": \"k,1\",\n   \"transform\": \"log\",\n   \"highest\": 0.6,\n"
            "   \"highest_eigenvector\": 1,\n   \"lowest\": 0.6,\n   \"lowest_eigenvector\": 1,\n"
            "   \"identifiability\": 0.36\n  },\n"
            "  {\n   \"parameter\": \"k\xEF\xBF\xBD\",\n   \"transform\": \"none\",\n   \"highest\": 0.0,\n"
            "   \"highest_eigenvector\": 0,\n   \"lowest\": 1e+25,\n   \"lowest_eigenvector\": 0,\n"
            "   \"identifiability\": 0.0\n  }\n"
            " ]\n"
            "}\n");
}

TEST(ExportFormats, ChartAndPageEscapeNames) {
  const std::vector<float> matrix = {0.6f, 0.8f, 0.8f, -0.6f};
  const std::vector<float> singular = {5.0f, 2.0f};
  ExportRun run = two_rows(matrix, singular);
  run.rows[0].name = "<b>&";
  for (const std::string& text : {svg_text(run), html_text(run)}) {
    EXPECT_NE(text.find("&lt;b&gt;&amp;"), std::string::npos);
    EXPECT_EQ(text.find("<b>&"), std::string::npos);
  }
}

TEST(ExportCommandLine, FormatFromTheEndingInAnyCase) {
  const std::vector<std::pair<const char*, ExportFormat>> cases = {
      {"a.csv", ExportFormat::kCsv},   {"a.CSV", ExportFormat::kCsv},
      {"a.Json", ExportFormat::kJson}, {"a b.svg", ExportFormat::kSvg},
      {"x.HTML", ExportFormat::kHtml}, {"a.htm", ExportFormat::kUnknown},
      {"csv", ExportFormat::kUnknown}, {"a.csv.txt", ExportFormat::kUnknown},
      {".svg", ExportFormat::kSvg},
  };
  for (const auto& [name, format] : cases) EXPECT_EQ(export_format(name), format) << name;
}

TEST(ExportCommandLine, UsageHelpAndVersion) {
  struct Case {
    std::vector<const char*> args;
    int status;
    const char* out;
    const char* err;
  };
  const char* usage = "usage: eigspan-export zelkfile outfile.{csv,json,svg,html}\n";
  const std::vector<Case> cases = {
      {{}, 2, "", usage},
      {{"a"}, 2, "", usage},
      {{"a", "b.csv", "c"}, 2, "", "eigspan-export: more than two names given\n"},
      {{"a", "b.txt"},
       2,
       "",
       "eigspan-export: the output name must end in .csv, .json, .svg or .html: b.txt\n"},
      {{"--bogus", "a", "b.csv"}, 2, "", "eigspan-export: unknown option --bogus\n"},
      {{"--version"}, 0, "eigspan-export 14.02\n", ""},
      {{"a", "--version"}, 0, "eigspan-export 14.02\n", ""},
  };
  for (const Case& c : cases) {
    StringOutput out;
    StringOutput err;
    EXPECT_EQ(export_run(c.args, out, err, {}), c.status);
    EXPECT_EQ(out.text(), c.out);
    const std::string expected_err =
        c.status == 2 && std::string(c.err) != usage ? std::string(c.err) + usage : c.err;
    EXPECT_EQ(err.text(), expected_err);
  }
  // The help: --help anywhere among the options, -h or /? as the one argument.
  for (const std::vector<const char*>& help :
       {std::vector<const char*>{"--help"}, {"-h"}, {"/?"}, {"a", "--help"}}) {
    StringOutput out;
    StringOutput err;
    EXPECT_EQ(export_run(help, out, err, {}), 0) << help[0];
    EXPECT_EQ(out.text().substr(0, 39), "usage: eigspan-export zelkfile outfile\n") << help[0];
    EXPECT_EQ(err.text(), "") << help[0];
  }
  // Beside a name, -h and /? are names.
  StringOutput out;
  StringOutput err;
  const std::vector<const char*> names = {"a", "/?"};
  EXPECT_EQ(export_run(names, out, err, {}), 2);
  EXPECT_EQ(
      err.text(),
      std::string("eigspan-export: the output name must end in .csv, .json, .svg or .html: /?\n") + usage);
}

TEST(ExportCommandLine, NamesAfterTheEndOfOptionsAndMissingFiles) {
  // "--" ends the options: "--help" is then a control file, which does not
  // exist: the reader's message, status 1.
  StringOutput out;
  StringOutput err;
  const std::vector<const char*> args = {"--", "--help", "out.csv"};
  EXPECT_EQ(export_run(args, out, err, {}), 1);
  EXPECT_EQ(out.text(), "\n Cannot open ZELK control file --help.zlk.\n");
  EXPECT_EQ(err.text(), "");
}

// Names longer than eigspan's 200-character fields: a control file, SVD
// file and output file of 240 characters (below the 260 that the Windows
// runtime's own file functions, which the fixture uses, take; the export
// checks take 300 and more), and a name whose message is longer than the
// message buffer.
class ExportLongNames : public testing::TempDirTest {};

TEST_F(ExportLongNames, InputAndOutputOfAnyLength) {
  const std::filesystem::path deep = dir_ / std::string(60, 'd');
  std::filesystem::create_directories(deep);
  // (deep / lead) and as many `fill` as make it `length` characters with `end`.
  const auto named = [&](const std::string& lead, char fill, const std::string& end) {
    std::string path = (deep / lead).string();
    path.append(240 - path.size() - end.size(), fill);
    return path;
  };
  const std::string base = named("run ", 'r', ".zlk");
  std::ofstream(base + ".zlk", std::ios::binary)
      << "zcf\n* control data\nrestart estimation\n1 0 1 0\n* parameter data\nq1 log factor 1.0\n";
  std::ofstream(base + ".svd", std::ios::binary)
      << "SVD\nOPTIMISATION ITERATION NO. : 3\nMARQUARDT LAMBDA = 0.0\n"
         "SINGULAR VALUES\n2.0\nEIGENVECTORS\n-0.5\n"
         "Number of dimensions = 1\n";
  const std::string output = named("out ", 'o', ".CSV") + ".CSV";
  StringOutput out;
  StringOutput err;
  const std::vector<const char*> args = {base.c_str(), output.c_str()};
  EXPECT_EQ(export_run(args, out, err, {}), 0);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "");
  std::stringstream csv;
  csv << std::ifstream(output, std::ios::binary).rdbuf();
  EXPECT_EQ(csv.str(),
            "parameter,transform,highest,highest_eigenvector,lowest,lowest_eigenvector,identifiability\n"
            "q1,log,0.5,1,0.5,1,0.25\n");

  // The SVD file missing: its whole name, between quotes, in the message.
  std::filesystem::remove(base + ".svd");
  StringOutput missing;
  EXPECT_EQ(export_run(args, missing, err, {}), 1);
  std::string shown;  // the message's lines put together again
  std::istringstream lines(missing.text());
  for (std::string line; std::getline(lines, line);)
    shown += line.substr(std::min(line.find_first_not_of(' '), line.size()));
  EXPECT_EQ(shown, "Cannot open SVD file \"" + base + ".svd\".");
}

TEST_F(ExportLongNames, MessageCutAtTheBufferWidth) {
  // 600 characters with no blank: the message shows its first 500.
  const std::string name =
      (dir_ / std::string(200, 'm') / std::string(200, 'n') / std::string(200, 'p')).string();
  StringOutput out;
  StringOutput err;
  const std::vector<const char*> args = {name.c_str(), "out.json"};
  EXPECT_EQ(export_run(args, out, err, {}), 1);
  const std::string message = " Cannot open ZELK control file " + name + ".zlk.";
  std::string expected = "\n";
  expected += message.substr(0, 31) + "\n";  // broken after its last blank
  for (std::size_t b = 31; b < 500; b += 75)
    expected += "   " + message.substr(b, std::min<std::size_t>(75, 500 - b)) + "\n";
  EXPECT_EQ(out.text(), expected);
  EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace eigspan
