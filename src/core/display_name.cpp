// Display names, by addquote.
#include "core/display_name.h"

namespace eigspan {

FileName display_name(const FileName& file_name) {
  FileName display;
  addquote(file_name.view(), display.span());
  return display;
}

std::string display_name(std::string_view file_name) {
  // Two extra characters leave room for the quotes: "a b" fills all 5, while "ab" is trimmed from
  // 4 back to 2.
  std::string display(file_name.size() + 2, ' ');
  addquote(file_name, display);
  display.resize(trimmed_length(display));
  return display;
}

}  // namespace eigspan
