// The table of eigspan-export's formats.
#include "export/formats.h"

#include <array>

namespace eigspan {

namespace {

constexpr std::array<Format, 4> kFormats = {{
    {".csv", csv_text},
    {".json", json_text},
    {".svg", svg_text},
    {".html", html_text},
}};

// True when `text` ends in `ending` (lower case), in any case.
bool ends_with(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  const std::string_view tail = text.substr(text.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

}  // namespace

const Format* format_for(std::string_view name) {
  for (const Format& format : kFormats)
    if (ends_with(name, format.ending)) return &format;
  return nullptr;
}

}  // namespace eigspan
