// The keywords that the SVD file's reading searches for, sequential and
// parallel alike.
#pragma once

#include <cstdint>
#include <string_view>

namespace eigspan {

// The keywords that the SVD file's searches look for (kAnyLine: the first
// line, whatever it holds), and their texts.
enum class Keyword : std::uint8_t { kAnyLine, kOptimisation, kMarquardt, kSingular, kEigenvec, kNumberOf };
inline constexpr std::string_view kKeywordTexts[] = {"",         "OPTIMISATION", "MARQUARDT",
                                                     "SINGULAR", "EIGENVEC",     "Number of"};
constexpr std::string_view keyword_text(Keyword keyword) { return kKeywordTexts[static_cast<int>(keyword)]; }
// The keyword as a bit of a line's summary (0 for kAnyLine).
constexpr std::uint8_t keyword_bit(Keyword keyword) {
  return static_cast<std::uint8_t>(keyword == Keyword::kAnyLine ? 0u : 1u << (static_cast<int>(keyword) - 1));
}

}  // namespace eigspan
