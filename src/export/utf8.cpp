// UTF-8 made valid, with replacement.
#include "export/utf8.h"

#include <cstddef>

namespace eigspan {

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0 when
// none begins there.
std::size_t sequence_length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // over-long
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // over-long
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// The bytes that one U+FFFD stands for at the start of `s`, where no valid
// sequence begins: a lead byte with the continuation bytes that may follow
// it, or one byte.
std::size_t invalid_length(std::string_view s) {
  std::size_t n = 1;
  while (n < s.size() && n < 4 && sequence_length(s.substr(0, n)) == 0) {
    const auto next = static_cast<unsigned char>(s[n]);
    if (next < 0x80 || next > 0xBF) break;
    // The continuation must fit the lead's range at the second byte.
    if (n == 1) {
      const auto lead = static_cast<unsigned char>(s[0]);
      const bool fits = (lead >= 0xC2 && lead <= 0xDF) || (lead == 0xE0 && next >= 0xA0) ||
                        (lead >= 0xE1 && lead <= 0xEC) || (lead == 0xED && next <= 0x9F) ||
                        (lead >= 0xEE && lead <= 0xEF) || (lead == 0xF0 && next >= 0x90) ||
                        (lead >= 0xF1 && lead <= 0xF3) || (lead == 0xF4 && next <= 0x8F);
      if (!fits) break;
    }
    ++n;
  }
  return n;
}

}  // namespace

bool append_utf8_with_replacement(std::string_view bytes, std::string& out) {
  bool replaced = false;
  while (!bytes.empty()) {
    const std::size_t length = sequence_length(bytes);
    if (length != 0) {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    } else {
      out.append(kReplacementCharacter);
      bytes.remove_prefix(invalid_length(bytes));
      replaced = true;
    }
  }
  return replaced;
}

}  // namespace eigspan
