// The accepted forms of integers and reals, and their exact conversion.
//
// Integer: an optional sign (+ or -) followed by decimal digits, within the
// 32-bit signed range (-2147483648 to 2147483647).
//
// Real: an optional sign, digits with at most one decimal point (at least one
// digit), and an optional exponent: the letter E or D (either case) followed
// by an optionally signed digit string, or a sign followed by a digit string
// (1.5-3 is 0.0015). Also inf, infinity (both with an optional sign) and nan,
// in any case. The value is the correctly rounded single-precision value of
// the exact decimal number; a finite number whose rounded value would be
// infinite is refused, and one that underflows becomes the nearest value
// (subnormal or a zero of the same sign).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace eigspan {

// Takes the characters of an integer one at a time, in order.
class IntegerScanner {
 public:
  // Adds one character. Returns false once the characters so far cannot
  // begin an integer; the scanner then stays failed.
  bool feed(char c);
  // True when the characters fed spell an integer of the 32-bit signed
  // range; sets `value`. Leaves `value` alone otherwise.
  bool finish(std::int32_t& value) const;

 private:
  enum class State { kStart, kSign, kDigits, kBad };
  State state_ = State::kStart;
  bool negative_ = false;
  std::uint64_t magnitude_ = 0;  // saturates above 2^31
};

// Takes the characters of a real one at a time, in order. It keeps a bounded
// number of significant digits and a sticky digit for the rest, which is
// enough for correct rounding, so a number of any length needs no more
// memory than the scanner itself.
class RealScanner {
 public:
  bool feed(char c);
  // True when the characters fed spell a real that converts; sets `value`.
  // Leaves `value` alone otherwise.
  bool finish(float& value) const;

 private:
  enum class State {
    kStart,
    kSign,
    kInteger,
    kPoint,
    kFraction,
    kExponentMark,
    kExponentSign,
    kExponent,
    kLetters,
    kBad
  };
  static constexpr int kMaxDigits = 200;  // far more than any float midpoint needs

  void add_digit(char d, bool in_fraction);

  State state_ = State::kStart;
  bool negative_ = false;
  bool signed_ = false;
  bool any_digit_ = false;
  bool sticky_ = false;  // a non-zero digit was dropped
  bool exponent_negative_ = false;
  int kept_ = 0;               // significant digits in digits_
  std::int64_t scale_ = 0;     // value = digits_ * 10^(scale_ + exponent)
  std::int64_t exponent_ = 0;  // saturates
  int letters_ = 0;
  char letter_text_[8] = {};
  char digits_[kMaxDigits + 1] = {};
};

namespace detail {
inline constexpr double kPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline unsigned digit_value(char c) { return static_cast<unsigned char>(c - '0'); }

// Sets `value` to the correctly rounded single-precision value of
// m * 10^e10 (negated with `negative`), for a non-zero m of at most 2^53:
// one correctly rounded double operation on exact operands (10^e10 is exact
// for |e10| <= 22), whose rounding to single precision is exact unless the
// double lies on a single-precision midpoint. Returns false, with `value`
// unchanged, where that does not hold and the general path must decide.
inline bool scale_exactly(std::uint64_t m, int e10, bool negative, float& value) {
  if (e10 < -22 || e10 > 22) return false;
  double d = static_cast<double>(m);
  d = e10 < 0 ? d / kPowersOfTen[-e10] : d * kPowersOfTen[e10];
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  if ((bits & 0x1FFFFFFFu) == 0x10000000u) return false;
  const float f = static_cast<float>(d);
  value = negative ? -f : f;
  return true;
}
}  // namespace detail

