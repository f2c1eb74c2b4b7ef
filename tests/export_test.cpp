// eigspan-export: identifiability, the text forms its files share, the CSV
// and JSON rows, and its command line.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_command.h"
#include "export/formats.h"
#include "export/markup.h"
#include "export/number_text.h"
#include "export/rows.h"
#include "export/utf8.h"
#include "test_support.h"

namespace eigspan {
namespace {

TEST(ExportBands, EvenBandsOfNeighbouringEigenvectors) {
  // Each case: the columns of the solution space and the first column
  // (from 1) of each band; every band but the last holds as many.
  struct Case {
    std::size_t columns;
    std::vector<std::size_t> firsts;
  };
  const std::vector<Case> cases = {
      {0, {}},
      {1, {1}},
      {5, {1, 2, 3, 4, 5}},
      {8, {1, 2, 3, 4, 5, 6, 7, 8}},
      {9, {1, 3, 5, 7, 9}},
      {11, {1, 3, 5, 7, 9, 11}},
      {15, {1, 3, 5, 7, 9, 11, 13, 15}},
      {16, {1, 3, 5, 7, 9, 11, 13, 15}},
      {17, {1, 4, 7, 10, 13, 16}},
      {600, {1, 76, 151, 226, 301, 376, 451, 526}},
      {1001, {1, 127, 253, 379, 505, 631, 757, 883}},
  };
  for (const Case& c : cases) {
    const std::size_t bands = share_bands(c.columns);
    ASSERT_EQ(bands, c.firsts.size()) << c.columns;
    ASSERT_LE(bands, kShareBands);
    for (std::size_t b = 0; b < bands; ++b) EXPECT_EQ(band_start(b, c.columns) + 1, c.firsts[b]) << c.columns;
    EXPECT_EQ(band_start(bands, c.columns), c.columns) << c.columns;
    EXPECT_EQ(band_start(bands + 3, c.columns), c.columns) << c.columns;
    // Bands of one width, the last no wider.
    for (std::size_t b = 0; b + 1 < bands; ++b) {
      const std::size_t width = band_start(1, c.columns) - band_start(0, c.columns);
      EXPECT_EQ(band_start(b + 1, c.columns) - band_start(b, c.columns), width) << c.columns;
      EXPECT_LE(c.columns - band_start(bands - 1, c.columns), width) << c.columns;
    }
  }
}

// A run of n parameters whose matrix is `matrix` (n by n), with the given
// dimension and a parameter table of n adjustable parameters, ready for
// gather_rows.
struct SquaresRun {
  std::vector<float> matrix;
  std::vector<float> singular;
  ParameterTable table;
  ExportRun run;
  SquaresRun(std::vector<float> m, std::size_t n, std::int32_t dimension)
      : matrix(std::move(m)), singular(n, 1.0f) {
    run.dimension = dimension;
    run.matrix = matrix;
    run.singular = singular;
    run.rows.resize(n);
    table.obtain(static_cast<std::int32_t>(n));
    Word name;
    name.assign("p");
    for (std::size_t i = 0; i < n; ++i) table.set(i, name, kNone);
  }
  void gather() { gather_rows(run, table, "case.zlk", "case.svd", 1); }
};

TEST(ExportSquares, IdentifiabilityWithinTheSolutionSpace) {
  struct Case {
    const char* what;
    std::vector<float> matrix;
    std::size_t n;
    std::int32_t dimension;
    std::vector<double> expected;  // each row's identifiability
  };
  const float r = 0.70710678f;
  const std::vector<Case> cases = {
      {"2x2, dimension 1", {0.6f, 0.8f, 0.8f, -0.6f}, 2, 1, {0.36, 0.64}},
      {"2x2, dimension 2", {0.6f, 0.8f, 0.8f, -0.6f}, 2, 2, {1.0, 1.0}},
      {"3x3, dimension 2", {0.5f, -0.5f, r, 0.5f, 0.5f, -r, r, -r, 0}, 3, 2, {0.5, 0.5, 1.0}},
      {"3x3, dimension 3", {0.5f, -0.5f, r, 0.5f, 0.5f, -r, r, -r, 0}, 3, 3, {1.0, 1.0, 1.0}},
      {"dimension 0", {0.5f, 0.5f, 0.5f, 0.5f}, 2, 0, {0.0, 0.0}},
      {"negative dimension", {0.5f, 0.5f, 0.5f, 0.5f}, 2, -3, {0.0, 0.0}},
      {"dimension above n", {0.5f, 0.5f, r, 0.5f, 0.5f, -r, r, -r, 0}, 3, 9, {1.0, 1.0, 1.0}},
  };
  for (const Case& c : cases) {
    SquaresRun s(c.matrix, c.n, c.dimension);
    s.gather();
    for (std::size_t k = 0; k < c.n; ++k)
      EXPECT_NEAR(s.run.rows[k].identifiability, c.expected[k], 1e-7) << c.what << " row " << k;
  }
}

TEST(ExportSquares, SharesOfEachBarSumToItsIdentifiability) {
  // Seeded rows of every solution-space size from 0 to 40 and a few large
  // ones: each row's band shares add up to its identifiability, every band
  // holds the squares of its own columns, and no share lies beyond the
  // bands.
  std::uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
  };
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 40; ++n) sizes.push_back(n);
  sizes.insert(sizes.end(), {63, 64, 65, 200});
  for (const std::size_t n : sizes) {
    for (const std::int32_t dimension :
         {0, 1, static_cast<std::int32_t>(n / 2), static_cast<std::int32_t>(n)}) {
      std::vector<float> matrix(n * n);
      for (float& v : matrix) v = next();
      SquaresRun s(matrix, n, dimension);
      for (ExportRow& row : s.run.rows) row.shares.fill(99.0);  // stale values to be overwritten
      s.gather();
      const std::size_t columns = solution_columns(dimension, n);
      const std::size_t bands = share_bands(columns);
      for (std::size_t k = 0; k < n; ++k) {
        const ExportRow& row = s.run.rows[k];
        double total = 0;
        for (std::size_t band = 0; band < kShareBands; ++band) {
          double own = 0;
          for (std::size_t j = band_start(band, columns); j < band_start(band + 1, columns); ++j)
            own += static_cast<double>(matrix[k * n + j]) * static_cast<double>(matrix[k * n + j]);
          if (band >= bands) {
            EXPECT_EQ(row.shares[band], 0.0) << n << " " << dimension;
          }
          EXPECT_NEAR(row.shares[band], own, 1e-12) << n << " " << dimension << " band " << band;
          total += row.shares[band];
        }
        EXPECT_NEAR(total, row.identifiability, 1e-12 * std::max(1.0, row.identifiability))
            << n << " " << dimension << " row " << k;
      }
    }
  }
}

