// Tests of the message writer: the block of lines that writmess makes of a
// message text, byte for byte.
#include "core/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "platform/output.h"
#include "test_support.h"

namespace eigspan {
namespace {

using testing::repeat;

std::string blanks(std::size_t n) { return std::string(n, ' '); }
std::string letters(std::size_t n) { return std::string(n, 'x'); }

// Trailing blanks in a listed line count: a line broken at a blank keeps that blank at its end, so
// the table spells it out.
struct Case {
  const char* name;
  std::string text;                // put into the 500-character message buffer
  std::vector<std::string> lines;  // the output lines, each ended by a newline
};

TEST(WritmessTest, WrapsTheMessageBuffer) {
  // Text that does not fit in 78 characters breaks after the last blank in reach, or after
  // character 78 if there is none; tabs are no place to break. Later lines are indented by the
  // leading blanks plus two, but by 22 when there are 25. In worked example 3 the only blank
  // stands first, so the first line of text is that blank alone; the 90 letters follow behind
  // three blanks as 75 and 15, since 3 + 75 = 78.
  const std::vector<Case> cases = {
      {"worked example 1",
       " This is a sample text of several words that shows where the writer breaks a line and how far it "
       "indents the lines that follow it.",
       {"", " This is a sample text of several words that shows where the writer breaks a ",
        "   line and how far it indents the lines that follow it."}},
      {"worked example 2",
       "   Three leading blanks start this sample text, so the lines after the first one are indented by "
       "five blanks instead of three.",
       {"", "   Three leading blanks start this sample text, so the lines after the first ",
        "     one are indented by five blanks instead of three."}},
      {"worked example 3", " " + letters(90), {"", " ", "   " + letters(75), "   " + letters(15)}},
      {"blank text", "", {""}},
      {"trimmed length 78 with blanks", repeat("abcd ", 15) + "xyz", {"", repeat("abcd ", 15) + "xyz"}},
      {"trimmed length 78 without a blank", letters(78), {"", letters(78)}},
      {"79 letters", letters(79), {"", letters(78), "  x"}},
      {"a 90-letter word", letters(90), {"", letters(78), "  " + letters(12)}},
      {"77 letters, two blanks, 10 letters",
       letters(77) + "  " + "abcdefghij",
       {"", letters(77) + " ", "   abcdefghij"}},
      {"a run of blanks cut by the window",
       letters(70) + blanks(20) + "abcdefghij",
       {"", letters(70) + blanks(8), "  " + blanks(12) + "abcdefghij"}},
      {"25 leading blanks and many words",
       blanks(25) + repeat("abcd ", 29) + "abcd",
       {"", blanks(25) + repeat("abcd ", 10), blanks(22) + repeat("abcd ", 11),
        blanks(22) + repeat("abcd ", 8) + "abcd"}},
      {"25 leading blanks and a long word",
       blanks(25) + letters(60),
       {"", blanks(25), blanks(22) + letters(56), blanks(22) + letters(4)}},
      {"words separated by tabs only",
       repeat("abcd\t", 29) + "abcd",
       {"", (repeat("abcd\t", 29) + "abcd").substr(0, 78),
        "  " + (repeat("abcd\t", 29) + "abcd").substr(78)}},
      {"a message of the run, naming a long file",
       " Cannot open SVD file \"my run/" + letters(150) + ".svd\".",
       {"", " Cannot open SVD file \"my ", "   run/" + letters(71), "   " + letters(75),
        "   " + letters(4) + ".svd\"."}},
  };
  for (const Case& c : cases) {
    const MessageBuffer buffer(c.text);
    StringOutput out;
    writmess(out, buffer.view());
    // Each row's first entry is the empty line that opens a message, so the blank text expects a
    // single newline.
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\n";
    // The comparison covers the whole output, so a missing final newline or a surplus line fails
    // too. The loop goes on after a failure, and the name tells which row it was.
    EXPECT_EQ(out.text(), expected) << c.name;
    // Every line holds at most 78 characters.
    for (std::size_t start = 0, end; (end = out.text().find('\n', start)) != std::string::npos;
         start = end + 1)
      EXPECT_LE(end - start, 78u) << c.name;
  }
}

// Here the text arrives at its own length and not in the 500-character buffer, so the result may
// not depend on blanks that fill up its end.
TEST(WritmessTest, TextsOfAnyDeclaredLength) {
  StringOutput empty;
  writmess(empty, "");
  EXPECT_EQ(empty.text(), "\n");

  // The one trailing blank is dropped and the two leading ones stay.
  StringOutput short_text;
  writmess(short_text, "  ab ");
  EXPECT_EQ(short_text.text(), "\n  ab\n");

  // Successive messages each begin with their own empty line.
  StringOutput two;
  writmess(two, " one");
  writmess(two, " two");
  EXPECT_EQ(two.text(), "\n one\n\n two\n");
}

}  // namespace
}  // namespace eigspan
