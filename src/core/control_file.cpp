// The control-file reader.
#include "core/control_file.h"

#include <cstring>

#include "core/arrays.h"
#include "core/compose.h"
#include "core/display_name.h"

namespace eigspan {

namespace {

constexpr FileMessage kCannotOpen{" Cannot open ZELK control file ", "."};
constexpr FileMessage kReadError{" Error reading ZELK control file ", ": check this file using ZELKVET."};
constexpr FileMessage kMissingSection{" Cannot find \"* parameter data\" section in file ", "."};
constexpr FileMessage kNoAdjustable{" No adjustable parameters are cited in file ", "."};

// Compares whole padded words, so "logs" does not match "log". The table is in lower case, so the
// caller lowers the word first. On false, `code` is left as it was.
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
  // The size stays 0 until both arrays are held, so a failure leaves an empty table, and the old
  // arrays are released before new ones are asked for.
  size_ = 0;
  names_.reset();
  codes_.reset();
  if (entries <= 0) return true;
  const auto n = static_cast<std::size_t>(entries);
  names_ = obtain_untouched<char>(n * Word::kWidth);
  codes_ = obtain_untouched<std::int32_t>(n);
  if (!names_ || !codes_) {
    names_.reset();
    codes_.reset();
    return false;
  }
  size_ = entries;
  return true;
}

void ParameterTable::set(std::size_t i, const Word& name, std::int32_t code) {
  // Names lie end to end without terminators: entry 2 takes bytes 24 to 35. Nothing checks `i`,
  // which must be below size().
  std::memcpy(names_.get() + i * Word::kWidth, name.view().data(), Word::kWidth);
  codes_[i] = code;
}

int ctlread(const FileName& control_name, Channel& channel, Output& screen, ParameterTable& table,
            std::int32_t& adjustable, MessageBuffer& message) {
  const FileName display = display_name(control_name);
  return ctlread(control_name.view(), display.trimmed(), channel, screen, table, adjustable, message);
}

int ctlread(std::string_view control_name, std::string_view file, Channel& channel, Output& screen,
            ParameterTable& table, std::int32_t& adjustable, MessageBuffer& message) {
  screen.line("");
  screen.line({" - reading ZELK control file ", file, "..."});
  if (channel.open(control_name) != 0) return compose_failure(message, kCannotOpen, file);
  return ctlscan(file, channel, screen, table, adjustable, message);
}

int ctlscan(std::string_view file, Channel& channel, Output& screen, ParameterTable& table,
            std::int32_t& adjustable, MessageBuffer& message) {
  InputLine line;
  // This has an effect only at the very start of the file, so it must come before the first line
  // read.
  channel.skip_byte_order_mark();
  if (channel.read_line(line) != ReadOutcome::kOk) return compose_failure(message, kReadError, file);
  {
    const std::string_view text = line.view();
    const std::size_t lead = text.find_first_not_of(' ');
    // A blank line gives npos, which substr would reject by throwing; it becomes an empty text
    // instead and fails the tag test below.
    InputLine adjusted(lead == std::string_view::npos ? std::string_view() : text.substr(lead));
    lowcas(adjusted.span());
    // The fourth character must be a blank: "zcfx" fails, while a line holding just "zcf" passes
    // because the padding supplies the blank.
    if (adjusted.view().substr(0, 4) != "zcf ") return compose_failure(message, kReadError, file);
  }
  if (channel.read_line(line) != ReadOutcome::kOk) return compose_failure(message, kReadError, file);
  if (channel.read_line(line) != ReadOutcome::kOk) return compose_failure(message, kReadError, file);

  std::int32_t count = 0;
  // The free-format read also skips the rest of the count's line, so the section search starts on
  // the line after it.
  if (channel.read_integers({&count, 1}) != ReadOutcome::kOk)
    return compose_failure(message, kReadError, file);

  // A count of 0 or less succeeds with an empty table; the section is still searched for, and the
  // run then ends with the no-adjustable message.
  if (!table.obtain(count)) {
    compose(message, kAllocationMessage);
    return 1;
  }

  // The section line: its first 500 characters, lower-cased, hold the
  // phrase. Only the characters that came from the line are looked at: the
  // blanks after them cannot end the phrase.
  for (;;) {
    std::size_t stored = 0;
    switch (channel.read_line(line, stored)) {
      case ReadOutcome::kOk:
        // Leaves only the switch; the loop goes on to test this line.
        break;
      case ReadOutcome::kError:
        return compose_failure(message, kReadError, file);
      case ReadOutcome::kEndOfFile:
        return compose_failure(message, kMissingSection, file);
    }
    const std::span<char> text = line.span().first(stored);
    lowcas(text);
    if (std::string_view(text.data(), text.size()).find("* parameter da") != std::string_view::npos) break;
  }

  for (std::int32_t i = 0; i < table.size(); ++i) {
    Word words[2];
    // Takes the name and the transformation; whatever follows them on the line is skipped. With
    // "k1 log factor", "factor" is never looked at.
    if (channel.read_words(words) != ReadOutcome::kOk) return compose_failure(message, kReadError, file);
    lowcas(words[0].span());
    lowcas(words[1].span());
    std::int32_t code = 0;
    if (!translate(words[1], code)) return compose_failure(message, kReadError, file);
    table.set(static_cast<std::size_t>(i), words[0], code);
  }
  // Tested after the last read, while the file is still open, and before the line that reports
  // success.
  if (!channel.unchanged()) return kFileChanged;
  channel.close();
  screen.line({" - file ", file, " read ok."});

  adjustable = 0;
  // Log (1) and none (0) count; tied (-1) and fixed (-1000000) do not, so one parameter of each
  // kind gives 2.
  for (std::int32_t i = 0; i < table.size(); ++i)
    if (table.code(static_cast<std::size_t>(i)) >= 0) ++adjustable;
  if (adjustable == 0) return compose_failure(message, kNoAdjustable, file);
  return 0;
}

}  // namespace eigspan
