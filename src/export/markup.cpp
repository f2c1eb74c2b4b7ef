// Text escaped for markup.
#include "export/markup.h"

#include "export/utf8.h"

namespace eigspan {

// Works byte by byte. In valid UTF-8 the five markup characters never occur inside a longer
// sequence, so the other bytes can be copied one at a time.
void append_markup(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out.append("&amp;");
        continue;
      case '<':
        out.append("&lt;");
        continue;
      case '>':
        out.append("&gt;");
        continue;
      case '"':
        out.append("&quot;");
        continue;
      case '\'':
        out.append("&#39;");
        continue;
      default:
        break;
    }
    // Tab and line breaks are below 0x20 too, so they are also replaced.
    if (byte < 0x20 || byte == 0x7F) {
      out.append(kReplacementCharacter);
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out.append(kReplacementCharacter);  // U+0080 to U+009F
      // Steps over the second byte, which would otherwise follow the replacement as a stray
      // continuation byte.
      i += 1;
    } else if (byte == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
               (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      out.append(kReplacementCharacter);  // U+FFFE, U+FFFF
      i += 2;
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace eigspan
