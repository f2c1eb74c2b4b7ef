// Tests of the command line: pgetcl, spacesub, remchar, linspl and the
// derivation of the three file names from the process arguments.
#include "eigspan/cmdline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"
#include "eigspan/pgetcl.h"
#include "eigspan/space.h"
#include "test_support.h"

namespace eigspan {
namespace {

using testing::repeat;

constexpr CommandWords kTwo = CommandWords::kTwo;
constexpr CommandWords kHelp = CommandWords::kHelp;
constexpr CommandWords kWrong = CommandWords::kWrongCount;

// pgetcl into a field of `width` characters.
std::string gather(const std::vector<std::string>& arguments, std::size_t width = 500,
                   bool quote_blanks = false) {
  // The pointers refer into the strings of `arguments`, which live until the call returns; no
  // copies are made.
  std::vector<const char*> pointers;
  for (const std::string& a : arguments) pointers.push_back(a.c_str());
  // Filled with # so that a position pgetcl leaves unwritten shows up in the comparison instead of
  // passing for a blank.
  std::string field(width, '#');
  pgetcl(field, pointers, quote_blanks);
  return field;
}

// The text must not be longer than `width`: the subtraction is unsigned, and a longer text would
// wrap it to a huge count.
std::string padded(const std::string& text, std::size_t width = 500) {
  return text + repeat(' ', width - text.size());
}

TEST(PgetclTest, JoinsTheArgumentsWithOneBlankEach) {
  EXPECT_EQ(gather({}), repeat(' ', 500));
  EXPECT_EQ(gather({"case1", "out.txt"}), padded("case1 out.txt"));
  // Trailing blanks go, leading blanks stay; an empty or blank argument adds one blank.
  EXPECT_EQ(gather({"  a  ", "b"}), padded("  a b"));
  // Each argument adds its trimmed text and one blank. The two empty ones in front give two
  // blanks, then comes "a ", then one more blank, then b, which makes "  a  b".
  EXPECT_EQ(gather({"", "   ", "a", "", "b"}), padded("  a  b"));
  // Trimming removes blanks only: the tab is kept as an argument of its own, and so is the byte
  // behind the c.
  EXPECT_EQ(gather({"a\tb", "c\xD3", "\t"}), padded("a\tb c\xD3 \t"));
  // Only the first ten arguments are used.
  EXPECT_EQ(gather({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}),
            padded("a b c d e f g h i j"));
  // Empty arguments use up places too. Ten of them fill the limit of ten, so the two real names
  // behind them are not reached.
  EXPECT_EQ(gather({"", "", "", "", "", "", "", "", "", "", "case1", "out.txt"}), repeat(' ', 500));
}

TEST(PgetclTest, CutsArgumentsAndTheLineSilently) {
  // An argument keeps its first 120 characters.
  const std::string long_argument = repeat('a', 126) + ".zlk";
  // The argument has 126 + 4 = 130 characters, so the cut at 120 takes the whole ".zlk" away and
  // leaves only letters.
  EXPECT_EQ(gather({long_argument, "out.txt"}), padded(repeat('a', 120) + " out.txt"));
  // A blank-padded argument of 130 characters is trimmed to what it holds.
  EXPECT_EQ(gather({"x" + repeat(' ', 129), "y"}), padded("x y"));

  // Four arguments of 120 characters take positions 1 to 484; the fifth fits
  // in part (16 characters, no blank after it) and nothing after it is used.
  const std::vector<std::string> five = {repeat('a', 120), repeat('b', 120),          repeat('c', 120),
                                         repeat('d', 120), "out_report_name_is_long", "more"};
  const std::string line = gather(five);
  // The expected text has 4 * 121 + 16 = 500 characters and fills the field, so it needs no
  // padding. "more" must not appear, since nothing is left for it.
  EXPECT_EQ(line, repeat('a', 120) + " " + repeat('b', 120) + " " + repeat('c', 120) + " " +
                      repeat('d', 120) + " " + "out_report_name_");
  // A fifth argument of 15 characters fits whole with its blank.
  EXPECT_EQ(gather({repeat('a', 120), repeat('b', 120), repeat('c', 120), repeat('d', 120), "abcdefghijklmno",
                    "z"}),
            repeat('a', 120) + " " + repeat('b', 120) + " " + repeat('c', 120) + " " + repeat('d', 120) +
                " " + "abcdefghijklmno ");
}

TEST(PgetclTest, WorksForAnyWidth) {
  // "abc " takes 4 positions and "defgh " the other 6, so the field is full before "ij". At width
  // 12 "ij" just fits, without its blank.
  EXPECT_EQ(gather({"abc", "defgh", "ij"}, 10), "abc defgh ");
  EXPECT_EQ(gather({"abc", "defgh", "ij"}, 7), "abc def");
  EXPECT_EQ(gather({"abc", "defgh", "ij"}, 12), "abc defgh ij");
  EXPECT_EQ(gather({"abc"}, 1), "a");
  // A field of width zero must be accepted and left empty.
  EXPECT_EQ(gather({"abc"}, 0), "");
  // The limit of 120 characters per argument holds even where the field has room for all 150.
  EXPECT_EQ(gather({repeat('q', 150)}, 200), repeat('q', 120) + repeat(' ', 80));
}

// Where the system took away the double quotes around an argument that
// holds a blank, pgetcl puts them back.
TEST(PgetclTest, QuotesAnArgumentWithABlankWhereTheSystemTookTheQuotes) {
  struct Row {
    std::vector<std::string> arguments;
    std::string line;
  };
  // An argument gets quotes when its trimmed text holds a blank and it has no quote character of
  // its own. So "b  " is not quoted, because its blanks are trailing, while " a" is. The text
  // inside the quotes keeps its leading blank, as in "\" a\" b   ".
  const std::vector<Row> rows = {
      {{"my case", "out.txt"}, "\"my case\" out.txt"},
      {{"my case.zlk", "my report.txt"}, "\"my case.zlk\" \"my report.txt\""},
      // Leading blanks are part of the text; trailing ones are not, and a
      // blank-only argument adds no word.
      {{" a", "b  ", "   ", ""}, "\" a\" b   "},
      // An argument with a quote character of its own stands as it is.
      {{"'my case'", "\"my out\"", "a\"b c"}, "'my case' \"my out\" a\"b c"},
      // A tab or comma is not a blank.
      {{"a\tb", "c,d"}, "a\tb c,d"},
      // Only the first ten arguments are looked at.
      {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k l"}, "a b c d e f g h i j"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(gather(row.arguments, 500, true), padded(row.line)) << row.line;
    // Without the system's quotes to restore, the arguments stand as they are.
    std::string plain;
    // Builds the unquoted line by the same rule as pgetcl: trim, then add one blank. For an empty
    // or blank argument find_last_not_of gives npos, and npos + 1 wraps to 0, so substr yields
    // nothing and just the blank is added.
    for (std::size_t i = 0; i < row.arguments.size() && i < 10; ++i)
      plain += row.arguments[i].substr(0, row.arguments[i].find_last_not_of(' ') + 1) + " ";
    // The cut to 500 keeps the text within what padded accepts.
    EXPECT_EQ(gather(row.arguments, 500, false),
              padded(plain.substr(0, std::min<std::size_t>(plain.size(), 500))))
        << row.line;
  }

  // The quotes stand around the argument's first 120 characters less their
  // trailing blanks: cut at 120, it keeps its closing quote.
  const std::string long_name = repeat('a', 60) + " " + repeat('b', 70);
  // The name has 60 + 1 + 70 = 131 characters. Its first 120 are 60 a, the blank and 59 b; the two
  // quotes come on top, so this argument takes 122 positions.
  EXPECT_EQ(gather({long_name, "out"}, 500, true), padded("\"" + long_name.substr(0, 120) + "\" out"));
  const std::string blank_at_121 = repeat('a', 120) + " b";
  // The blank is character 121 and falls to the cut. What is left holds no blank, so it gets no
  // quotes: the decision is made on the cut text and not on the argument as passed.
  EXPECT_EQ(gather({blank_at_121, "out"}, 500, true), padded(repeat('a', 120) + " out"));
  // The line is cut at its width as before, the closing quote too.
  EXPECT_EQ(gather({"ab cd", "x"}, 6, true), "\"ab cd");
  // With its quotes the argument has 7 characters. Width 7 holds them all, width 6 loses the
  // closing quote, and width 9 adds the separating blank and the x.
  EXPECT_EQ(gather({"ab cd", "x"}, 7, true), "\"ab cd\"");
  EXPECT_EQ(gather({"ab cd", "x"}, 9, true), "\"ab cd\" x");
}

TEST(SpacesubTest, ProtectsBlanksInsideQuotes) {
  // As a string of one character it can be joined into the expected texts below.
  const std::string p(1, kProtectedBlank);
  struct Row {
    std::string in, out;
  };
  // Each quote becomes an ordinary blank and each blank inside a stretch becomes the protected
  // one, so the length and all positions stay the same. That is why a closing quote followed by a
  // blank gives two blanks. An open stretch ends at the last character that is not a blank: in
  // "\"a  b " the final blank is not protected, and neither is the padding of the field.
  const std::vector<Row> rows = {
      {"case1 out.txt", "case1 out.txt"},
      {"\"my case.zlk\" out.txt", " my" + p + "case.zlk  out.txt"},
      {"'my case.zlk' out.txt", " my" + p + "case.zlk  out.txt"},
      // Either kind closes a stretch that the other opened.
      {"\"my case' out.txt", " my" + p + "case  out.txt"},
      {"'my case\" out.txt", " my" + p + "case  out.txt"},
      {"\"a b\" 'c d' \"e f'", " a" + p + "b   c" + p + "d   e" + p + "f "},
      // A stretch still open at the end protects every blank up to there.
      {"\"case1 out.txt", " case1" + p + "out.txt"},
      {"case1 \"out.txt", "case1  out.txt"},
      {"\"a  b ", " a" + p + p + "b"},
      // Commas and tabs inside a stretch are left as they are.
      {"\"a,b\tc d\"", " a,b\tc" + p + "d "},
      // A quote inside a word splits it.
      {"ab\"cd\"ef", "ab cd ef"},
      {"\"\"", "  "},
      {"\" \"", " " + p + " "},
      // Every other byte stays itself, inside a stretch and outside.
      {"\"a\xD3 b\" c\xD3"
       "d",
       " a\xD3" + p +
           "b  c\xD3"
           "d"},
  };
  for (const Row& row : rows) {
    // The field pads the row with blanks to 40 characters, so spacesub meets the same kind of
    // blank tail as on a real command line.
    Field<40> field(row.in);
    spacesub(field.span());
    // Both sides are compared over all 40 characters, so a protected blank in the tail would be
    // found.
    EXPECT_EQ(field.view(), Field<40>(row.out).view()) << row.in;
  }
}

TEST(RemcharTest, ReplacesTheCharacterByBlanks) {
  // The literal is split after each \xD3 because c, a and 1 are hex digits and would be read as
  // part of the escape.
  std::string text =
      "my\xD3"
      "case\xD3"
      "1\xD3";
  remchar(text, '\xD3');
  EXPECT_EQ(text, "my case 1 ");
  std::string other = "x,y,z  ";
  // The replacement is one for one and in place. The text keeps its length, and the two trailing
  // blanks are left alone.
  remchar(other, ',');
  EXPECT_EQ(other, "x y z  ");
}

// `count` is the number of words asked for. The flag is 0 when that many were found and 1 when the
// text holds fewer. Positions count from 1 and the end is inclusive, so "case1" at the start of
// the text has start 1 and end 5.
struct LinsplRow {
  std::string text;
  int count;
  int flag;
  std::vector<std::int32_t> starts, ends;  // as far as stored
};

TEST(LinsplTest, FindsTheFirstWords) {
  // Blanks, commas and tabs separate, and a run of them acts as one separator: in "  a,,\t b  "
  // the words stand at 3 and 8. A quote is an ordinary character here, so ab"c is one word from 1
  // to 4. When words run short, those found are stored all the same. With a count of 0 the flag
  // tells whether the text is blank, and a lone comma is not blank.
  const std::vector<LinsplRow> rows = {
      {"", 0, 1, {}, {}},
      {"      ", 0, 1, {}, {}},
      {"a", 0, 0, {}, {}},
      {",", 0, 0, {}, {}},
      {"", 1, 1, {}, {}},
      {"case1 out.txt", 1, 0, {1}, {5}},
      {"case1 out.txt", 2, 0, {1, 7}, {5, 13}},
      {"case1 out.txt", 3, 1, {1, 7}, {5, 13}},
      {"  a,,\t b  ", 2, 0, {3, 8}, {3, 8}},
      {",a", 1, 0, {2}, {2}},
      {",", 1, 1, {}, {}},
      {"\t,", 1, 1, {}, {}},
      {"a,", 1, 0, {1}, {1}},
      {"a,", 2, 1, {1}, {1}},
      {"a\t", 2, 1, {1}, {1}},
      {"a , ", 2, 1, {1}, {1}},
      {"a b c d", 3, 0, {1, 3, 5}, {1, 3, 5}},
      {"a\xD3"
       "b c",
       2,
       0,
       {1, 5},
       {3, 5}},
      {"ab\"c d", 2, 0, {1, 6}, {4, 6}},
  };
  for (const LinsplRow& row : rows) {
    const CommandLine text(row.text);
    // The rows ask for at most 3 words, so at least two of the five slots must still hold -1 after
    // the call. A write past the requested count would be seen there.
    std::vector<std::int32_t> starts(5, -1), ends(5, -1);
    EXPECT_EQ(linspl(row.count, starts, ends, text.view()), row.flag) << row.text << " N=" << row.count;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      // Beyond the positions a row lists, the expected value is the -1 from above, so the loop
      // checks the untouched slots as well.
      const std::int32_t start = i < row.starts.size() ? row.starts[i] : -1;
      const std::int32_t end = i < row.ends.size() ? row.ends[i] : -1;
      EXPECT_EQ(starts[i], start) << row.text << " N=" << row.count << " word " << i + 1;
      EXPECT_EQ(ends[i], end) << row.text << " N=" << row.count << " word " << i + 1;
    }
  }
}

struct NamesRow {
  const char* what;
  std::vector<std::string> arguments;
  // The expected outcome. The three names below are compared only when it is kTwo, so the other
  // rows leave them empty.
  CommandWords words;
  std::string control, svd, report;  // trimmed
};

void check_names(const NamesRow& row, bool quote_blanks = false) {
  std::vector<const char*> pointers;
  for (const std::string& a : row.arguments) pointers.push_back(a.c_str());
  FileNames names;
  // This takes the whole path: the arguments are joined into one line, blanks in quotes are
  // protected, the words are found, and the names are made from them.
  const CommandWords words = take_file_names(pointers, names, quote_blanks);
  EXPECT_EQ(words, row.words) << row.what;
  // Without two words the names carry no promise, so they are not looked at. If just one side is
  // kTwo, the check above has already reported the difference.
  if (words != CommandWords::kTwo || row.words != CommandWords::kTwo) return;
  EXPECT_EQ(names.control.trimmed(), row.control) << row.what;
  EXPECT_EQ(names.svd.trimmed(), row.svd) << row.what;
  EXPECT_EQ(names.report.trimmed(), row.report) << row.what;
}

TEST(TakeFileNamesTest, WhatTheUserSees) {
  // Words are counted after joining, not arguments: "case 1" alone gives two names, while an
  // unquoted "my case.zlk" with a report name makes three and is refused. A final .zlk in either
  // case is removed before .zlk and .svd are added, so CASE1.ZLK becomes CASE1.zlk. An open quote
  // before the first name protects the blank between the names, which leaves one word; before the
  // second name there is no blank left to protect.
  const std::vector<NamesRow> rows = {
      {"no arguments", {}, kHelp, "", "", ""},
      {"only empty and blank arguments", {"", "   ", ""}, kWrong, "", "", ""},
      {"one empty argument", {""}, kWrong, "", "", ""},
      {"only separators", {",", "\t", " , "}, kWrong, "", "", ""},
      {"only quotes", {"\"\"", "''"}, kWrong, "", "", ""},
      {"one name", {"case1"}, kWrong, "", "", ""},
      {"two names", {"case1", "out.txt"}, kTwo, "case1.zlk", "case1.svd", "out.txt"},
      {"the extension given", {"case1.zlk", "out.txt"}, kTwo, "case1.zlk", "case1.svd", "out.txt"},
      {"the extension in capitals", {"CASE1.ZLK", "out.txt"}, kTwo, "CASE1.zlk", "CASE1.svd", "out.txt"},
      {"another extension", {"case1.txt", "out.txt"}, kTwo, "case1.txt.zlk", "case1.txt.svd", "out.txt"},
      {"three words", {"case1", "out.txt", "extra"}, kWrong, "", "", ""},
      {"eleven words", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}, kWrong, "", "", ""},
      {"one argument with a comma", {"case1,out.txt"}, kTwo, "case1.zlk", "case1.svd", "out.txt"},
      {"a blank inside an unquoted argument", {"my case.zlk", "out.txt"}, kWrong, "", "", ""},
      {"one argument of two words", {"case 1"}, kTwo, "case.zlk", "case.svd", "1"},
      {"a quoted name with a blank",
       {"\"my case.zlk\"", "out.txt"},
       kTwo,
       "my case.zlk",
       "my case.svd",
       "out.txt"},
      {"a quoted name over two arguments",
       {"\"my", "case.zlk\"", "out.txt"},
       kTwo,
       "my case.zlk",
       "my case.svd",
       "out.txt"},
      {"an unclosed quote before the first name", {"\"case1", "out.txt"}, kWrong, "", "", ""},
      {"an unclosed quote before the second name",
       {"case1", "\"out.txt"},
       kTwo,
       "case1.zlk",
       "case1.svd",
       "out.txt"},
      {"the extension alone", {".zlk", "out.txt"}, kTwo, ".zlk", ".svd", "out.txt"},
  };
  for (const NamesRow& row : rows) check_names(row);
}

TEST(TakeFileNamesTest, EdgeCases) {
  // Two arguments joined by quotes into one first word of `length` characters.
  const auto quoted_word = [](std::size_t length) {
    // The first argument is the quote and 119 letters, exactly the 120 that are kept. With the
    // joining blank and length - 120 further letters the word has 119 + 1 + (length - 120) =
    // length characters. `length` must be at least 120, or the unsigned subtraction wraps.
    return std::vector<std::string>{"\"" + repeat('a', 119), repeat('b', length - 120) + "\"", "out.txt"};
  };
  // 119 + 1 + 80 = 200 characters, the width at which the file names are cut.
  const std::string base_of_200 = repeat('a', 119) + " " + repeat('b', 80);
  // The length rows follow from a limit of 200 characters. A base of 196 leaves room for the whole
  // ".zlk", 197 for ".zl", 199 for the dot alone, and from 200 on the control and SVD names are
  // the same. The word is cut before its ending is examined: one of 204 characters loses its
  // ".zlk" to the cut and gets none back. An argument of 130 characters is cut to 120 earlier,
  // while the line is joined.
  const std::vector<NamesRow> rows = {
      {"eleven arguments, the first ten blank",
       {"", " ", "", " ", "", " ", "", " ", "", " ", "case1,out.txt"},
       kWrong,
       "",
       "",
       ""},
      {"a three-letter first word", {"abc", "out.txt"}, kTwo, "abc.zlk", "abc.svd", "out.txt"},
      {"the extension alone in capitals", {".ZLK", "out.txt"}, kTwo, ".zlk", ".svd", "out.txt"},
      {"the extension in mixed case", {"Case1.zLk", "Out.TXT"}, kTwo, "Case1.zlk", "Case1.svd", "Out.TXT"},
      {"an extension that is not quite .zlk",
       {"case1.zlkx", "out"},
       kTwo,
       "case1.zlkx.zlk",
       "case1.zlkx.svd",
       "out"},
      {"a name shorter than the extension", {"lk", "out"}, kTwo, "lk.zlk", "lk.svd", "out"},
      {"a quoted first word of 220 characters", quoted_word(220), kTwo, base_of_200, base_of_200, "out.txt"},
      {"a quoted first word of 200 characters", quoted_word(200), kTwo, base_of_200, base_of_200, "out.txt"},
      {"a base name of 196 characters", quoted_word(196), kTwo,
       repeat('a', 119) + " " + repeat('b', 76) + ".zlk", repeat('a', 119) + " " + repeat('b', 76) + ".svd",
       "out.txt"},
      {"a base name of 197 characters", quoted_word(197), kTwo,
       repeat('a', 119) + " " + repeat('b', 77) + ".zl", repeat('a', 119) + " " + repeat('b', 77) + ".sv",
       "out.txt"},
      {"a base name of 198 characters", quoted_word(198), kTwo,
       repeat('a', 119) + " " + repeat('b', 78) + ".z", repeat('a', 119) + " " + repeat('b', 78) + ".s",
       "out.txt"},
      {"a base name of 199 characters", quoted_word(199), kTwo,
       repeat('a', 119) + " " + repeat('b', 79) + ".", repeat('a', 119) + " " + repeat('b', 79) + ".",
       "out.txt"},
      {"a first word of 204 characters ending in .zlk",
       {"\"" + repeat('a', 119), repeat('b', 80) + ".zlk\"", "out.txt"},
       kTwo,
       repeat('a', 119) + " " + repeat('b', 80),
       repeat('a', 119) + " " + repeat('b', 80),
       "out.txt"},
      {"a quote in the middle of an argument", {"ab\"cd", "out.txt"}, kTwo, "ab.zlk", "ab.svd", "cd out.txt"},
      {"quotes that split one argument in two", {"ab'cd'"}, kTwo, "ab.zlk", "ab.svd", "cd"},
      {"quotes that split an argument in three", {"ab'cd'ef"}, kWrong, "", "", ""},
      {"blanks, commas and tabs between the words",
       {" ,\tcase1 , \t,", ",\t out.txt\t,"},
       kTwo,
       "case1.zlk",
       "case1.svd",
       "out.txt"},
      {"an argument split at a tab", {"case1\tout.txt"}, kTwo, "case1.zlk", "case1.svd", "out.txt"},
      {"a double quote closed by an apostrophe",
       {"\"my case'", "out.txt"},
       kTwo,
       "my case.zlk",
       "my case.svd",
       "out.txt"},
      {"an apostrophe closed by a double quote",
       {"'my case\"", "'my out.txt\""},
       kTwo,
       "my case.zlk",
       "my case.svd",
       "my out.txt"},
      // Byte 211 (the first byte of the UTF-8 letters U+04C0 to U+04FF) is a
      // byte like any other, also where a protected blank stands beside it.
      {"byte 211 in the first name",
       {"\xD3\x99ke\xD3\xA9", "out.txt"},
       kTwo,
       "\xD3\x99ke\xD3\xA9.zlk",
       "\xD3\x99ke\xD3\xA9.svd",
       "out.txt"},
      {"byte 211 before the ending",
       {"case1\xD3.ZLK", "out.txt"},
       kTwo,
       "case1\xD3.zlk",
       "case1\xD3.svd",
       "out.txt"},
      {"byte 211 at the end of the first name",
       {"case1.zlk\xD3", "out"},
       kTwo,
       "case1.zlk\xD3.zlk",
       "case1.zlk\xD3.svd",
       "out"},
      {"byte 211 in the report name",
       {"case1", "out\xD3put.txt"},
       kTwo,
       "case1.zlk",
       "case1.svd",
       "out\xD3put.txt"},
      {"byte 211 inside a quoted name with blanks",
       {"'\xD3 my \xD3"
        "case'",
        "\"my out\xD3\""},
       kTwo,
       "\xD3 my \xD3"
       "case.zlk",
       "\xD3 my \xD3"
       "case.svd",
       "my out\xD3"},
      {"byte 211 alone is a word", {"\xD3", "\xD3"}, kTwo, "\xD3.zlk", "\xD3.svd", "\xD3"},
      {"an argument of 130 characters ending in .zlk",
       {repeat('c', 126) + ".zlk", "out.txt"},
       kTwo,
       repeat('c', 120) + ".zlk",
       repeat('c', 120) + ".svd",
       "out.txt"},
      {"a report name cut at the end of the command line",
       {"\"" + repeat('a', 119), repeat('b', 120), repeat('c', 120), repeat('d', 119) + "\"",
        "out_report_name_is_long", "more", "words"},
       kTwo,
       repeat('a', 119) + " " + repeat('b', 80),
       repeat('a', 119) + " " + repeat('b', 80),
       "out_report_name_"},
      {"a protected blank at the end of a quoted name",
       {"'case1 '", "out"},
       kTwo,
       "case1.zlk",
       "case1.svd",
       "out"},
  };
  for (const NamesRow& row : rows) check_names(row);
}

TEST(TakeFileNamesTest, HelpIsOneArgumentExactly) {
  // Help needs one argument that matches exactly as passed, before any trimming: "/? " with a
  // blank, capitals or an extra empty argument make it an ordinary command line with too few
  // words. With a second word beside it, "--help" is a file name like any other.
  const std::vector<NamesRow> rows = {
      {"--help", {"--help"}, kHelp, "", "", ""},
      {"-h", {"-h"}, kHelp, "", "", ""},
      {"/?", {"/?"}, kHelp, "", "", ""},
      {"-help", {"-help"}, kWrong, "", "", ""},
      {"--HELP", {"--HELP"}, kWrong, "", "", ""},
      {"/? with a trailing blank", {"/? "}, kWrong, "", "", ""},
      {"-H", {"-H"}, kWrong, "", "", ""},
      {"--help and an empty argument", {"--help", ""}, kWrong, "", "", ""},
      {"--help as the control file", {"--help", "out.txt"}, kTwo, "--help.zlk", "--help.svd", "out.txt"},
      {"/? as the report", {"case1", "/?"}, kTwo, "case1.zlk", "case1.svd", "/?"},
  };
  for (const NamesRow& row : rows) {
    check_names(row);
    // Run again with blanks quoted, because the help words must be recognised the same way on both
    // kinds of system.
    check_names(row, true);
  }
}

// Where the system took the double quotes away (Windows), an argument with a
// blank is one name.
TEST(TakeFileNamesTest, ArgumentsWithBlanksWhereTheSystemTookTheQuotes) {
  // With quoting on, "case 1" is a single name and therefore one word too few, the opposite of the
  // result without quoting. An argument with its own quote is not wrapped: in a"b c the quote
  // turns into a separator and opens a stretch that protects the blanks of "b c out.txt". Quoting
  // protects blanks but not commas, so "a,b c" still splits into a and "b c".
  const std::vector<NamesRow> rows = {
      {"a name with a blank", {"my case", "out.txt"}, kTwo, "my case.zlk", "my case.svd", "out.txt"},
      {"both names with blanks",
       {"R&D run (old).zlk", "my report.txt"},
       kTwo,
       "R&D run (old).zlk",
       "R&D run (old).svd",
       "my report.txt"},
      {"one argument of two words", {"case 1"}, kWrong, "", "", ""},
      {"apostrophes of its own", {"'my case'", "out.txt"}, kTwo, "my case.zlk", "my case.svd", "out.txt"},
      {"escaped double quotes", {"\"my case\"", "out.txt"}, kTwo, "my case.zlk", "my case.svd", "out.txt"},
      // Its quote opens a stretch that no quote closes.
      {"a quote in the middle", {"a\"b c", "out.txt"}, kTwo, "a.zlk", "a.svd", "b c out.txt"},
      {"blank-only arguments around the names",
       {" ", "case1", "  ", "out.txt", ""},
       kTwo,
       "case1.zlk",
       "case1.svd",
       "out.txt"},
      {"only blank arguments", {" ", "   "}, kWrong, "", "", ""},
      {"a comma inside the quoted name still separates", {"a,b c"}, kTwo, "a.zlk", "a.svd", "b c"},
  };
  for (const NamesRow& row : rows) check_names(row, true);
}

TEST(TakeFileNamesTest, DisplayNamesOfQuotedNames) {
  FileNames names;
  const std::vector<const char*> arguments = {"\"my case\"", "out.txt"};
  ASSERT_EQ(take_file_names(arguments, names), kTwo);
  // Reused for all three names, so addquote has to blank the rest of the field: "out.txt" is
  // shorter than the quoted name written before it.
  FileName display;
  addquote(names.control.view(), display.span());
  // The name holds a real blank again and not the protected one, and that blank is why addquote
  // puts the quotes around it.
  EXPECT_EQ(display.trimmed(), "\"my case.zlk\"");
  addquote(names.svd.view(), display.span());
  EXPECT_EQ(display.trimmed(), "\"my case.svd\"");
  addquote(names.report.view(), display.span());
  // A name without a blank is passed on as it is, without quotes.
  EXPECT_EQ(display.trimmed(), "out.txt");
}

}  // namespace
}  // namespace eigspan
