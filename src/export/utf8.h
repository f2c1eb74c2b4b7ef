// UTF-8 for eigspan-export's texts: the bytes of a name or a path made valid
// UTF-8, what cannot be read as it replaced.
#pragma once

#include <string>
#include <string_view>

namespace eigspan {

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Appends `bytes` to `out` as UTF-8: every maximal stretch that cannot
// begin a valid sequence, or a sequence cut short, becomes U+FFFD (over-long
// forms, surrogates and code points above U+10FFFF are invalid). Returns
// true when anything was replaced.
bool append_utf8_with_replacement(std::string_view bytes, std::string& out);

}  // namespace eigspan
