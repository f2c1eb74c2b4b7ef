// Tests of the fixed-width text fields and the routines on them: trimmed
// length, lowcas, addquote, intread, realread and writint.
#include "core/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"

namespace eigspan {
namespace {

using testing::bits;

TEST(FieldTest, CutsAndPadsSilently) {
  EXPECT_EQ(Field<5>("abcdefg").view(), "abcde");
  EXPECT_EQ(Field<5>("ab").view(), "ab   ");
  EXPECT_EQ(Field<5>().view(), "     ");
  EXPECT_EQ(Field<5>("").view(), "     ");

  Field<6> field("longer text");
  field.assign("ab");
  EXPECT_EQ(field.view(), "ab    ");
  EXPECT_EQ(field.trimmed(), "ab");
  field.assign(" a b  ");
  EXPECT_EQ(field.trimmed(), " a b");
  field.clear();
  EXPECT_EQ(field.view(), "      ");
  EXPECT_EQ(field.trimmed(), "");

  // A field assigned from part of itself keeps the right characters.
  Field<8> self("abcdefgh");
  self.assign(self.view().substr(2, 4));
  EXPECT_EQ(self.view(), "cdef    ");
}

TEST(TrimmedLengthTest, OnlyBlanksAreTrailing) {
  EXPECT_EQ(trimmed_length(""), 0u);
  EXPECT_EQ(trimmed_length("    "), 0u);
  EXPECT_EQ(trimmed_length("ab  "), 2u);
  EXPECT_EQ(trimmed_length("  a"), 3u);
  EXPECT_EQ(trimmed_length("a b "), 3u);
  EXPECT_EQ(trimmed_length("ab\t"), 3u);
  EXPECT_EQ(trimmed_length(std::string_view("ab\0", 3)), 3u);
  EXPECT_EQ(trimmed_length("ab\xA0"), 3u);
}

TEST(LowcasTest, LowersOnlyAsciiCapitals) {
  struct Row {
    std::string in, out;
  };
  const std::vector<Row> rows = {
      {"Zone A and zone b", "zone a and zone b"},
      {"           ", "           "},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"},
      {"@[`{ 09 _", "@[`{ 09 _"},                                  // neighbours of the letters stay
      {"\xC9T\xC9 \xE9t\xE9 \xD3X", "\xC9t\xC9 \xE9t\xE9 \xD3x"},  // codes above 127 stay
  };
  for (const Row& row : rows) {
    std::string text = row.in;
    lowcas(text);
    EXPECT_EQ(text, row.out) << row.in;
  }
  Word word("RO1");
  lowcas(word.span());
  EXPECT_EQ(word.view(), "ro1         ");
}

// addquote into a display field with guard bytes after it: nothing may be
// written outside the display name.
std::string display_of(const std::string& file_name, std::size_t width) {
  std::string buffer(width + 4, '#');
  addquote(file_name, std::span<char>(buffer.data(), width));
  EXPECT_EQ(buffer.substr(width), "####") << "written beyond the display name";
  return buffer.substr(0, width);
}

TEST(AddquoteTest, QuotesNamesThatHoldABlank) {
  struct Row {
    std::string name;
    std::size_t width;
    std::string display;
  };
  const std::vector<Row> rows = {
      {"case1.zlk           ", 20, "case1.zlk           "},
      {"my run.zlk          ", 20, "\"my run.zlk\"        "},
      {" lead.zlk           ", 20, "\" lead.zlk\"         "},
      {"tab\there.zlk        ", 20, "tab\there.zlk        "},
      {"a,b.zlk", 10, "a,b.zlk   "},
      {"                    ", 20, "                    "},
      {"", 5, "     "},
      // A name wider than the display name is cut; a plain one without quotes.
      {"abcdefghij", 5, "abcde"},
      // The closing quote takes the place of the last character when the cut
      // name fills the field.
      {"a b", 5, "\"a b\""},
      {"a bc", 5, "\"a b\""},
      {"ab cdefgh", 5, "\"ab \""},
      // A blank in the last position after the cut takes the closing quote.
      {"abc def", 5, "\"abc\""},
      // The width of the name and its trailing blanks do not matter.
      {"a b     ", 6, "\"a b\" "},
      {"x y", 0, ""},
  };
  for (const Row& row : rows) EXPECT_EQ(display_of(row.name, row.width), row.display) << row.name;
}

TEST(AddquoteTest, LongNamesInTheProgramsDisplayWidth) {
  // Names of the 200-character file-name field that hold a blank.
  const auto name_of = [](std::size_t length) {
    const std::string name = "my " + std::string(length - 4, 'n') + "Z";
    return name + std::string(200 - length, ' ');
  };
  // 197 and 198: both quotes fit.
  EXPECT_EQ(display_of(name_of(197), 200), "\"my " + std::string(193, 'n') + "Z\" ");
  EXPECT_EQ(display_of(name_of(198), 200), "\"my " + std::string(194, 'n') + "Z\"");
  // 199: the name fills positions 2 to 200; the quote replaces its last character.
  EXPECT_EQ(display_of(name_of(199), 200), "\"my " + std::string(195, 'n') + "\"");
  // 200: the name is cut to 199 characters and the quote replaces the last.
  EXPECT_EQ(display_of(name_of(200), 200), "\"my " + std::string(195, 'n') + "\"");
  // 200 with a blank in position 199: the cut leaves a blank last, and the
  // quote goes there.
  const std::string gap = "my " + std::string(195, 'n') + " Z";
  EXPECT_EQ(display_of(gap, 200), "\"my " + std::string(195, 'n') + "\"");
  // Without a blank, 200 characters are copied as they stand.
  const std::string plain(200, 'p');
  EXPECT_EQ(display_of(plain, 200), plain);
}

TEST(IntreadTest, ReadsTheWholeFieldAsAnInteger) {
  struct Row {
    std::string text;
    bool ok;
    std::int32_t value;
  };
  const std::vector<Row> rows = {
      {"", true, 0},
      {"0", true, 0},
      {"-7", true, -7},
      {"+42", true, 42},
      {"   42   ", true, 42},
      {"1 2", true, 12},
      {" - 7", true, -7},
      {"00000000000000000000000000042", true, 42},
      {"2147483647", true, 2147483647},
      {"-2147483647", true, -2147483647},
      {"-0", true, 0},
      {"4.0", false, 0},
      {"12abc", false, 0},
      {"3000000000", false, 0},
      {"2147483648", false, 0},
      {"-2147483648", false, 0},
      {"99999999999999999999999999999", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"--5", false, 0},
      {"+-5", false, 0},
      {"5-", false, 0},
      {"1\t2", false, 0},
      {"\t5", false, 0},
      {"1,2", false, 0},
      {"1e3", false, 0},
      {std::string("1\0", 2), false, 0},
  };
  for (const Row& row : rows) {
    const NumberText text(row.text);
    std::int32_t number = 123456;
    const int flag = intread(text.view(), number);
    if (row.ok) {
      EXPECT_EQ(flag, 0) << '"' << row.text << '"';
      EXPECT_EQ(number, row.value) << '"' << row.text << '"';
    } else {
      EXPECT_EQ(flag, 1) << '"' << row.text << '"';
      EXPECT_EQ(number, 123456) << "changed on failure: \"" << row.text << '"';
    }
  }
  // The whole width is read, however wide the field.
  std::int32_t number = 5;
  EXPECT_EQ(intread("", number), 0);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(intread(std::string(40, ' ') + "7" + std::string(40, ' '), number), 0);
  EXPECT_EQ(number, 7);
}

TEST(RealreadTest, WorkedExamplesAndAcceptedForms) {
  struct Row {
    std::string text;
    bool ok;
    float value;
  };
  const std::vector<Row> rows = {
      {"0.0", true, 0.0f},
      {"1.5E-3", true, 0x1.89374cp-10f},
      {"1.5e-3", true, 0x1.89374cp-10f},
      {"1.5D-3", true, 0x1.89374cp-10f},
      {"1.5d-3", true, 0x1.89374cp-10f},
      {"1.5-3", true, 0x1.89374cp-10f},
      {"0.15+-2", false, 0.0f},
      {"15E-4", true, 0x1.89374cp-10f},
      {"15", true, 15.0f},
      {"-.5", true, -0.5f},
      {"+.5", true, 0.5f},
      {"5.", true, 5.0f},
      {"1.5+2", true, 150.0f},
      {"1.5E+2", true, 150.0f},
      {"1D2", true, 100.0f},
      {"-0", true, -0.0f},
      {"-0.0E5", true, -0.0f},
      {"1 2", true, 12.0f},
      {"  1 . 5 e - 3  ", true, 0x1.89374cp-10f},
      {"- 2", true, -2.0f},
      {"1.000000059604644775390625001", true, 0x1.000002p+0f},
      {"1.000000059604644775390625", true, 1.0f},
      // Beyond the single-precision range.
      {"1e39", false, 0.0f},
      {"-1e39", false, 0.0f},
      {"3.4028234663852886e38", true, 0x1.fffffep+127f},
      {"340282356779733661637539395458142568447", true, 0x1.fffffep+127f},
      {"340282356779733661637539395458142568448", false, 0.0f},
      {"340282356779733661637539395458142568449", false, 0.0f},
      // Underflow gives the nearest value, subnormal or a signed zero.
      {"1e-40", true, 0x1.16c2p-133f},
      {"1e-45", true, 0x1p-149f},
      {"7.1e-46", true, 0x1p-149f},
      {"7e-46", true, 0.0f},
      {"1e-50", true, 0.0f},
      {"-1e-50", true, -0.0f},
      // Infinity and not-a-number in words.
      {"inf", true, std::numeric_limits<float>::infinity()},
      {"INF", true, std::numeric_limits<float>::infinity()},
      {"Infinity", true, std::numeric_limits<float>::infinity()},
      {"+inf", true, std::numeric_limits<float>::infinity()},
      {"-InFiNiTy", true, -std::numeric_limits<float>::infinity()},
      {"- inf", true, -std::numeric_limits<float>::infinity()},
      {"infin", false, 0.0f},
      {"infinityy", false, 0.0f},
      {"in", false, 0.0f},
      {"infs", false, 0.0f},
      {"-nan", false, 0.0f},
      {"+NaN", false, 0.0f},
      {"nan1", false, 0.0f},
      {"nana", false, 0.0f},
      // No digits, or characters outside the form.
      {"", false, 0.0f},
      {"abc", false, 0.0f},
      {"+", false, 0.0f},
      {"-", false, 0.0f},
      {".", false, 0.0f},
      {"-.", false, 0.0f},
      {"+.E5", false, 0.0f},
      {".e5", false, 0.0f},
      {"e5", false, 0.0f},
      {"1e", false, 0.0f},
      {"1E+", false, 0.0f},
      {"1.5-", false, 0.0f},
      {"1.5e-+3", false, 0.0f},
      {"1.2.3", false, 0.0f},
      {"1e5.0", false, 0.0f},
      {"1e5e3", false, 0.0f},
      {"1,5", false, 0.0f},
      {"1\t5", false, 0.0f},
      {"\t1", false, 0.0f},
      {"0x10", false, 0.0f},
      {"++1", false, 0.0f},
      {"1f", false, 0.0f},
  };
  for (const Row& row : rows) {
    // The number text of the program, or wider for the long rows.
    const std::string text =
        row.text.size() < 30 ? std::string(NumberText(row.text).view()) : row.text + "  ";
    float number = 42.0f;
    const int flag = realread(text, number);
    if (row.ok) {
      EXPECT_EQ(flag, 0) << '"' << row.text << '"';
      EXPECT_EQ(bits(number), bits(row.value)) << '"' << row.text << "\" gave " << std::hexfloat << number;
    } else {
      EXPECT_EQ(flag, 1) << '"' << row.text << '"';
      EXPECT_EQ(bits(number), bits(42.0f)) << "changed on failure: \"" << row.text << '"';
    }
  }
}

TEST(RealreadTest, NotANumberInWords) {
  for (const char* text : {"nan", "NaN", "NAN", " n a n "}) {
    float number = 1.0f;
    EXPECT_EQ(realread(NumberText(text).view(), number), 0) << text;
    EXPECT_TRUE(std::isnan(number)) << text;
  }
}

TEST(RealreadTest, ReadsOnlyUpToTheTrimmedLength) {
  // intread takes an all-blank field as 0; realread refuses it.
  float real = 3.0f;
  EXPECT_EQ(realread(NumberText().view(), real), 1);
  EXPECT_EQ(realread("", real), 1);
  EXPECT_EQ(bits(real), bits(3.0f));
  std::int32_t integer = 3;
  EXPECT_EQ(intread(NumberText().view(), integer), 0);
  EXPECT_EQ(integer, 0);
  // A field of any width: a long one with the number in its middle.
  EXPECT_EQ(realread(std::string(200, ' ') + "2.5" + std::string(200, ' '), real), 0);
  EXPECT_EQ(bits(real), bits(2.5f));
}

TEST(WritintTest, LeftJustifiedDecimal) {
  struct Row {
    std::int32_t number;
    std::size_t width;
    std::string text;
  };
  const std::vector<Row> rows = {
      {0, 30, "0" + std::string(29, ' ')},
      {-15, 30, "-15" + std::string(27, ' ')},
      {7, 30, "7" + std::string(29, ' ')},
      {2147483647, 30, "2147483647" + std::string(20, ' ')},
      {std::numeric_limits<std::int32_t>::min(), 30, "-2147483648" + std::string(19, ' ')},
      {std::numeric_limits<std::int32_t>::min(), 11, "-2147483648"},
      {-15, 3, "-15"},
      {-15, 2, "**"},
      {1234, 3, "***"},
      {0, 1, "0"},
      {5, 0, ""},
  };
  for (const Row& row : rows) {
    std::string text(row.width, 'x');  // every position is written
    writint(text, row.number);
    EXPECT_EQ(text, row.text) << row.number << " in " << row.width;
  }
}

}  // namespace
}  // namespace eigspan