TEST(ExportSquares, SummedInDoublePrecision) {
  // 10^6 squares of 1e-4 sum to 0.01; summed in single precision the sum
  // drifts in the fourth digit.
  const std::size_t n = 1000;
  std::vector<float> matrix(n * n, 1e-4f);
  SquaresRun s(matrix, n, static_cast<std::int32_t>(n));
  s.gather();
  const double expected = 1e3 * static_cast<double>(1e-4f) * static_cast<double>(1e-4f);
  for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(s.run.rows[k].identifiability, expected, 1e-15) << k;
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
    EXPECT_EQ(append_utf8_with_replacement(c.in, out), c.replaced) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(ExportText, MarkupIsEscapedAndWhatXmlCannotHoldReplaced) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&#39;"},
      {"]]></script>", "]]&gt;&lt;/script&gt;"},
      {std::string("a\0b", 3), "a" + r + "b"},
      {"\x01\x1B\t\n\r\x1F\x7F", r + r + r + r + r + r + r},
      {"\xC2\x80\xC2\x9F", r + r},                               // C1 controls
      {"\xC2\xA0\xC2\xBF\xC3\x80", "\xC2\xA0\xC2\xBF\xC3\x80"},  // the letters after them
      {"\xEF\xBF\xBE\xEF\xBF\xBF", r + r},                       // U+FFFE, U+FFFF
      {"\xEF\xBF\xBD\xEF\xBF\xBC\xEF\xBE\xBF", "\xEF\xBF\xBD\xEF\xBF\xBC\xEF\xBE\xBF"},
      {"\xF0\x9F\x98\x80\xE2\x82\xAC", "\xF0\x9F\x98\x80\xE2\x82\xAC"},
  };
  for (const auto& [in, expected] : cases) {
    std::string out = "x";
    append_markup(out, in);
    EXPECT_EQ(out, "x" + expected) << in;
  }
}