// The fast path for the plain forms that real files hold: [sign] digits
// [. digits] [E|e [sign] digits], at most 19 digits in all, a decimal
// exponent that keeps the scaled value exactly computable. Reads from `p`,
// which must be followed somewhere by a character that is not a digit, a
// sign, a point or an exponent letter (the caller's sentinel). Returns the
// position after the number with `value` set, correctly rounded; or nullptr,
// with `value` unchanged, wherever the general path must decide (other
// forms, long digit strings, a double result that lies on a single-precision
// rounding midpoint). The caller checks what follows the number.
inline const char* scan_plain_real(const char* p, float& value) {
  using detail::digit_value;
  using detail::is_digit;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  std::uint64_t m = 0;
  const char* start = p;
  while (is_digit(*p)) m = m * 10 + digit_value(*p++);
  std::ptrdiff_t digits = p - start;
  int fraction = 0;
  if (*p == '.') {
    const char* f = ++p;
    while (is_digit(*p)) m = m * 10 + digit_value(*p++);
    fraction = static_cast<int>(p - f);
    digits += fraction;
  }
  if (digits == 0 || digits > 19) return nullptr;
  int exponent = 0;
  if (*p == 'E' || *p == 'e') {
    ++p;
    bool exponent_negative = false;
    if (*p == '-') {
      exponent_negative = true;
      ++p;
    } else if (*p == '+') {
      ++p;
    }
    const char* e = p;
    while (is_digit(*p) && p - e < 4) exponent = exponent * 10 + static_cast<int>(digit_value(*p++));
    if (p == e || is_digit(*p)) return nullptr;
    if (exponent_negative) exponent = -exponent;
  } else if (*p == 'D' || *p == 'd' || *p == '+' || *p == '-') {
    return nullptr;
  }
  if (m == 0) {
    value = negative ? -0.0f : 0.0f;
    return p;
  }
  if (m > (std::uint64_t{1} << 53)) return nullptr;
  return detail::scale_exactly(m, exponent - fraction, negative, value) ? p : nullptr;
}

// The bytes after a number, its ending character included, that
// scan_fixed_real may read.
inline constexpr std::size_t kScanPadding = 16;

namespace detail {
inline constexpr std::uint64_t kPowersOfTenInt[9] = {1,      10,      100,      1000,     10000,
                                                     100000, 1000000, 10000000, 100000000};
// Eight characters as one word, the first in the lowest byte.
inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}
}  // namespace detail

