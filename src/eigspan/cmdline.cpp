// Words of the command line, and the file names they give.
#include "eigspan/cmdline.h"

#include "eigspan/pgetcl.h"
#include "eigspan/space.h"

namespace eigspan {

namespace {

// Turns the process arguments into the three file names of a run. take_file_names settles the help
// cases, gathers the arguments into one line, has linspl locate the words and derives two names
// from the first word, taking the second as the report's name. Quoted blanks are protected before
// the split and dealt with per word after it.
bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t'; }

// The base name with `extension` written right after its trimmed length,
// cut to what fits.
FileName with_extension(const FileName& base, std::string_view extension) {
  FileName name = base;
  const std::size_t n = trimmed_length(base.view());
  for (std::size_t i = 0; i < extension.size() && n + i < FileName::kWidth; ++i) name[n + i] = extension[i];
  return name;
}

}  // namespace

int linspl(int count, std::span<std::int32_t> starts, std::span<std::int32_t> ends, std::string_view text) {
  const std::size_t n = trimmed_length(text);
  if (n == 0) return 1;
  if (count <= 0) return 0;
  int found = 0;
  std::size_t pos = 0;  // 0-based index of the next character to look at
  for (;;) {
    while (is_separator(text[pos])) {
      // The trimmed text can still end in a comma or tab; stopping here keeps the index inside it.
      if (pos + 1 == n) return 1;
      ++pos;
    }
    std::size_t end = pos;
    while (end + 1 < n && !is_separator(text[end + 1])) ++end;
    starts[static_cast<std::size_t>(found)] = static_cast<std::int32_t>(pos + 1);
    ends[static_cast<std::size_t>(found)] = static_cast<std::int32_t>(end + 1);
    if (++found == count) return 0;
    if (end + 1 == n) return 1;
    pos = end + 1;
  }
}

CommandWords take_file_names(std::span<const char* const> arguments, FileNames& names, bool quote_blanks) {
  if (arguments.empty()) return CommandWords::kHelp;
  if (arguments.size() == 1) {
    const std::string_view only(arguments[0]);
    if (only == "--help" || only == "-h" || only == "/?") return CommandWords::kHelp;
  }
  CommandLine command_line;
  pgetcl(command_line.span(), arguments, quote_blanks);
  if (command_line.trimmed().empty()) return CommandWords::kWrongCount;
  spacesub(command_line.span());

  std::int32_t starts[3];
  std::int32_t ends[3];
  // Exactly two words means that looking for three fails and looking for two succeeds.
  if (linspl(3, starts, ends, command_line.view()) == 0 || linspl(2, starts, ends, command_line.view()) != 0)
    return CommandWords::kWrongCount;

  auto word = [&](int i) {
    // In "ab cd" the second word has start 4 and end 5, which gives offset 3 and length 2.
    const auto from = static_cast<std::size_t>(starts[i] - 1);
    FileName field(command_line.view().substr(from, static_cast<std::size_t>(ends[i]) - from));
    remchar(field.span(), kProtectedBlank);
    return field;
  };
  FileName base = word(0);
  names.report = word(1);

  const std::size_t n = trimmed_length(base.view());
  if (n >= 4) {
    Field<4> ending(base.view().substr(n - 4, 4));
    lowcas(ending.span());
    // Blanking the ending shortens the trimmed length, so Run.ZLK becomes Run and then yields
    // Run.zlk and Run.svd.
    if (ending.view() == ".zlk")
      for (std::size_t i = n - 4; i < n; ++i) base[i] = ' ';
  }
  names.control = with_extension(base, ".zlk");
  names.svd = with_extension(base, ".svd");
  return CommandWords::kTwo;
}

}  // namespace eigspan
