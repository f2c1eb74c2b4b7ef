// Fuzz target: argument lists to the usage decision or the three file names
// (take_file_names), held to a plain string model of the same rules: the
// help (no arguments, or --help, -h or /? alone), the gathering into 500
// characters (10 arguments, 120 characters each; with and without the
// double quotes put back around an argument with a blank), quote
// protection, the word count (two, or another count) and the .zlk/.svd
// derivation. Every byte of an argument other than a quote character stays
// itself in the names.
//
// Input: the arguments, separated by NUL bytes (at most 12 are passed).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "eigspan/cmdline.h"
#include "fuzz_support.h"

namespace {

constexpr char kProtected = '\0';  // no argument can hold it

std::size_t trimmed(const std::string& s) {
  std::size_t n = s.size();
  while (n != 0 && s[n - 1] == ' ') --n;
  return n;
}

std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t'; }

struct Model {
  eigspan::CommandWords words = eigspan::CommandWords::kHelp;
  std::string control, svd, report;  // 200 characters each
};

Model model(const std::vector<std::string>& arguments, bool quote_blanks) {
  Model m;
  if (arguments.empty()) return m;
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "/?"))
    return m;
  m.words = eigspan::CommandWords::kWrongCount;
  // Gathering.
  std::string line(500, ' ');
  std::size_t position = 0;
  for (std::size_t i = 0; i < arguments.size() && i < 10; ++i) {
    std::string argument = arguments[i].substr(0, 120);
    argument.resize(trimmed(argument));
    if (quote_blanks && argument.find(' ') != std::string::npos &&
        argument.find_first_of("\"'") == std::string::npos)
      argument = "\"" + argument + "\"";
    const std::size_t n = argument.size();
    const std::size_t end = position + n + 1 < 500 ? position + n + 1 : 500;
    for (std::size_t k = 0; position + k < end && k < n; ++k) line[position + k] = argument[k];
    if (end >= 500) break;
    position = end;
  }
  const std::size_t n = trimmed(line);
  if (n == 0) return m;
  // Quotes.
  bool quoted = false;
  for (std::size_t i = 0; i < n; ++i) {
    char& c = line[i];
    if (c == '"' || c == '\'') {
      quoted = !quoted;
      c = ' ';
    } else if (quoted && c == ' ') {
      c = kProtected;
    }
  }
  // Words within the trimmed length (the quotes may have shortened it).
  const std::size_t length = trimmed(line);
  std::vector<std::string> words;
  for (std::size_t i = 0; i < length;) {
    if (is_separator(line[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < length && !is_separator(line[j])) ++j;
    words.push_back(line.substr(i, j - i));
    i = j;
  }
  if (words.size() != 2) return m;
  auto name = [](const std::string& word) {
    std::string field = padded(word.substr(0, 200), 200);
    for (char& c : field)
      if (c == kProtected) c = ' ';
    return field;
  };
  std::string base = name(words[0]);
  const std::size_t b = trimmed(base);
  if (b >= 4) {
    std::string ending = base.substr(b - 4);
    ending.resize(4);
    for (char& c : ending)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (ending == ".zlk") base.replace(b - 4, 4, "    ");
  }
  auto with = [&](const char* extension) {
    return padded((base.substr(0, trimmed(base)) + extension).substr(0, 200), 200);
  };
  m.words = eigspan::CommandWords::kTwo;
  m.control = with(".zlk");
  m.svd = with(".svd");
  m.report = name(words[1]);
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input: no arguments at all.
  std::vector<std::string> arguments(size == 0 ? 0 : 1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (arguments.size() == 12) break;
      arguments.emplace_back();
    } else {
      arguments.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<const char*> pointers;
  for (const std::string& a : arguments) pointers.push_back(a.c_str());

  for (const bool quote_blanks : {false, true}) {
    eigspan::FileNames names;
    const eigspan::CommandWords words = eigspan::take_file_names(pointers, names, quote_blanks);
    const Model expected = model(arguments, quote_blanks);

    eigspan_fuzz::check(words == expected.words, "the word count differs from the model");
    if (words != eigspan::CommandWords::kTwo) continue;
    eigspan_fuzz::check(names.control.view() == expected.control, "control-file name", names.control.view());
    eigspan_fuzz::check(names.svd.view() == expected.svd, "SVD-file name", names.svd.view());
    eigspan_fuzz::check(names.report.view() == expected.report, "report-file name", names.report.view());
  }
  return 0;
}