TEST(ExportText, NumbersAreShortestRoundTrip) {
  std::string out;
  // The argument must stay a float on its way in: shortest digits are relative to the type, and
  // the same value taken as a double needs many more than these eight. The sum 0.1 + 0.2 below is
  // a double and needs 17.
  append_number(out, 0.70710677f);
  out.push_back(' ');
  append_number(out, 1.0E25f);
  out.push_back(' ');
  append_number(out, 0.1 + 0.2);
  out.push_back(' ');
  append_number(out, INFINITY);
  EXPECT_EQ(out, "0.70710677 1e+25 0.30000000000000004 inf");
}

// A run of two parameters for the format tests. The rows are filled in by hand, not computed from
// `matrix`, so the expected texts depend on the writers alone; row b deliberately does not match
// its matrix row.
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
  // Highest value, its eigenvector, lowest value, its eigenvector. With dimension 1 there is a
  // single eigenvector to scan, so both ends are the same 0.6.
  a.contribution = {0.6f, 1, 0.6f, 1};
  // A double literal, so it prints as 0.36; squaring 0.6f would bring in the float's error and
  // print a longer number.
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
  // The comma forces quotes around the first name, and the quote in the second is doubled inside
  // its own. Whole reals are written bare here (0), whereas the JSON writer gives them a fraction
  // (0.0).
  EXPECT_EQ(csv_text(two_rows(matrix, singular)),
            "parameter,transform,highest,highest_eigenvector,lowest,lowest_eigenvector,identifiability\n"
            "\"k,1\",log,0.6,1,0.6,1,0.36\n"
            "\"k\"\"2\",none,0,0,1e+25,0,0\n");
}