namespace detail {
// The eight lanes of `v`, each a decimal digit (0 to 9) in its byte, the
// most significant in the lowest byte, as one number: pairs, then fours,
// then all eight.
inline std::uint64_t decimal_lanes(std::uint64_t v) {
  v = v * 10 + (v >> 8);
  return ((v & 0x000000FF000000FFu) * 0x000F424000000064u +
          ((v >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u) >>
         32;
}

// scan_fixed_real from the number's first digit at `p`, the sign already
// taken.
inline const char* scan_fixed_digits(const char* p, int fraction, bool negative, float& value) {
  const auto f = static_cast<unsigned>(fraction);
  if (f - 1 > 7 || !is_digit(p[0]) || p[1] != '.') return nullptr;
  // The fraction digits, each byte less '0', which must be 0 to 9. Borrows
  // and carries run only towards later characters, which the shift drops,
  // so each of the `fraction` lanes is tested and converted exactly.
  std::uint64_t v = (load8(p + 2) - 0x3030303030303030u) << (8 * (8 - f));
  if (((v | (v + 0x0606060606060606u)) & 0xF0F0F0F0F0F0F0F0u) != 0) return nullptr;
  const char* e = p + 2 + f;
  if ((e[0] | 0x20) != 'e' || (e[1] != '-' && e[1] != '+') || !is_digit(e[2]) || !is_digit(e[3]))
    return nullptr;
  const std::uint64_t m = digit_value(p[0]) * kPowersOfTenInt[f] + decimal_lanes(v);
  const auto exponent = static_cast<int>(digit_value(e[2]) * 10 + digit_value(e[3]));
  const int e10 = (e[1] == '-' ? -exponent : exponent) - fraction;
  if (m == 0) {
    value = negative ? -0.0f : 0.0f;
    return e + 4;
  }
  return scale_exactly(m, e10, negative, value) ? e + 4 : nullptr;
}
}  // namespace detail

// The fast path for the one shape in which SVD files write nearly every
// value: an optional minus sign, one digit, a point, exactly `fraction`
// digits (1 to 8), E or e, the exponent's sign and two digits, as in
// -1.2345678E-02. `fraction` is the caller's guess, the same for all the
// values of a file, which keeps the positions of the tests fixed. Reads at
// most kScanPadding bytes after the number, which must be readable. Returns
// the position after the number with `value` set, correctly rounded; or
// nullptr, with `value` unchanged, when the text at `p` does not begin with
// that shape or the result must be decided elsewhere (a scale beyond
// 10^+-22, a double result on a single-precision rounding midpoint). The
// caller checks what follows the number.
inline const char* scan_fixed_real(const char* p, int fraction, float& value) {
  const bool negative = *p == '-';
  if (negative) ++p;
  return detail::scan_fixed_digits(p, fraction, negative, value);
}

// The same shape as the fixed field in which SVD files write it: a blank,
// then a blank or the minus sign, then the number from its first digit on,
// as in " -1.2345678E-02" and "  1.2345678E-02", both 8 + `fraction`
// characters wide. Every position is fixed by `p` alone, whatever the sign,
// so that the next field's place is known before this one is read. Returns
// exactly what scan_fixed_real returns for the number after the blanks
// (nullptr where `p` does not begin with such a field), with `value` set in
// the same way.
inline const char* scan_fixed_field(const char* p, int fraction, float& value) {
  if (p[0] != ' ' || (p[1] != ' ' && p[1] != '-')) return nullptr;
  return detail::scan_fixed_digits(p + 2, fraction, p[1] == '-', value);
}

// Where a run of fixed fields ends: how many fields were taken, and the
// position after the last one.
struct FixedFields {
  std::size_t count;
  const char* end;
};

namespace detail {
// The bytes of one fixed field of `fraction` digits (1 to 7) and the
// separator after it, in 16 lanes: each lane must equal its byte in `one`
// or in `other`, or be a digit where `digit` is set; lanes past the
// separator are free (`free`, one bit a lane).
struct FixedFieldPattern {
  char one[16];
  char other[16];
  char digit[16];
  unsigned free;
};

constexpr FixedFieldPattern fixed_field_pattern(int fraction) {
  FixedFieldPattern f{};
  const auto set = [&f](int lane, char one, char other) {
    f.one[lane] = one;
    f.other[lane] = other;
  };
  set(0, ' ', ' ');
  set(1, ' ', '-');
  set(2, '0', '0');
  f.digit[2] = -1;
  set(3, '.', '.');
  for (int i = 0; i < fraction; ++i) {
    set(4 + i, '0', '0');
    f.digit[4 + i] = -1;
  }
  set(4 + fraction, 'E', 'e');
  set(5 + fraction, '+', '-');
  for (int i = 6; i < 8; ++i) {
    set(i + fraction, '0', '0');
    f.digit[i + fraction] = -1;
  }
  set(8 + fraction, ' ', '\n');
  f.free = 0xFFFFu & ~((2u << (8 + fraction)) - 1);
  return f;
}

// 10^k for k = -22 to 22 at kScales[k + 22]: exact from 10^0 up, below it
// the nearest double (within half a unit of its last place).
inline constexpr double kScales[45] = {
    1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8,
    1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,  1e7,
    1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21, 1e22};

inline constexpr FixedFieldPattern kFixedFieldPatterns[8] = {{},
                                                             fixed_field_pattern(1),
                                                             fixed_field_pattern(2),
                                                             fixed_field_pattern(3),
                                                             fixed_field_pattern(4),
                                                             fixed_field_pattern(5),
                                                             fixed_field_pattern(6),
                                                             fixed_field_pattern(7)};

// scan_fixed_fields one field at a time, scan_fixed_field's own steps.
inline FixedFields scan_fixed_fields_one_by_one(const char* p, int fraction, float* out, std::size_t max) {
  std::size_t n = 0;
  for (const char* q;
       n != max && (q = scan_fixed_field(p, fraction, out[n])) != nullptr && (*q == ' ' || *q == '\n'); ++n)
    p = q;
  return {n, p};
}
}  // namespace detail

#if defined(__SSE2__)
namespace detail {
// scan_fixed_fields for `fraction` 1 to 7. One field and its separator in
// one 16-byte load: a blank, a blank or a minus, digit, point, digits, E or
// e, sign, two digits, blank or line feed. The conversion is
// scan_fixed_digits', on the lanes that this test has already taken as
// digits.
inline FixedFields scan_fixed_run(const char* p, int fraction, float* out, std::size_t max) {
  const auto f = static_cast<unsigned>(fraction);
  const FixedFieldPattern& pattern = kFixedFieldPatterns[f];
  const __m128i one = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern.one));
  const __m128i other = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern.other));
  const __m128i digit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern.digit));
  const __m128i zeros = _mm_set1_epi8('0');
  const __m128i nines = _mm_set1_epi8(9);
  const std::ptrdiff_t width = 8 + static_cast<std::ptrdiff_t>(f);
  const unsigned shift = 8 * (8 - f);
  const std::uint64_t unit = kPowersOfTenInt[f];
  std::size_t n = 0;
  for (; n != max; ++n, p += width) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i d = _mm_sub_epi8(x, zeros);
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nines), d);
    const __m128i good = _mm_or_si128(_mm_and_si128(is_digit, digit),
                                      _mm_or_si128(_mm_cmpeq_epi8(x, one), _mm_cmpeq_epi8(x, other)));
    if ((static_cast<unsigned>(_mm_movemask_epi8(good)) | pattern.free) != 0xFFFFu) break;
    const char* const e = p + 4 + f;
    const std::uint64_t m =
        digit_value(p[2]) * unit + decimal_lanes((load8(p + 4) - 0x3030303030303030u) << shift);
    const auto exponent = static_cast<int>(digit_value(e[2]) * 10 + digit_value(e[3]));
    const int e10 = (e[1] == '-' ? -exponent : exponent) - fraction;
    const bool negative = p[1] == '-';
    if (static_cast<unsigned>(e10 + 22) > 44) [[unlikely]] {
      if (m != 0) break;  // beyond the exact scales, as scan_fixed_digits has it
      out[n] = negative ? -0.0f : 0.0f;
      continue;
    }
    // A product in place of scale_exactly's quotient: within two units of
    // the last place of the exact value (the scale within half a unit, the
    // product rounded once), so that both round to the same single where
    // the product is more than four units from a single-precision
    // midpoint (its low 29 bits beside 0x10000000): then the exact value
    // and the correctly rounded quotient lie on the product's side of every
    // midpoint, and the quotient on none. Nearer, scale_exactly decides.
    const double scaled = static_cast<double>(m) * kScales[e10 + 22];
    std::uint64_t bits;
    std::memcpy(&bits, &scaled, sizeof bits);
    if (((bits & 0x1FFFFFFFu) - (0x10000000u - 4)) <= 8) [[unlikely]] {
      if (!scale_exactly(m, e10, negative, out[n])) break;
      continue;
    }
    const float v = static_cast<float>(scaled);
    out[n] = negative ? -v : v;
  }
  return {n, p};
}
}  // namespace detail
#endif

