// Exact conversion of the accepted integer and real forms.
#include "core/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace eigspan {

namespace {
// Converts integers and reals that arrive one character at a time, in fixed memory whatever their
// length. In both scanners feed steps a state machine that fails for good on a character its state
// does not allow, and finish decides whether the state reached is a complete number in range. The
// real scanner reduces its input to a digit string and a power of ten, which finish gives to
// std::from_chars for the rounding. Nothing resets the state, so another token needs a fresh
// scanner.
constexpr std::uint64_t kIntegerLimit = 2147483648u;  // the magnitude of the most negative
// Far beyond any exponent that leaves a finite non-zero float, and far from
// overflowing when the digit count of a token of any length is added.
constexpr std::int64_t kExponentLimit = std::int64_t{1} << 56;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

bool IntegerScanner::feed(char c) {
  switch (state_) {
    case State::kStart:
      if (c == '+' || c == '-') {
        negative_ = c == '-';
        state_ = State::kSign;
        return true;
      }
      [[fallthrough]];
    case State::kSign:
    case State::kDigits:
      if (detail::is_digit(c)) {
        magnitude_ = magnitude_ * 10 + detail::digit_value(c);
        // Held one past the limit, so the next multiplication stays far inside 64 bits and further
        // digits cannot bring the magnitude back into range.
        if (magnitude_ > kIntegerLimit) magnitude_ = kIntegerLimit + 1;
        state_ = State::kDigits;
        return true;
      }
      state_ = State::kBad;
      return false;
    case State::kBad:
      return false;
  }
  return false;
}

bool IntegerScanner::finish(std::int32_t& value) const {
  // Empty input and a sign alone fail on the state; 2147483648 passes only after a minus.
  if (state_ != State::kDigits || magnitude_ > kIntegerLimit - (negative_ ? 0 : 1)) return false;
  const auto m = static_cast<std::int64_t>(magnitude_);
  value = static_cast<std::int32_t>(negative_ ? -m : m);
  return true;
}

void RealScanner::add_digit(char d, bool in_fraction) {
  any_digit_ = true;
  // Leading zeros take no room in digits_, but those after the point still move the scale: 0.05
  // ends as the digit 5 with scale_ at -2.
  if (kept_ == 0 && d == '0') {  // a leading zero
    if (in_fraction) --scale_;
    return;
  }
  if (kept_ < kMaxDigits) {
    digits_[kept_++] = d;
    if (in_fraction) --scale_;
  } else {
    if (d != '0') sticky_ = true;
    // A dropped integer digit is still a decimal place, so the kept digits weigh ten times more; a
    // dropped fraction digit changes no weight.
    if (!in_fraction) ++scale_;
  }
}

bool RealScanner::feed(char c) {
  const bool digit = detail::is_digit(c);
  switch (state_) {
    case State::kStart:
      if (c == '+' || c == '-') {
        negative_ = c == '-';
        signed_ = true;
        state_ = State::kSign;
        return true;
      }
      [[fallthrough]];
    case State::kSign:
      if (digit) {
        add_digit(c, false);
        state_ = State::kInteger;
        return true;
      }
      if (c == '.') {
        state_ = State::kPoint;
        return true;
      }
      // Any letters pass until letter_text_ is full, which infinity fills exactly; finish compares
      // the word.
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        letter_text_[letters_++] = lower(c);
        state_ = State::kLetters;
        return true;
      }
      break;
    case State::kInteger:
      if (digit) {
        add_digit(c, false);
        return true;
      }
      if (c == '.') {
        state_ = State::kFraction;
        return true;
      }
      [[fallthrough]];
    case State::kFraction:
    case State::kPoint:
      if (digit) {
        add_digit(c, true);
        state_ = State::kFraction;
        return true;
      }
      if (!any_digit_) break;
      if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
        state_ = State::kExponentMark;
        return true;
      }
      if (c == '+' || c == '-') {
        exponent_negative_ = c == '-';
        state_ = State::kExponentSign;
        return true;
      }
      break;
    case State::kExponentMark:
      if (c == '+' || c == '-') {
        exponent_negative_ = c == '-';
        state_ = State::kExponentSign;
        return true;
      }
      [[fallthrough]];
    case State::kExponentSign:
    case State::kExponent:
      if (digit) {
        exponent_ = exponent_ * 10 + detail::digit_value(c);
        // The cap keeps the next multiplication by ten within 64 bits.
        if (exponent_ > kExponentLimit) exponent_ = kExponentLimit;
        state_ = State::kExponent;
        return true;
      }
      break;
    case State::kLetters:
      if (letters_ < static_cast<int>(sizeof letter_text_) &&
          ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
        letter_text_[letters_++] = lower(c);
        return true;
      }
      break;
    case State::kBad:
      return false;
  }
  state_ = State::kBad;
  return false;
}

bool RealScanner::finish(float& value) const {
  switch (state_) {
    case State::kInteger:
    case State::kFraction:
    case State::kExponent:
      break;
    case State::kPoint:
      if (!any_digit_) return false;
      break;
    case State::kLetters: {
      const std::string_view word(letter_text_, static_cast<std::size_t>(letters_));
      if (word == "inf" || word == "infinity") {
        value = negative_ ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        return true;
      }
      if (word == "nan" && !signed_) {
        value = std::numeric_limits<float>::quiet_NaN();
        return true;
      }
      return false;
    }
    default:
      return false;
  }
  // Zero is settled before the exponent is used, so 0e999 gives zero and is not refused.
  if (kept_ == 0) {
    value = negative_ ? -0.0f : 0.0f;
    return true;
  }
  // With sticky_ set, a digit 1 is appended below, which adds a place, so the exponent drops by
  // one. The text then lies strictly between the kept digits and the next step up in their last
  // place, as the exact value does.
  const std::int64_t exponent = scale_ + (exponent_negative_ ? -exponent_ : exponent_) - (sticky_ ? 1 : 0);
  const int digits = kept_ + (sticky_ ? 1 : 0);
  // The decimal exponent of the leading digit: the value lies in
  // [10^leading, 10^(leading+1)).
  const std::int64_t leading = exponent + digits - 1;
  if (leading > 38) return false;  // at least 1e39: beyond the largest float
  if (leading < -46) {             // below half the smallest subnormal
    value = negative_ ? -0.0f : 0.0f;
    return true;
  }
  char text[kMaxDigits + 16];
  std::memcpy(text, digits_, static_cast<std::size_t>(kept_));
  std::size_t n = static_cast<std::size_t>(kept_);
  if (sticky_) text[n++] = '1';
  text[n++] = 'e';
  const auto r = std::to_chars(text + n, text + sizeof text, exponent);
  float f = 0.0f;
  const auto parsed = std::from_chars(text, r.ptr, f);
  if (parsed.ec == std::errc::result_out_of_range) {
    // from_chars reports both ends of the range with the same code, so the sign of the leading
    // exponent tells overflow from underflow.
    if (leading > 0) return false;  // overflow
    f = 0.0f;                       // underflow to zero
  } else if (parsed.ec != std::errc() || parsed.ptr != r.ptr) {
    return false;
  }
  value = negative_ ? -f : f;
  return true;
}

}  // namespace eigspan