TEST(ExportFormats, CsvLeavesMissingFiguresEmptyWithoutASolutionSpace) {
  const std::vector<float> matrix = {0.6f, 0.8f, 0.8f, -0.6f};
  const std::vector<float> singular = {5.0f, 2.0f};
  for (const std::int32_t dimension : {0, -2}) {
    ExportRun run = two_rows(matrix, singular);
    run.dimension = dimension;
    run.rows[0].identifiability = 0;
    EXPECT_EQ(csv_text(run),
              "parameter,transform,highest,highest_eigenvector,lowest,lowest_eigenvector,identifiability\n"
              "\"k,1\",log,,,,,0\n"
              "\"k\"\"2\",none,,,,,0\n");
  }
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
            " \"adjustable_parameter_count\": 2,\n"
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

TEST(ExportFormats, JsonNumbersAreTheSinglePrecisionShortestText) {
  // 0.7285219f widened to a double is 0.728521883487701416015625; its
  // shortest text is the float's, not the double's. A whole number keeps
  // ".0"; a missing figure and a value that is not finite are null.
  const std::vector<float> matrix = {0.6f, 0.8f, 0.8f, -0.6f};
  const std::vector<float> singular = {0.7285219f, 2.0f, INFINITY};
  ExportRun run = two_rows(matrix, singular);
  run.rows[0].contribution = {0.7285219f, 1, 1e-30f, 2};
  run.rows[1].identifiability = std::nan("");
  const std::string text = json_text(run);
  EXPECT_NE(text.find(" \"singular_values\": [\n  0.7285219,\n  2.0,\n  null\n ],\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("   \"highest\": 0.7285219,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("   \"lowest\": 1e-30,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("   \"identifiability\": null\n"), std::string::npos) << text;
  run.dimension = 0;
  const std::string missing = json_text(run);
  EXPECT_NE(missing.find("   \"highest\": null,\n   \"highest_eigenvector\": null,\n   \"lowest\": null,\n"
                         "   \"lowest_eigenvector\": null,\n   \"identifiability\": 0.36\n"),
            std::string::npos)
      << missing;
}

TEST(ExportFormats, PageShowsFourDigitsInOneFormPerColumn) {
  const std::vector<float> matrix = {0.6f, 0.8f, 0.8f, -0.6f};
  const std::vector<float> singular = {5.0f, 2.0f};
  ExportRun run = two_rows(matrix, singular);
  run.rows[0].contribution = {0.56929159f, 2, 0.047754318f, 5};
  run.rows[1].contribution = {99999.5f, 1, 2.5e-7f, 2};
  run.rows[0].identifiability = 0.6293502777751041;
  run.rows[1].identifiability = 9.99996;
  const std::string page = html_text(run);
  for (const char* cell :
       {// highest: both within 0.001 to 100000, fixed point
        "<td title=\"0.5692916\">0.5693</td>", "<td title=\"99999.5\">100000</td>",
        // lowest: 2.5e-07 is below 0.001, the whole column in exponent form
        "<td title=\"0.047754318\">4.775e-02</td>", "<td title=\"2.5e-07\">2.500e-07</td>",
        // identifiability: rounded up to 10, still four digits
        "<td title=\"0.6293502777751041\">0.6294</td>", "<td title=\"9.99996\">10.00</td>",
        // the control-file order
        "<tr><td>1</td><td class=\"name\">k,1</td>", "<tr><td>2</td><td class=\"name\">k&quot;2</td>"})
    EXPECT_NE(page.find(cell), std::string::npos) << cell;
}

TEST(ExportFormats, ChartAndPageEscapeNames) {
  const std::vector<float> matrix = {0.6f, 0.8f, 0.8f, -0.6f};
  const std::vector<float> singular = {5.0f, 2.0f};
  ExportRun run = two_rows(matrix, singular);
  run.rows[0].name = "<b>&";
  // The second search covers the entire text, so a name escaped in one place but written raw in
  // another still fails.
  for (const std::string& text : {svg_text(run), html_text(run)}) {
    EXPECT_NE(text.find("&lt;b&gt;&amp;"), std::string::npos);
    EXPECT_EQ(text.find("<b>&"), std::string::npos);
  }
}

TEST(ExportCommandLine, FormatFromTheEndingInAnyCase) {
  // The ending of the format that each name asks for, "" for none.
  const std::vector<std::pair<const char*, std::string_view>> cases = {
      {"a.csv", ".csv"}, {"a.CSV", ".csv"}, {"a.Json", ".json"}, {"a b.svg", ".svg"}, {"x.HTML", ".html"},
      {"a.htm", ""},     {"csv", ""},       {"a.csv.txt", ""},   {".svg", ".svg"},
  };
  for (const auto& [name, ending] : cases) {
    const Format* format = format_for(name);
    EXPECT_EQ(format == nullptr ? std::string_view() : format->ending, ending) << name;
  }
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
  // The name gets ".zlk" appended, and the reader's message goes to the output stream, unlike the
  // usage errors, which go to the error stream.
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
    // `end` is only counted, not appended; the caller adds it. The lead and `end` must fit in 240
    // characters, since the unsigned subtraction would otherwise wrap to a huge count.
    path.append(240 - path.size() - end.size(), fill);
    return path;
  };
  const std::string base = named("run ", 'r', ".zlk");
  // The temporary stream closes at the end of the statement, so the contents are on disk before
  // export_run reads them.
  std::ofstream(base + ".zlk", std::ios::binary)
      << "zcf\n* control data\nrestart estimation\n1 0 1 0\n* parameter data\nq1 log factor 1.0\n";
  std::ofstream(base + ".svd", std::ios::binary)
      << "SVD\nOPTIMISATION ITERATION NO. : 3\nMARQUARDT LAMBDA = 0.0\n"
         "SINGULAR VALUES\n2.0\nEIGENVECTORS\n-0.5\n"
         "Number of dimensions = 1\n";
  const std::string output = named("out ", 'o', ".CSV") + ".CSV";
  StringOutput out;
  StringOutput err;
  // The control file is given without its ending; the program derives both the .zlk and the .svd
  // name from it. The pointers refer to `base` and `output`, which must outlive both runs.
  const std::vector<const char*> args = {base.c_str(), output.c_str()};
  EXPECT_EQ(export_run(args, out, err, {}), 0);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "");
  std::stringstream csv;
  csv << std::ifstream(output, std::ios::binary).rdbuf();
  // The eigenvector entry -0.5 is reported by magnitude, 0.5, and its square gives 0.25.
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
  // The remaining characters come in pieces of 75 behind three blanks, starting at 31, 106 and so
  // on up to 481, where only 19 are left before the cut at 500. The 500 includes the message's own
  // first 31 characters, so 469 of the name are shown.
  for (std::size_t b = 31; b < 500; b += 75)
    expected += "   " + message.substr(b, std::min<std::size_t>(75, 500 - b)) + "\n";
  EXPECT_EQ(out.text(), expected);
  EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace eigspan