// x86-64 processors with AVX2 take four fields of 7 fraction digits a step.
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define EIGSPAN_FIXED_FIELDS_AVX2 1
namespace detail {
inline bool has_avx2() { return __builtin_cpu_supports("avx2"); }
// scan_fixed_run for `fraction` 7, on a processor with AVX2.
FixedFields scan_fixed_run_avx2(const char* p, float* out, std::size_t max);
}  // namespace detail
#else
#define EIGSPAN_FIXED_FIELDS_AVX2 0
#endif

// Takes fixed fields (scan_fixed_field's shape, `fraction` digits) one
// after the other from `p` into `out`, at most `max` of them, while each is
// followed by a blank or a line feed (the first character of the next
// field, or the end of the line). Returns how many it took and the position
// after the last one (`p` itself when none): exactly what calling
// scan_fixed_field repeatedly gives, with out[count] perhaps overwritten
// when count < max. Reads at most kScanPadding bytes after each field that
// it takes, and the 16 bytes from `p`, which must be readable.
inline FixedFields scan_fixed_fields(const char* p, int fraction, float* out, std::size_t max) {
#if EIGSPAN_FIXED_FIELDS_AVX2
  if (fraction == 7 && detail::has_avx2()) return detail::scan_fixed_run_avx2(p, out, max);
#endif
#if defined(__SSE2__)
  if (static_cast<unsigned>(fraction) - 1 < 7) return detail::scan_fixed_run(p, fraction, out, max);
#endif
  return detail::scan_fixed_fields_one_by_one(p, fraction, out, max);
}

}  // namespace eigspan
