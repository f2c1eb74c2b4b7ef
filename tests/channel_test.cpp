// Tests of the input channel: line reads, free-format reads of integers,
// reals and words, the three read outcomes, opening and closing. Every
// in-memory table runs with tiny block sizes too, so that tokens, line ends
// and carriage returns fall across block boundaries. They need no call of a
// particular system and run on every platform; the ones with FIFOs, pipes
// and child processes are in channel_posix_test.cpp.
#include "core/channel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace eigspan {
namespace {

// With a block of 1 each boundary between two bytes is also a block boundary, so a CR and its LF,
// or the two quotes of a doubled quote, arrive separately. 2, 3 and 7 move the boundaries to other
// places in the same input.
constexpr std::size_t kBlocks[] = {1, 2, 3, 7, Channel::kDefaultChunk};
// The largest std::size_t, an offset that no input here can reach, so a row that keeps this
// default reads through to its end.
constexpr std::size_t kNoFailure = static_cast<std::size_t>(-1);
constexpr float kInf = std::numeric_limits<float>::infinity();

// The result has exactly `width` characters: longer text is cut, shorter text is filled with
// blanks. pad("x", 12) gives x and eleven blanks. Comparing it with a view() therefore also checks
// the fill behind the text.
std::string pad(std::string_view text, std::size_t width = InputLine::kWidth) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

using testing::bits;

// Comparing these words instead of the enumerators makes a failed check print "error" or "end of
// file" rather than a bare value.
std::string name_of(ReadOutcome outcome) {
  switch (outcome) {
    case ReadOutcome::kOk:
      return "ok";
    case ReadOutcome::kError:
      return "error";
    case ReadOutcome::kEndOfFile:
      return "end of file";
  }
  // Reached only by a value that is none of the three enumerators; it also gives the function a
  // return on its last path.
  return "?";
}

// ---------------------------------------------------------------- line reads

struct LineCase {
  // Goes into the trace together with the block size, so a failure names its row.
  std::string name;
  // A plain literal ends at its first zero byte on the way into std::string. A row with zero bytes
  // has to pass the length too, as the UTF-16 row further down does.
  std::string bytes;
  std::vector<std::string> lines;  // as read, before the blank padding
  // The outcome of the one read that follows the last expected line.
  ReadOutcome last = ReadOutcome::kEndOfFile;
  std::size_t fail_at = kNoFailure;
};

// Two rules meet in this table. One CR directly before a line feed or the end of the file belongs
// to the line end and is dropped, while any other CR is text: "\r\r\n" leaves one CR. A line is
// cut at 500 characters, but its remaining bytes are still consumed, so the row with 5000
// characters goes on with "next" and not with the 501st character.
TEST(ChannelLineReadTest, TableOverBlockSizes) {
  // Exactly the length a line read keeps, so adding one character or one CR tests the limit from
  // the outside, and a500.substr(1) with its 499 characters from the inside.
  const std::string a500(500, 'a');
  const std::vector<LineCase> cases = {
      {"two lines", "ab\ncd\n", {"ab", "cd"}},
      {"last line without line feed", "ab\ncd", {"ab", "cd"}},
      {"empty file", "", {}},
      {"a lone line feed", "\n", {""}},
      {"empty lines are lines", "\n\nx\n\n", {"", "", "x", ""}},
      {"a shorter line after a longer one", "abcdef\nab\n", {"abcdef", "ab"}},
      {"crlf", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"cr at the end of a last line", "ab\r\ncd\r", {"ab", "cd"}},
      {"cr-only lines", "\r\n\r", {"", ""}},
      {"cr elsewhere kept", "a\rb\r\n\r\r\nab\r \n\rx\n", {"a\rb", "\r", "ab\r", "\rx"}},
      {"tab, blanks and case kept", "\tA b\n  Zz\t\n", {"\tA b", "  Zz\t"}},
      {"exactly 500 characters", a500 + "\nnext\n", {a500, "next"}},
      {"501 characters lose the last", a500 + "b\nnext\n", {a500, "next"}},
      {"5000 characters", a500 + std::string(4500, 'b') + "\nnext", {a500, "next"}},
      {"499 characters and crlf", a500.substr(1) + "\r\n", {a500.substr(1)}},
      {"500 characters and crlf", a500 + "\r\nnext\r\n", {a500, "next"}},
      {"a cr as the 501st character", a500 + "\r", {a500}},
      {"failure at the start", "ab\n", {}, ReadOutcome::kError, 0},
      {"failure inside line 2", "ab\ncd\n", {"ab"}, ReadOutcome::kError, 4},
      {"failure right after line 1", "ab\ncd\n", {"ab"}, ReadOutcome::kError, 3},
      {"failure inside a last line without line feed", "ab\ncd", {"ab"}, ReadOutcome::kError, 4},
      {"failure point at the end is no failure", "ab\ncd\n", {"ab", "cd"}, ReadOutcome::kEndOfFile, 6},
  };
  for (const LineCase& c : cases) {
    for (const std::size_t block : kBlocks) {
      SCOPED_TRACE(c.name + ", block " + std::to_string(block));
      // A new channel for each row and block size, so neither a position nor an error can carry
      // over from the run before.
      Channel channel(block);
      channel.open_memory(c.bytes, c.fail_at);
      // One InputLine serves all reads of a run. That is what gives the row with "abcdef" before
      // "ab" its meaning: the second read has to blank out the cdef left by the first.
      InputLine line;
      for (const std::string& expected : c.lines) {
        // A failing ASSERT returns from the test body, so the first wrong outcome ends the whole
        // table; a wrong text in the next check is reported and the loop goes on.
        ASSERT_EQ(name_of(channel.read_line(line)), name_of(ReadOutcome::kOk));
        EXPECT_EQ(line.view(), pad(expected));
      }
      // A last line without a line feed still counts as a line and is read as ok. The end of file
      // comes with the read after it, not together with its text.
      EXPECT_EQ(name_of(channel.read_line(line)), name_of(c.last));
      // Once at the end, it stays there.
      if (c.last == ReadOutcome::kEndOfFile) {
        EXPECT_EQ(name_of(channel.read_line(line)), name_of(c.last));
      }
    }
  }
}

// The byte-order mark: passed over at the very start of the file only,
// whole or not at all, whatever the block size.
TEST(ChannelLineReadTest, ByteOrderMarkAtTheStartOnly) {
  // A hex escape takes all hex digits that follow it, so "\xBF" and "ab" have to be separate
  // literals; joined, the a and b would become part of the escape. Before zcf no split is needed,
  // since z is not a hex digit. An incomplete mark such as EF BB must come back as text, although
  // the channel had to look at those bytes to decide.
  const std::vector<LineCase> cases = {
      {"a mark before the first line", "\xEF\xBB\xBFzcf\r\nab\n", {"zcf", "ab"}},
      {"a mark alone is no line", "\xEF\xBB\xBF", {}},
      {"a mark and an empty line", "\xEF\xBB\xBF\n", {""}},
      {"only the first of two marks", "\xEF\xBB\xBF\xEF\xBB\xBFzcf", {"\xEF\xBB\xBFzcf"}},
      {"a mark after a blank is text", " \xEF\xBB\xBFzcf", {" \xEF\xBB\xBFzcf"}},
      {"a mark on line 2 is text",
       "zcf\n\xEF\xBB\xBF"
       "ab",
       {"zcf",
        "\xEF\xBB\xBF"
        "ab"}},
      {"the start of a mark is text", "\xEF\xBB", {"\xEF\xBB"}},
      {"a mark cut by a line feed", "\xEF\xBB\nab", {"\xEF\xBB", "ab"}},
      {"a UTF-16 mark is text", std::string("\xFF\xFEz\0c\0", 6), {std::string("\xFF\xFEz\0c\0", 6)}},
      {"a failure inside the mark", "\xEF\xBB\xBFzcf\n", {}, ReadOutcome::kError, 2},
      {"a failure right after the mark", "\xEF\xBB\xBFzcf\n", {}, ReadOutcome::kError, 3},
  };
  for (const LineCase& c : cases) {
    for (const std::size_t block : kBlocks) {
      SCOPED_TRACE(c.name + ", block " + std::to_string(block));
      Channel channel(block);
      channel.open_memory(c.bytes, c.fail_at);
      // Has to come before the first read, because the mark counts only at position 0. The call
      // reports nothing here: in the rows that fail at byte 2 or 3 the error appears in the read
      // that follows.
      channel.skip_byte_order_mark();
      InputLine line;
      for (const std::string& expected : c.lines) {
        ASSERT_EQ(name_of(channel.read_line(line)), name_of(ReadOutcome::kOk));
        EXPECT_EQ(line.view(), pad(expected));
        channel.skip_byte_order_mark();  // past the start it does nothing
      }
      EXPECT_EQ(name_of(channel.read_line(line)), name_of(c.last));
    }
  }
}

TEST(ChannelTest, ByteOrderMarkSkippedFromAFileAndThePositionAfterIt) {
  const std::string bytes = "\xEF\xBB\xBFSVD\nab\n";
  // With blocks of two bytes the three-byte mark is split across two blocks.
  Channel channel(2);
  channel.open_memory(bytes);
  channel.skip_byte_order_mark();
  EXPECT_EQ(channel.position(), 3u);  // where a reader by stretches starts
  InputLine line;
  ASSERT_EQ(name_of(channel.read_line(line)), "ok");
  EXPECT_EQ(line.trimmed(), "SVD");
  // The mark takes 3 bytes and "SVD\n" another 4, so the next line starts at byte 7. The position
  // counts the bytes passed over, including the line feed, and not the length of the trimmed text.
  EXPECT_EQ(channel.position(), 7u);
}

// The signs follow the convention of a Fortran IOSTAT value: zero for success, negative for the
// end, positive for an error. For the last two only the sign is fixed, so callers should test the
// sign and not a particular number.
TEST(ChannelTest, StatusValues) {
  EXPECT_EQ(read_status(ReadOutcome::kOk), 0);
  EXPECT_LT(read_status(ReadOutcome::kEndOfFile), 0);
  EXPECT_GT(read_status(ReadOutcome::kError), 0);
}

TEST(ChannelTest, ReadsOnAClosedChannelAreErrors) {
  // Never given a source at all, which must behave like a channel that was closed again.
  Channel never_opened;
  InputLine line;
  float value = 0.0f;
  EXPECT_EQ(name_of(never_opened.read_line(line)), name_of(ReadOutcome::kError));

  Channel channel(3);
  // The line "1.5" is still unread when the channel is closed. With blocks of 3 bytes part of it
  // may already be buffered, and neither read after the close may hand it out.
  channel.open_memory("ab\n1.5\n");
  ASSERT_EQ(name_of(channel.read_line(line)), name_of(ReadOutcome::kOk));
  channel.close();
  EXPECT_EQ(name_of(channel.read_line(line)), name_of(ReadOutcome::kError));
  EXPECT_EQ(name_of(channel.read_reals({&value, 1})), name_of(ReadOutcome::kError));
  channel.close();  // closing twice does nothing

  // A new source starts at its own line 1, nothing left over from the old.
  channel.open_memory("new\n");
  ASSERT_EQ(name_of(channel.read_line(line)), name_of(ReadOutcome::kOk));
  EXPECT_EQ(line.trimmed(), "new");
  // End of file and not an error: opening a new source also clears the closed state, and the
  // unread "1.5" of the old source does not turn up behind "new".
  EXPECT_EQ(name_of(channel.read_line(line)), name_of(ReadOutcome::kEndOfFile));
}

// ------------------------------------------------------- free-format reads

// One free-format read of `count` items from `input`, then one line read
// that shows where the read left the position: `next` is the line it gives
// (trimmed), or no value for end of file. `next` is only looked at after an
// ok read.
template <class T>
struct FreeCase {
  // The defaults keep the rows short. An error or end-of-file row gives no values, and an ok row
  // without a next line claims that the read used up the whole input.
  FreeCase(std::string input_bytes, std::size_t item_count, ReadOutcome read_outcome,
           std::vector<T> expected_values = std::vector<T>(),
           std::optional<std::string> next_line = std::optional<std::string>())
      : input(std::move(input_bytes)),
        count(item_count),
        outcome(read_outcome),
        values(std::move(expected_values)),
        next(std::move(next_line)) {}
  std::string input;
  // The number of items asked for, which may be fewer than the input offers: "7 8 9\nnext" with 1
  // takes the 7 and leaves the position at "next".
  std::size_t count;
  ReadOutcome outcome;
  // An ok row must list exactly `count` values, since the table compares the two sizes before it
  // looks at the items.
  std::vector<T> values;
  std::optional<std::string> next;
};

// T is the type written in the rows and Item the type the channel fills; for words these are
// std::string and Word. Neither Item nor its link to T can be deduced, so callers name both and
// leave Read and Same to the lambdas.
template <class T, class Item, class Read, class Same>
void run_free_format_table(const std::vector<FreeCase<T>>& cases, Read read, Same same) {
  for (const FreeCase<T>& c : cases) {
    for (const std::size_t block : kBlocks) {
      // Some inputs run to 1000 characters and more, so the trace shows the first 80.
      SCOPED_TRACE("input \"" + c.input.substr(0, 80) + "\", block " + std::to_string(block));
      Channel channel(block);
      channel.open_memory(c.input);
      std::vector<Item> items(c.count);
      const ReadOutcome outcome = read(channel, std::span<Item>(items));
      ASSERT_EQ(name_of(outcome), name_of(c.outcome));
      // After an error or an end of file neither the items nor the position are looked at; the
      // loop goes on with the next block size.
      if (outcome != ReadOutcome::kOk) continue;
      // Keeps the loop below from indexing past the expected values when a row is written with too
      // few of them.
      ASSERT_EQ(items.size(), c.values.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        same(items[i], c.values[i]);
      }
      // The line read shows that a free-format read finishes its last line: what follows the last
      // item there is dropped, and the next read starts behind the line feed.
      InputLine line;
      if (c.next) {
        ASSERT_EQ(name_of(channel.read_line(line)), name_of(ReadOutcome::kOk));
        EXPECT_EQ(line.trimmed(), *c.next);
      } else {
        EXPECT_EQ(name_of(channel.read_line(line)), name_of(ReadOutcome::kEndOfFile));
      }
    }
  }
}

constexpr ReadOutcome kOk = ReadOutcome::kOk;
constexpr ReadOutcome kError = ReadOutcome::kError;
constexpr ReadOutcome kEof = ReadOutcome::kEndOfFile;

// Repeat counts and gaps need the closest look. "5*7 8" read for 2 items gives 7 7 and drops the
// three spare repeats with the rest of the line. A gap between two commas is an error even when a
// line end lies in it, as in "5,\n,6", but "1," followed by the end of the data is an end of file.
// "5;" fails with one item wanted, so the character right after the last value counts too.
TEST(ChannelFreeFormatTest, Integers) {
  // Leading zeros must not count as overflow: the token has 1001 digits but the value 5.
  const std::string long_five = std::string(1000, '0') + "5";
  const std::vector<FreeCase<std::int32_t>> cases = {
      {"12 +12 -3\n", 3, kOk, {12, 12, -3}},
      {"2147483647 -2147483647\n", 2, kOk, {2147483647, -2147483647}},
      {long_five + "\n", 1, kOk, {5}},
      // Separators, line ends and empty lines.
      {"1,2 , 3 ,4, 5\n", 5, kOk, {1, 2, 3, 4, 5}},
      {"1\t2\r3\t,\t4\n", 4, kOk, {1, 2, 3, 4}},
      {"1\n\n   \n2\r\n\r\n3 4\nnext\n", 3, kOk, {1, 2, 3}, "next"},
      {"1,\n2\n", 2, kOk, {1, 2}},
      {"7 8 9\nnext\nlast\n", 1, kOk, {7}, "next"},
      {"7\n", 1, kOk, {7}},
      {"7", 1, kOk, {7}},
      // Repeat counts.
      {"3*7 1\n", 4, kOk, {7, 7, 7, 1}},
      {"3*-7\n", 3, kOk, {-7, -7, -7}},
      {"5*7 8\nnext\n", 2, kOk, {7, 7}, "next"},
      {"99999999999999999999*4\n", 2, kOk, {4, 4}},
      {"3* 7\n", 3, kError},
      {"3*\n7\n", 3, kError},
      {"0*7\n", 1, kError},
      {"-2*7\n", 2, kError},
      {"2*3*4\n", 2, kError},
      // Not integers.
      {"12.0\n", 1, kError},
      {"1e3\n", 1, kError},
      {"+\n", 1, kError},
      {"- 5\n", 1, kError},
      {"2147483648\n", 1, kError},
      {"1 abc 3\n", 3, kError},
      {"5;\n", 1, kError},
      {"5;6\n", 2, kError},
      {"1/2\n", 1, kError},
      // Null values and the slash.
      {",5\n", 1, kError},
      {"5,,6\n", 2, kError},
      {"5, ,6\n", 2, kError},
      {"5,\n,6\n", 2, kError},
      {"/\n", 1, kError},
      {"1 / 2\n", 2, kError},
      // The file ends first.
      {"", 1, kEof},
      {"\n\n  \n", 1, kEof},
      {"1\n2\n", 3, kEof},
      {"1,", 2, kEof},
  };
  run_free_format_table<std::int32_t, std::int32_t>(
      cases, [](Channel& ch, std::span<std::int32_t> items) { return ch.read_integers(items); },
      [](std::int32_t got, std::int32_t want) { EXPECT_EQ(got, want); });
}

TEST(ChannelFreeFormatTest, Reals) {
  // This is 1 + 2^-24, a tie that goes to the even neighbour 1.0. A single 1 placed 1000 zeros
  // later lifts the value above the tie, so the result must be the next float, 0x3F800001. A
  // reader that looks at a limited number of digits would miss it.
  const std::string midpoint = "1.000000059604644775390625";  // halfway between 1 and the next float
  // An exponent may follow e, d or a sign alone: "1.5-3" is 0.0015. The range rows sit close to
  // the rounding limits. 3.40282356e38 still rounds down to the largest float, while 3.4028236e38
  // overflows and is an error. 7.1e-46 is just above half of the smallest subnormal and rounds up
  // to it; 7e-46 is just below and gives zero. So overflow fails, but underflow is an ok read that
  // keeps the sign.
  const std::vector<FreeCase<float>> cases = {
      {"1 -.5 1.5E-3 1.5d-3 1.5-3 1.5D+3 1.5e+3 1.5+3 12.0 7.\n",
       10,
       kOk,
       {1.0f, -0.5f, 0.0015f, 0.0015f, 0.0015f, 1500.0f, 1500.0f, 1500.0f, 12.0f, 7.0f}},
      {"1.0 2.0\n3.0 4.0\nnext\n", 3, kOk, {1.0f, 2.0f, 3.0f}, "next"},
      {"1.0,2.0 , 3.0\n", 3, kOk, {1.0f, 2.0f, 3.0f}},
      {"1.0\n\n2.0\n3.0\n", 3, kOk, {1.0f, 2.0f, 3.0f}},
      {"1.5\t2.5\r3.5\r\nnext", 3, kOk, {1.5f, 2.5f, 3.5f}, "next"},
      {"2*1.5 3\n", 3, kOk, {1.5f, 1.5f, 3.0f}},
      {"3*2.5e-1\n", 2, kOk, {0.25f, 0.25f}},
      {"0.1 -0 +0.0\n", 3, kOk, {0.1f, -0.0f, 0.0f}},
      // Correct rounding, also far beyond 19 digits.
      {midpoint + "\n", 1, kOk, {1.0f}},
      {midpoint + std::string(1000, '0') + "1\n", 1, kOk, {std::bit_cast<float>(0x3F800001u)}},
      {"16777217 16777219\n", 2, kOk, {16777216.0f, 16777220.0f}},
      // Special values and the ends of the range.
      {"inf -inf Infinity +INF NaN\n",
       5,
       kOk,
       {kInf, -kInf, kInf, kInf, std::numeric_limits<float>::quiet_NaN()}},
      {"3.4028235e38 3.40282356e38 -3.40282356E38\n",
       3,
       kOk,
       {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max()}},
      {"1e-40 1e-39 1.4e-45 7.1e-46\n",
       4,
       kOk,
       {std::bit_cast<float>(0x000116C2u), std::bit_cast<float>(0x000AE398u),
        std::bit_cast<float>(0x00000001u), std::bit_cast<float>(0x00000001u)}},
      {"7e-46 1e-50 -1e-50 1e-99999999999\n", 4, kOk, {0.0f, 0.0f, -0.0f, 0.0f}},
      {"1e39\n", 1, kError},
      {"-1e39\n", 1, kError},
      {"3.4028236e38\n", 1, kError},
      {"1e99999999999\n", 1, kError},
      // Not reals.
      {"1.0 abc 3.0\n", 3, kError},
      {"1.5e\n", 1, kError},
      {"e5\n", 1, kError},
      {".\n", 1, kError},
      {"-\n", 1, kError},
      {"1.2.3\n", 1, kError},
      {"1.5E-3x\n", 1, kError},
      {"infinit\n", 1, kError},
      {"1.5;\n", 1, kError},
      {"1.5/\n", 1, kError},
      {"1.5 2*\n", 3, kError},
      // Null values and the slash.
      {",1.0\n", 1, kError},
      {"1.0,,2.0\n", 2, kError},
      {"1.0 / 2.0\n", 2, kError},
      // The file ends first.
      {"1.0\n2.0\n", 3, kEof},
      {"", 1, kEof},
  };
  // Comparing bit patterns tells -0.0 from 0.0, which == would treat as equal, and lets a NaN
  // match, which == would refuse.
  run_free_format_table<float, float>(
      cases, [](Channel& ch, std::span<float> items) { return ch.read_reals(items); },
      [](float got, float want) { EXPECT_EQ(bits(got), bits(want)); });
}

// Words follow other rules than numbers. An asterisk makes no repeat count, so "3*" is a word, and
// a slash matters only at the start of an item: "c/d" is read, "/abc" is an error. Quotes count
// only at the start as well, hence "it's" stays whole. Inside quotes a doubled quote gives one, a
// line end is an error, and the closing quote must be followed by a separator or a line end.
TEST(ChannelFreeFormatTest, Words) {
  // Only the first 12 characters are kept, but the whole token has to be consumed; otherwise the
  // 13th w would begin the second word.
  const std::string long_word(10000, 'w');
  const std::vector<FreeCase<std::string>> cases = {
      {"alpha log 0.5 10.0\nnext\n", 2, kOk, {"alpha", "log"}, "next"},
      {"abcdefghijklmno x\n", 2, kOk, {"abcdefghijkl", "x"}},
      {long_word + " second\n", 2, kOk, {"wwwwwwwwwwww", "second"}},
      {"ALPHA Log\n", 2, kOk, {"ALPHA", "Log"}},
      {"a\n\nb\n", 2, kOk, {"a", "b"}},
      {"a,b , c\td\re\n", 5, kOk, {"a", "b", "c", "d", "e"}},
      {"a\r\nb\r\n", 2, kOk, {"a", "b"}},
      // Between quotes or apostrophes.
      {"'a b' \"c,d\" 'x'\n", 3, kOk, {"a b", "c,d", "x"}},
      {"'it''s' \"say \"\"hi\"\"\"\n", 2, kOk, {"it's", "say \"hi\""}},
      {"\"it's\" 'say \"hi\"'\n", 2, kOk, {"it's", "say \"hi\""}},
      {"'' x\n", 2, kOk, {"", "x"}},
      {"'abcdefghijklmno'\n", 1, kOk, {"abcdefghijkl"}},
      {"'a b',next\n", 1, kOk, {"a b"}},
      {"'abc\n", 1, kError},
      {"'abc\ndef'\n", 1, kError},
      {"'abc", 1, kError},
      {"'abc'def\n", 1, kError},
      // Taken as written: digits, asterisks, semicolons, slashes inside.
      {"1abc 2*x 3*\n", 3, kOk, {"1abc", "2*x", "3*"}},
      {"12.5 -3\n", 2, kOk, {"12.5", "-3"}},
      {"a;b c/d\n", 2, kOk, {"a;b", "c/d"}},
      {"it's x\n", 2, kOk, {"it's", "x"}},
      // Null values and the slash.
      {"/abc\n", 1, kError},
      {",a\n", 1, kError},
      {"a,,b\n", 2, kError},
      // The file ends first.
      {"a", 2, kEof},
      {"", 1, kEof},
  };
  // Each Word is compared over its full width, so "x" has to be followed by blanks, and the empty
  // quoted word '' has to be all blanks.
  run_free_format_table<std::string, Word>(
      cases, [](Channel& ch, std::span<Word> items) { return ch.read_words(items); },
      [](const Word& got, const std::string& want) { EXPECT_EQ(got.view(), pad(want, Word::kWidth)); });
}

TEST(ChannelFreeFormatTest, ReadsStartOnTheLineAfterTheLastRead) {
  for (const std::size_t block : kBlocks) {
    SCOPED_TRACE("block " + std::to_string(block));
    Channel channel(block);
    // Most lines carry more than the reads below ask for. The surplus 5 and "extra" must vanish
    // with their lines, and the last line has no line feed.
    channel.open_memory("head 1 2\n3 4 5\n6\nname log extra\n\"a b\" none\n7.5 8.5");
    InputLine line;
    std::int32_t ints[3];
    Word words[2];
    float reals[2];
    ASSERT_EQ(name_of(channel.read_line(line)), "ok");
    EXPECT_EQ(line.trimmed(), "head 1 2");  // a line read consumes the whole line
    ASSERT_EQ(name_of(channel.read_integers({ints, 2})), "ok");
    EXPECT_EQ(ints[0], 3);
    EXPECT_EQ(ints[1], 4);
    // Gives 6 and not 5: the read before it took 3 and 4 and then left the rest of its line
    // behind.
    ASSERT_EQ(name_of(channel.read_integers({ints, 1})), "ok");
    EXPECT_EQ(ints[0], 6);
    ASSERT_EQ(name_of(channel.read_words({words, 2})), "ok");
    EXPECT_EQ(words[0].trimmed(), "name");
    EXPECT_EQ(words[1].trimmed(), "log");
    ASSERT_EQ(name_of(channel.read_words({words, 2})), "ok");
    EXPECT_EQ(words[0].trimmed(), "a b");
    EXPECT_EQ(words[1].trimmed(), "none");
    ASSERT_EQ(name_of(channel.read_reals({reals, 2})), "ok");
    EXPECT_EQ(reals[0], 7.5f);
    EXPECT_EQ(reals[1], 8.5f);
    // Nothing follows 8.5, so a further read is an end of file and not an error, although the data
    // stopped without a line feed.
    EXPECT_EQ(name_of(channel.read_reals({reals, 1})), "end of file");
  }
}

TEST(ChannelFreeFormatTest, ALongLineOfValuesIsReadWhole) {
  // Far beyond the 500 characters that a line read keeps.
  constexpr std::size_t kCount = 50000;
  std::string text;
  // Gives "0.25,1.5 2.5 3.25," and so on, so commas and blanks both occur as separators. The line
  // grows to more than 400000 characters.
  for (std::size_t i = 0; i < kCount; ++i) text += std::to_string(i) + (i % 3 == 0 ? ".25," : ".5 ");
  text += "\nnext\n";
  for (const std::size_t block : {std::size_t{7}, Channel::kDefaultChunk}) {
    SCOPED_TRACE("block " + std::to_string(block));
    Channel channel(block);
    channel.open_memory(text);
    std::vector<float> values(kCount);
    ASSERT_EQ(name_of(channel.read_reals(values)), "ok");
    // Counting the mismatches gives one message with their number instead of up to 50000 separate
    // ones.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < kCount; ++i)
      if (values[i] != static_cast<float>(static_cast<double>(i) + (i % 3 == 0 ? 0.25 : 0.5))) ++wrong;
    EXPECT_EQ(wrong, 0u);
    InputLine line;
    ASSERT_EQ(name_of(channel.read_line(line)), "ok");
    EXPECT_EQ(line.trimmed(), "next");

    // Only the first value wanted: the rest of the long line is skipped.
    channel.open_memory(text);
    // The same channel is opened again on the same text without a close. One value is taken, and
    // nearly the whole line has to be passed over to reach "next".
    ASSERT_EQ(name_of(channel.read_reals({values.data(), 1})), "ok");
    EXPECT_EQ(values[0], 0.25f);
    ASSERT_EQ(name_of(channel.read_line(line)), "ok");
    EXPECT_EQ(line.trimmed(), "next");
  }
}

// Bytes that arrived before the failure may look like a complete item. With the failure at byte 2
// the channel has seen "1.", which is a valid real by itself, yet the read must report the error
// and not accept the value.
TEST(ChannelFreeFormatTest, FailingSourceIsAnErrorNotAnEnd) {
  const std::string text = "1.0 2.0\n3.0\n";
  for (const std::size_t block : kBlocks) {
    SCOPED_TRACE("block " + std::to_string(block));
    Channel channel(block);
    float reals[3];
    for (const std::size_t fail_at : {std::size_t{0}, std::size_t{2}, std::size_t{8}, std::size_t{10}}) {
      channel.open_memory(text, fail_at);
      EXPECT_EQ(name_of(channel.read_reals(reals)), "error") << "failing at byte " << fail_at;
    }
    Word words[2];
    // The source fails inside the quoted word, after the blank. This must differ from an unclosed
    // quote only in its cause, since both give an error.
    channel.open_memory("'a b' c\n", 3);
    EXPECT_EQ(name_of(channel.read_words(words)), "error");
    // Here the bytes "a b" arrive, which would make two whole words; the failure in the middle of
    // bcd must win.
    channel.open_memory("a bcd\n", 3);
    EXPECT_EQ(name_of(channel.read_words(words)), "error");
  }
}

// ------------------------------------------------------------ real files

using ChannelFileTest = testing::TempDirTest;

// One channel goes through all the files, so each open also shows that nothing remains from the
// file before. open returns 0 for success, and the refusals are checked only as nonzero, because
// the number may depend on the system.
TEST_F(ChannelFileTest, OpensOnlyWhatCanBeReadAsAFile) {
  Channel channel;
  InputLine line;
  const std::string path = write("case.zlk", "zcf\r\nsecond");
  ASSERT_EQ(channel.open(path + "    "), 0);  // trailing blanks are not part of the name
  ASSERT_EQ(name_of(channel.read_line(line)), "ok");
  EXPECT_EQ(line.trimmed(), "zcf");
  ASSERT_EQ(name_of(channel.read_line(line)), "ok");
  EXPECT_EQ(line.trimmed(), "second");
  EXPECT_EQ(name_of(channel.read_line(line)), "end of file");
  channel.close();

  ASSERT_EQ(channel.open(write("mark.zlk", "\xEF\xBB\xBFzcf\r\n")), 0);
  channel.skip_byte_order_mark();
  ASSERT_EQ(name_of(channel.read_line(line)), "ok");
  EXPECT_EQ(line.trimmed(), "zcf");
  EXPECT_EQ(name_of(channel.read_line(line)), "end of file");

  // The previous file is still open at this point: open replaces the current source without a
  // close in between.
  ASSERT_EQ(channel.open(write("empty.zlk", "")), 0);
  EXPECT_EQ(name_of(channel.read_line(line)), "end of file");

  EXPECT_NE(channel.open((dir_ / "missing.zlk").string()), 0);
  // A directory has to be refused by open itself. On some systems a directory can be opened like a
  // file and only the first read fails, which would be too late here.
  EXPECT_NE(channel.open(dir_.string()), 0);
  EXPECT_NE(channel.open(" " + path), 0);  // a leading blank is part of the name
  EXPECT_NE(channel.open(""), 0);
  EXPECT_EQ(name_of(channel.read_line(line)), "error");  // a failed open leaves the channel closed
}

}  // namespace
}  // namespace eigspan
