// Fuzz target: the control-file reader on any file contents.
//
// Input: the control file's contents. They are read three times:
//   A. by ctlread, from a scratch file that it opens by name (default block);
//   B. by ctlscan, from memory through a block of 1 to 13 bytes (by the
//      input's size);
//   C. the same as B on a device that fails at an offset taken from a hash
//      of the input.
//
// Invariants:
// - A and B give the same failure flag, message, parameter table, adjustable
//   count and screen text (A's with the reading line before it).
// - A failure leaves exactly one of the reader's messages; the screen shows
//   the read-ok line only before the no-adjustable message.
// - A success has at least one and at most as many adjustable parameters as
//   parameters, lower-case names and only the four transformation codes.
// - C gives B's result, or the read-error message where B needed the bytes
//   past the failure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/channel.h"
#include "core/control_file.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "platform/output.h"

namespace {

struct Result {
  int flag = 0;
  std::string message;
  std::string screen;
  std::string table;
  std::int32_t adjustable = -7;

  bool operator==(const Result&) const = default;
};

// Runs ctlread on the file (no bytes) or ctlscan on `bytes` in memory.
Result read_control(const std::string& path, std::string_view bytes, bool from_file, std::size_t block,
                    std::size_t fail_at = static_cast<std::size_t>(-1)) {
  eigspan::Channel& channel = eigspan_fuzz::channel_for(block);
  eigspan::StringOutput screen;
  eigspan::ParameterTable table;
  eigspan::MessageBuffer message;
  Result r;
  if (from_file) {
    r.flag = eigspan::ctlread(eigspan::FileName(path), channel, screen, table, r.adjustable, message);
  } else {
    channel.open_memory(bytes, fail_at);
    r.flag = eigspan::ctlscan(path, channel, screen, table, r.adjustable, message);
  }
  r.message.assign(message.view().substr(0, eigspan::trimmed_length(message.view())));
  r.screen = screen.text();
  if (r.flag != 0) {
    r.adjustable = -7;  // not defined after a failure
    return r;
  }
  r.table = std::to_string(table.size()) + ":";
  std::int32_t adjustable = 0;
  for (std::int32_t i = 0; i < table.size(); ++i) {
    const auto entry = static_cast<std::size_t>(i);
    const std::int32_t code = table.code(entry);
    eigspan_fuzz::check(code == 1 || code == 0 || code == -1 || code == -1000000, "a code not in the table");
    if (code >= 0) ++adjustable;
    for (char c : table.name(entry))
      eigspan_fuzz::check(c < 'A' || c > 'Z', "a name with an upper-case letter");
    r.table.append(table.name(entry));
    r.table.append(std::to_string(code) + ";");
  }
  eigspan_fuzz::check(adjustable == r.adjustable && adjustable >= 1, "the adjustable count");
  return r;
}

// The parameter count as the reader takes it (the first value from line 4
// on), or 0 when the file has none.
std::int32_t parameter_count(std::string_view bytes) {
  static eigspan::Channel channel;
  channel.open_memory(bytes);
  eigspan::InputLine line;
  std::int32_t count = 0;
  for (int i = 0; i < 3; ++i)
    if (channel.read_line(line) != eigspan::ReadOutcome::kOk) return 0;
  if (channel.read_integers({&count, 1}) != eigspan::ReadOutcome::kOk) return 0;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A table of millions of entries is obtained untouched and costs nothing
  // in the program, but the sanitizer marks all of its memory when it is
  // released (an eighth of its size, written): such counts are held by the
  // end-to-end cases instead.
  if (parameter_count(bytes) > 100000) return -1;
  static const eigspan_fuzz::ScratchFile file("case.zlk");
  file.write(bytes);
  const std::string& path = file.path();

  const Result a = read_control(path, bytes, true, eigspan::Channel::kDefaultChunk);
  Result b = read_control(path, bytes, false, 1 + size % 13);
  const std::string reading = "\n - reading ZELK control file " + path + "...\n";
  b.screen.insert(0, reading);
  eigspan_fuzz::check(a == b, "the file and the bytes in memory read differently",
                      a.message + "\n" + b.message);

  const std::string read_ok = reading + " - file " + path + " read ok.\n";
  const std::string read_error =
      " Error reading ZELK control file " + path + ": check this file using ZELKVET.";
  const std::string no_adjustable = " No adjustable parameters are cited in file " + path + ".";
  if (a.flag == 0) {
    eigspan_fuzz::check(a.screen == read_ok && a.message.empty(), "the screen of a success", a.screen);
  } else {
    eigspan_fuzz::check(a.flag == 1, "a failure flag other than 1");
    const bool known = a.message == read_error ||
                       a.message == " Cannot find \"* parameter data\" section in file " + path + "." ||
                       a.message == " Cannot allocate sufficient memory to continue execution." ||
                       a.message == no_adjustable;
    eigspan_fuzz::check(known, "not one of the reader's messages", a.message);
    eigspan_fuzz::check(a.screen == (a.message == no_adjustable ? read_ok : reading),
                        "the screen of a failure", a.screen);
  }

  Result c = read_control(path, bytes, false, 1 + size % 13, eigspan_fuzz::hash(bytes) % (size + 1));
  c.screen.insert(0, reading);
  if (!(c == b))
    eigspan_fuzz::check(c.flag == 1 && c.message == read_error && c.screen == reading,
                        "a failing device gave other than the read-error message", c.message);
  return 0;
}
