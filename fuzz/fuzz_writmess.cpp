// Fuzz target: the message writer (writmess) on any text.
//
// Input: the text (line feeds are turned into '~', since a line feed inside
// a text would make one written line look like two).
//
// Invariants, with L the trimmed length, k the leading blanks over the first
// 20 positions and d = k + 2:
// - The output starts with an empty line; a text of blanks only gives that
//   line alone.
// - No line is longer than 78 characters; every line after the second
//   starts with d blanks that are not part of the text.
// - The lines, less those d blanks, put together give the text's first L
//   characters: nothing lost, added or reordered, so the non-blank
//   characters of the output are the text's, in order.
// - A line other than the last ends at the last blank of its window
//   (positions up to 78 characters on the line); one that ends otherwise
//   fills the whole window, which then holds no blank.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/message.h"
#include "fuzz_support.h"
#include "platform/output.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text)
    if (c == '\n') c = '~';

  eigspan::StringOutput out;
  eigspan::writmess(out, text);
  const std::string& written = out.text();
  eigspan_fuzz::check(!written.empty() && written.back() == '\n', "the output does not end with a line end");

  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < written.size();) {
    const std::size_t end = written.find('\n', start);
    lines.emplace_back(written.data() + start, end - start);
    start = end + 1;
  }
  eigspan_fuzz::check(lines[0].empty(), "the first line is not empty");

  std::size_t length = text.size();
  while (length != 0 && text[length - 1] == ' ') --length;
  if (length == 0) {
    eigspan_fuzz::check(lines.size() == 1, "a blank text gave more than the empty line");
    return 0;
  }
  std::size_t k = 0;
  while (k < text.size() && k < 20 && text[k] == ' ') ++k;
  const std::size_t d = k + 2;

  std::string joined;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    eigspan_fuzz::check(line.size() <= 78, "a line over 78 characters", line);
    const std::size_t indent = i == 1 ? 0 : d;
    eigspan_fuzz::check(line.size() > indent, "a line without text", line);
    eigspan_fuzz::check(line.substr(0, indent) == std::string(indent, ' '),
                        "a continuation line without its indent", line);
    const std::string_view part = line.substr(indent);
    const std::size_t b = joined.size();
    joined.append(part);
    if (i + 1 < lines.size()) {
      // The window of this line: text positions b+1 to e.
      const std::size_t e = b + 78 - indent;
      eigspan_fuzz::check(joined.size() <= e && joined.size() <= length, "a line past its window", line);
      const std::string_view after(text.data() + joined.size(),
                                   (e < text.size() ? e : text.size()) - joined.size());
      if (part.back() == ' ')
        eigspan_fuzz::check(after.find(' ') == std::string_view::npos,
                            "a line not broken at the window's last blank", line);
      else
        eigspan_fuzz::check(joined.size() == e && part.find(' ') == std::string_view::npos,
                            "a word cut before the window's end", line);
    }
  }
  eigspan_fuzz::check(joined == std::string_view(text).substr(0, length),
                      "the lines do not give back the text", written);
  return 0;
}
