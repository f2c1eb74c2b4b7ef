// Fuzz target: the input channel's line reads and free-format reads on
// bytes in memory, with a small block size and a read failure at a given
// offset.
//
// Input, through FuzzedDataProvider: from the end, the block size (1 to
// 64), whether and where reading fails, up to 24 reads (line read, or a
// free-format read of 1 to 8 integers, reals or words), and whether a UTF-8
// byte-order mark at the start is passed over first; the rest, from the
// start, is the file's contents.
//
// Invariants:
// - The same reads on a channel with the default block give the same
//   outcomes and the same values bit for bit: block boundaries never show.
// - Once a read ends at end of file, every later read does too; a source
//   that fails before its end never gives end of file.
// - Line reads alone give exactly the file's lines: the bytes up to each line
//   feed, less one carriage return at the end, cut to 500 characters and
//   blank-padded; then end of file. With the mark passed over, the lines are
//   those of the bytes after a mark of three bytes at the very start.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/channel.h"
#include "fuzz_support.h"

namespace {

using eigspan::Channel;
using eigspan::ReadOutcome;

struct Read {
  std::uint8_t kind;  // 0 line, 1 integers, 2 reals, 3 words
  std::size_t count;
};

// Performs `reads` and returns a record of every outcome and value.
std::string trace(Channel& channel, const std::vector<Read>& reads, bool can_end) {
  std::string out;
  bool ended = false;
  for (const Read& r : reads) {
    ReadOutcome outcome = ReadOutcome::kError;
    std::string values;
    switch (r.kind) {
      case 0: {
        eigspan::InputLine line;
        outcome = channel.read_line(line);
        if (outcome == ReadOutcome::kOk) values.assign(line.view());
        break;
      }
      case 1: {
        std::int32_t items[8] = {};
        outcome = channel.read_integers({items, r.count});
        if (outcome == ReadOutcome::kOk)
          values.assign(reinterpret_cast<const char*>(items), r.count * sizeof items[0]);
        break;
      }
      case 2: {
        float items[8] = {};
        outcome = channel.read_reals({items, r.count});
        if (outcome == ReadOutcome::kOk)
          values.assign(reinterpret_cast<const char*>(items), r.count * sizeof items[0]);
        break;
      }
      default: {
        eigspan::Word items[8];
        outcome = channel.read_words({items, r.count});
        if (outcome == ReadOutcome::kOk)
          for (std::size_t i = 0; i < r.count; ++i) values.append(items[i].view());
        break;
      }
    }
    if (ended)
      eigspan_fuzz::check(outcome == ReadOutcome::kEndOfFile, "a read after end of file did not end there");
    if (outcome == ReadOutcome::kEndOfFile) {
      eigspan_fuzz::check(can_end, "end of file from a source that fails before its end");
      ended = true;
    }
    out.push_back(static_cast<char>('0' + static_cast<int>(outcome)));
    out.append(values);
    out.push_back('|');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const auto block = provider.ConsumeIntegralInRange<std::size_t>(1, 64);
  const bool failing = provider.ConsumeBool();
  const std::size_t fail_at =
      failing ? provider.ConsumeIntegralInRange<std::size_t>(0, size) : static_cast<std::size_t>(-1);
  std::vector<Read> reads(provider.ConsumeIntegralInRange<std::size_t>(0, 24));
  for (Read& r : reads) {
    const auto op = provider.ConsumeIntegral<std::uint8_t>();
    r.kind = op & 3;
    r.count = 1 + ((op >> 2) & 7);
  }
  const bool skip_mark = provider.ConsumeBool();
  const std::string bytes = provider.ConsumeRemainingBytesAsString();
  const bool can_end = fail_at >= bytes.size();

  Channel small(block);
  static Channel large;
  small.open_memory(bytes, fail_at);
  large.open_memory(bytes, fail_at);
  if (skip_mark) {
    small.skip_byte_order_mark();
    large.skip_byte_order_mark();
  }
  const std::string a = trace(small, reads, can_end);
  const std::string b = trace(large, reads, can_end);
  eigspan_fuzz::check(a == b, "the block size changed what the reads gave");

  // Line reads alone, against the lines of the bytes.
  small.open_memory(bytes);
  std::size_t start = 0;
  if (skip_mark) {
    small.skip_byte_order_mark();
    if (bytes.starts_with("\xEF\xBB\xBF")) start = 3;
  }
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
    if (end == std::string::npos) end = bytes.size();
    std::string expected = bytes.substr(start, end - start);
    if (!expected.empty() && expected.back() == '\r') expected.pop_back();
    expected.resize(eigspan::InputLine::kWidth, ' ');
    eigspan::InputLine line;
    eigspan_fuzz::check(small.read_line(line) == ReadOutcome::kOk, "a line read did not end ok");
    eigspan_fuzz::check(line.view() == expected, "a line read differs from the line");
    start = next;
  }
  eigspan::InputLine line;
  eigspan_fuzz::check(small.read_line(line) == ReadOutcome::kEndOfFile, "no end of file after the last line");
  return 0;
}
