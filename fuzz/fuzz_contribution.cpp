// Fuzz target: the report's 13-column number form (contribution_text) and
// 5-column integer form (eigenvector_text).
//
// Input: 4 bytes (fewer are padded with zeros), taken as the bits of a
// single-precision value with its sign bit cleared (the report writes
// magnitudes only; a magnitude that is not a number never reaches it), and
// as a 32-bit integer for the 5-column form.
//
// Invariants of the 13-column form:
// - 13 printable characters: "  0.00000    " for 0, "     Infinity" for an
//   infinite value;
// - for 0.09999995 <= v < 999999.5 the fixed form: 9 columns, right-justified,
//   holding six significant digits, then 4 blanks; the value it shows lies
//   within half a unit of its last decimal of v;
// - otherwise the exponent form " d.ddddddE+dd", whose value lies within half
//   a unit of its sixth decimal of v.
// The 5-column form is the integer right-justified, or "*****" when it needs
// more than 5 characters.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "eigspan/report.h"
#include "fuzz_support.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when |shown - v| is at most half of 10^-decimals (and a hair more for
// the binary reading of the decimal text).
bool within_half_unit(const std::string& shown, float v, int decimals) {
  const long double value = std::strtold(shown.c_str(), nullptr);
  const long double error = std::fabs(value - static_cast<long double>(v));
  return error <= 0.5L * std::pow(10.0L, -decimals) * (1.0L + 1e-6L);
}

void check_contribution(float v) {
  const auto field = eigspan::contribution_text(v);
  const std::string s(field.data(), field.size());
  for (char c : s) eigspan_fuzz::check(c >= 0x20 && c < 0x7f, "an unprintable character", s);
  if (std::isinf(v)) {
    eigspan_fuzz::check(s == "     Infinity", "the form of infinity", s);
    return;
  }
  if (v == 0.0f) {
    eigspan_fuzz::check(s == "  0.00000    ", "the form of zero", s);
    return;
  }
  const double x = static_cast<double>(v);
  if (x >= 0.09999995 && x < 999999.5) {
    eigspan_fuzz::check(s.substr(9) == "    ", "a fixed form without its 4 trailing blanks", s);
    const std::size_t first = s.find_first_not_of(' ');
    eigspan_fuzz::check(first < 9, "an empty fixed form", s);
    const std::string shown = s.substr(first, 9 - first);
    const std::size_t point = shown.find('.');
    eigspan_fuzz::check(point != std::string::npos && shown.find('.', point + 1) == std::string::npos,
                        "a fixed form without exactly one decimal point", s);
    std::string digits;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (i == point) continue;
      eigspan_fuzz::check(is_digit(shown[i]), "a fixed form with a character other than a digit", s);
      if (!digits.empty() || shown[i] != '0') digits.push_back(shown[i]);
    }
    eigspan_fuzz::check(point != 0 && (point == 1 || shown[0] != '0'), "a fixed form with a misplaced zero",
                        s);
    eigspan_fuzz::check(digits.size() == 6, "a fixed form without six significant digits", s);
    const int decimals = static_cast<int>(shown.size() - point - 1);
    eigspan_fuzz::check(within_half_unit(shown, v, decimals), "a fixed form that does not read back", s);
    return;
  }
  eigspan_fuzz::check(s[0] == ' ' && s[1] >= '1' && s[1] <= '9' && s[2] == '.' && s[9] == 'E' &&
                          (s[10] == '+' || s[10] == '-') && is_digit(s[11]) && is_digit(s[12]),
                      "not the exponent form", s);
  for (std::size_t i = 3; i < 9; ++i) eigspan_fuzz::check(is_digit(s[i]), "not the exponent form", s);
  const int exponent = (s[11] - '0') * 10 + (s[12] - '0');
  const int decimals = 6 - (s[10] == '-' ? -exponent : exponent);
  eigspan_fuzz::check(within_half_unit(s.substr(1), v, decimals), "an exponent form that does not read back",
                      s);
}

void check_eigenvector(std::int32_t number) {
  const auto field = eigspan::eigenvector_text(number);
  const std::string s(field.data(), field.size());
  const std::string digits = std::to_string(number);
  const std::string expected = digits.size() > 5 ? "*****" : std::string(5 - digits.size(), ' ') + digits;
  eigspan_fuzz::check(s == expected, "the 5-column form", s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, data, size < sizeof bits ? size : sizeof bits);
  check_eigenvector(std::bit_cast<std::int32_t>(bits));
  const float v = std::bit_cast<float>(bits & 0x7FFFFFFFu);
  if (!std::isnan(v)) check_contribution(v);
  return 0;
}
