// The control-file reader.
#include "control_file.h"

#include <new>
#include <string>

#include "message.h"

namespace eigspan {

namespace {

// Turns a control file into a table of parameter names and transformation codes. ctlread announces
// and opens the file, then hands over to ctlscan, which reads strictly forward: tag, count,
// section heading, then one entry per parameter. The count must come first because it sizes the
// table that the entries fill. Failures compose a message and return 1.
bool translate(const Word& word, std::int32_t& code) {
  static constexpr struct {
    std::string_view word;
    std::int32_t code;
  } kWords[] = {{"log", kLog}, {"none", kNone}, {"tied", kTied}, {"fixed", kFixed}};
  for (const auto& entry : kWords) {
    if (word == Word(entry.word)) {
      code = entry.code;
      return true;
    }
  }
  return false;
}

}  // namespace

bool ParameterTable::obtain(std::int32_t entries) {
  // Emptied first, so a failed or zero request leaves no entries from an earlier run.
  count = 0;
  names.reset();
  codes.reset();
  // A count of 0 or less succeeds with an empty table; ctlscan then fails later, for want of
  // adjustable parameters.
  if (entries <= 0) return true;
  const auto n = static_cast<std::size_t>(entries);
  names.reset(new (std::nothrow) char[n * Word::kWidth]);
  codes.reset(new (std::nothrow) std::int32_t[n]);
  if (!names || !codes) {
    names.reset();
    codes.reset();
    return false;
  }
  // Set only once both columns exist, so a positive count guarantees that they can be indexed.
  count = entries;
  return true;
}

int ctlread(const FileName& control_name, Channel& channel, Output& screen, ParameterTable& table,
            std::int32_t& adjustable, MessageBuffer& message) {
  const std::string file(display_name(control_name).trimmed());
  screen.line("");
  screen.line(" - reading ZELK control file " + file + "...");
  if (channel.open(control_name.view()) != 0) {
    compose(message, " Cannot open ZELK control file ", file, ".");
    return 1;
  }
  return ctlscan(file, channel, screen, table, adjustable, message);
}

int ctlscan(std::string_view file, Channel& channel, Output& screen, ParameterTable& table,
            std::int32_t& adjustable, MessageBuffer& message) {
  auto fail = [&](std::string_view before, std::string_view after) {
    compose(message, before, file, after);
    return 1;
  };
  // Also covers a file that ends too early, except in the search for the section heading, which
  // has its own message.
  auto read_error = [&] {
    return fail(" Error reading ZELK control file ", ": check this file using ZELKVET.");
  };

  InputLine line;
  if (channel.read_line(line) != ReadOutcome::kOk) return read_error();
  {
    const std::string_view text = line.view();
    const std::size_t lead = text.find_first_not_of(' ');
    InputLine adjusted(lead == std::string_view::npos ? std::string_view() : text.substr(lead));
    lowcas(adjusted.span());
    // The blank is part of the tag: "  ZCF x" passes, "zcfx" does not.
    if (adjusted.view().substr(0, 4) != "zcf ") return read_error();
  }
  if (channel.read_line(line) != ReadOutcome::kOk) return read_error();
  if (channel.read_line(line) != ReadOutcome::kOk) return read_error();

  std::int32_t count = 0;
  if (channel.read_integers({&count, 1}) != ReadOutcome::kOk) return read_error();

  if (!table.obtain(count)) {
    compose(message, kAllocationMessage);
    return 1;
  }

  for (;;) {
    switch (channel.read_line(line)) {
      case ReadOutcome::kOk:
        break;
      case ReadOutcome::kError:
        return read_error();
      case ReadOutcome::kEndOfFile:
        return fail(" Cannot find \"* parameter data\" section in file ", ".");
    }
    lowcas(line.span());
    // The heading may stand anywhere in the line and be cut short after "da".
    if (line.view().find("* parameter da") != std::string_view::npos) break;
  }

  // read_words drops the rest of the line after the second word, so further columns are ignored.
  for (std::int32_t i = 0; i < table.count; ++i) {
    Word words[2];
    if (channel.read_words(words) != ReadOutcome::kOk) return read_error();
    lowcas(words[0].span());
    lowcas(words[1].span());
    const auto entry = static_cast<std::size_t>(i);
    // Names are packed at fixed width with no terminator: with 12 characters each, the third
    // starts at offset 24.
    std::memcpy(table.names.get() + entry * Word::kWidth, words[0].view().data(), Word::kWidth);
    if (!translate(words[1], table.codes[entry])) return read_error();
  }
  channel.close();
  screen.line(" - file " + std::string(file) + " read ok.");

  adjustable = 0;
  // Tied (-1) and fixed (-1000000) are negative and not counted: log, none, tied, fixed gives 2.
  for (std::int32_t i = 0; i < table.count; ++i)
    if (table.codes[static_cast<std::size_t>(i)] >= 0) ++adjustable;
  if (adjustable == 0) return fail(" No adjustable parameters are cited in file ", ".");
  return 0;
}

}  // namespace eigspan
