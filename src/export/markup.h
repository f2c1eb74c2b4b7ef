// Text in markup: the one place where eigspan-export escapes for XML and
// HTML.
#pragma once

#include <string>
#include <string_view>

namespace eigspan {

// Appends `text` (valid UTF-8) escaped for XML and HTML text and attribute
// values: the five markup characters as references, and every code point
// that an XML document may not hold or that HTML takes as an error (the C0
// controls, DEL, the C1 controls U+0080 to U+009F, U+FFFE and U+FFFF) as
// U+FFFD. Every text that the SVG and HTML writers put in markup passes
// here.
void append_markup(std::string& out, std::string_view text);

}  // namespace eigspan
