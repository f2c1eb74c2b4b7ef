// Tests of the accepted integer and real forms and their exact conversion:
// parse_int32, parse_real and the two scanners behind them.
#include "core/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace eigspan {
namespace {

using testing::bits;
using testing::parse_int32;
using testing::parse_real;
using testing::repeat;

TEST(ParseInt32Test, WholeTextWithoutBlanks) {
  struct Row {
    std::string text;
    bool ok;
    // Compared only where ok is true; the 0 in the failing rows is a filler.
    std::int32_t value;
  };
  // Leading zeros do not count towards overflow, so 300 of them before the largest value still
  // pass. The smallest value is spelled as a subtraction because 2147483648 does not fit a 32-bit
  // int literal. The byte \xD3 and the 1 after it are separate literals, since a hex escape would
  // otherwise take the 1 as another hex digit.
  const std::vector<Row> rows = {
      {"0", true, 0},
      {"-7", true, -7},
      {"+42", true, 42},
      {"2147483647", true, 2147483647},
      {"-2147483647", true, -2147483647},
      {repeat('0', 300) + "2147483647", true, 2147483647},
      {"-" + repeat('0', 300), true, 0},
      {"2147483648", false, 0},
      {"-2147483648", true, -2147483647 - 1},
      {"-2147483649", false, 0},
      {"4294967337", false, 0},            // 2^32 + 41: wraps to 41 in 32 bits
      {"18446744073709551658", false, 0},  // 2^64 + 42: wraps to 42 in 64 bits
      {"1" + repeat('0', 100), false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"1 2", false, 0},
      {"+-1", false, 0},
      {"1+", false, 0},
      {"4.0", false, 0},
      {"12abc", false, 0},
      {"1e3", false, 0},
      {"\xD3"
       "1",
       false, 0},
  };
  for (const Row& row : rows) {
    // No row expects -99, so a failed parse that still wrote to its result would show.
    std::int32_t value = -99;
    const bool ok = parse_int32(row.text, value);
    EXPECT_EQ(ok, row.ok) << '"' << row.text << '"';
    EXPECT_EQ(value, row.ok ? row.value : -99) << '"' << row.text << '"';
  }
}

TEST(IntegerScannerTest, StaysFailedAndLeavesTheValue) {
  IntegerScanner scanner;
  EXPECT_TRUE(scanner.feed('1'));
  EXPECT_FALSE(scanner.feed('x'));
  EXPECT_FALSE(scanner.feed('2'));  // no recovery after a bad character
  // The 5 must outlive both failed finishes below, the one after a bad character and the one with
  // no input at all.
  std::int32_t value = 5;
  EXPECT_FALSE(scanner.finish(value));
  EXPECT_EQ(value, 5);

  IntegerScanner empty;
  EXPECT_FALSE(empty.finish(value));
  EXPECT_EQ(value, 5);

  // A sign alone is a valid beginning, so feed accepts it at once; only finish can tell that
  // digits are missing.
  IntegerScanner digits;
  for (char c : std::string("-0012")) EXPECT_TRUE(digits.feed(c));
  EXPECT_TRUE(digits.finish(value));
  EXPECT_EQ(value, -12);
}

// The exact decimal expansions of some single-precision boundaries.
const std::string kOneUlpHalf = "1.000000059604644775390625";                // 1 + 2^-24
// This tie lies between 1 + 2^-23, whose last bit is odd, and 1 + 2^-22, whose last bit is even,
// so it rounds up. The tie at 1 + 2^-24 rounds down to 1. Together they tell ties-to-even from
// always rounding one way.
const std::string kThreeUlpHalves = "1.000000178813934326171875";            // 1 + 3 * 2^-24
// The largest float is (2^25 - 2) * 2^103 and the next step would be 2^128. The tie between them
// goes to the even side, 2^128, which is out of range, so the parse must fail.
const std::string kMaxMidpoint = "340282356779733661637539395458142568448";  // (2^25 - 1) * 2^103
// Halfway between zero and the smallest subnormal, 2^-149; zero is the even neighbour, so the tie
// becomes zero and keeps its sign.
const std::string kHalfSubnormal =                                           // 2^-150
    "7."
    "00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015625"
    "e-46";
// One and a half times the smallest subnormal: the tie between one and two units of 2^-149 goes to
// two, which is 2^-148.
const std::string kThreeHalfSubnormals =  // 3 * 2^-150
    "2."
    "10194769648722560638559437493487419692039291281477365763560242583468662402879090222995728254318237304687"
    "5e-45";

TEST(ParseRealTest, BoundaryTableByBits) {
  struct Row {
    std::string text;
    bool ok;
    float value;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Too large a number is a failure, while too small a one succeeds as a zero with its sign: 1e39
  // fails, -1e-400 gives -0. Only a spelled-out infinity yields an infinite value. An exponent may
  // follow its sign alone, so 15+2 is 15 * 10^2 = 1500. Point and exponent must be combined before
  // the range is judged: 15 after 300 zeros behind the point is 15 * 10^-302, and e301 brings it
  // back to 1.5. A zero mantissa stays zero under any exponent.
  const std::vector<Row> rows = {
      // Short forms.
      {"5.", true, 5.0f},
      {".5", true, 0.5f},
      {"-.5", true, -0.5f},
      {"0", true, 0.0f},
      {"-0", true, -0.0f},
      {"000.000", true, 0.0f},
      {"0.1", true, 0x1.99999ap-4f},
      {"123456789", true, 0x1.d6f346p+26f},
      {"1e38", true, 0x1.2ced32p+126f},
      {"1.5-3", true, 0x1.89374cp-10f},
      {"1.5d-3", true, 0x1.89374cp-10f},
      {"1.5D+3", true, 1500.0f},
      {"15+2", true, 1500.0f},
      {"-Inf", true, -inf},
      {"INFINITY", true, inf},
      // Leading zeros, far more of them than digits are kept.
      {repeat('0', 300) + "1.5", true, 1.5f},
      {"0." + repeat('0', 300) + "15e301", true, 1.5f},
      {"0." + repeat('0', 1000) + "1e1001", true, 1.0f},
      {"1" + repeat('0', 1000) + "e-1000", true, 1.0f},
      {"-" + repeat('0', 500) + "." + repeat('0', 500), true, -0.0f},
      // Ties between two floats go to the even one; any non-zero digit after
      // the tie, however far out, rounds away from it.
      {kOneUlpHalf, true, 1.0f},
      {kOneUlpHalf + repeat('0', 300), true, 1.0f},
      {kOneUlpHalf + repeat('0', 300) + "1", true, 0x1.000002p+0f},
      {kOneUlpHalf + repeat('0', 5000) + "1", true, 0x1.000002p+0f},
      {"1.000000059604644775390624" + repeat('9', 300), true, 1.0f},
      {kThreeUlpHalves, true, 0x1.000004p+0f},
      {"1.000000178813934326171874" + repeat('9', 300), true, 0x1.000002p+0f},
      {"1.000000059604644775390625001", true, 0x1.000002p+0f},
      {"16777217", true, 0x1p+24f},
      {"16777217" + repeat('0', 251) + "e-251", true, 0x1p+24f},
      {"16777217" + repeat('0', 250) + "1e-251", true, 0x1.000002p+24f},
      {"16777217." + repeat('0', 300) + "1", true, 0x1.000002p+24f},
      {"16777216." + repeat('9', 300), true, 0x1p+24f},
      // The top of the range: the largest float, the midpoint above it that
      // rounds to infinity, and the values either side of that midpoint.
      {"340282346638528859811704183484516925440", true, 0x1.fffffep+127f},
      {"3.4028235e38", true, 0x1.fffffep+127f},
      {"340282356779733661637539395458142568447." + repeat('9', 300), true, 0x1.fffffep+127f},
      {kMaxMidpoint, false, 0.0f},
      {kMaxMidpoint + "." + repeat('0', 300) + "1", false, 0.0f},
      {"-" + kMaxMidpoint, false, 0.0f},
      {"9.99e38", false, 0.0f},
      {"1e39", false, 0.0f},
      // The bottom of the range: the smallest normal, subnormals, and the
      // ties around the smallest subnormal.
      {"1.17549435082228750797e-38", true, 0x1p-126f},
      {"1.4e-45", true, 0x1p-149f},
      {"-1.4e-45", true, -0x1p-149f},
      {kHalfSubnormal, true, 0.0f},
      {"-" + kHalfSubnormal, true, -0.0f},
      {"7."
       "00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015"
       "625" +
           repeat('0', 200) + "1e-46",
       true, 0x1p-149f},
      {"7."
       "00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015"
       "61" +
           repeat('9', 200) + "e-46",
       true, 0.0f},
      {kThreeHalfSubnormals, true, 0x1p-148f},
      {"1e-46", true, 0.0f},
      {"9.99e-47", true, 0.0f},
      {"-1e-400", true, -0.0f},
      // Exponent digit strings of any length.
      {"1e" + repeat('0', 100) + "1", true, 10.0f},
      {"1e-" + repeat('0', 100) + "1", true, 0x1.99999ap-4f},
      {"1e99999999999999999999", false, 0.0f},
      {"1e-99999999999999999999", true, 0.0f},
      {"-1e-99999999999999999999", true, -0.0f},
      {"0e99999999999999999999", true, 0.0f},
      {"0." + repeat('0', 300) + "1e" + repeat('9', 40), false, 0.0f},
      {repeat('9', 300) + "e-" + repeat('9', 40), true, 0.0f},
      // Not the form: blanks are the caller's to remove.
      {"", false, 0.0f},
      {" 1", false, 0.0f},
      {"1 ", false, 0.0f},
      {".", false, 0.0f},
      {"+", false, 0.0f},
      {"-e5", false, 0.0f},
      {"1e", false, 0.0f},
      {"1d+", false, 0.0f},
      {"1.5-", false, 0.0f},
      {"1.5+-3", false, 0.0f},
      {"1..5", false, 0.0f},
      {"1e2.5", false, 0.0f},
      {"-nan", false, 0.0f},
      {"infinit", false, 0.0f},
      {"1" + repeat('0', 300) + "x", false, 0.0f},
  };
  for (const Row& row : rows) {
    // No row expects 42, so this value shows whether a failed parse left its result alone.
    float value = 42.0f;
    const bool ok = parse_real(row.text, value);
    // Some rows run to thousands of characters; a failure shows the first 60 and the full length.
    const std::string shown = row.text.size() > 60
                                  ? row.text.substr(0, 60) + "...(" + std::to_string(row.text.size()) + ")"
                                  : row.text;
    EXPECT_EQ(ok, row.ok) << '"' << shown << '"';
    // Bits are compared because -0.0f == 0.0f holds for floats, and the sign of a zero is part of
    // what is tested.
    EXPECT_EQ(bits(value), bits(row.ok ? row.value : 42.0f))
        << '"' << shown << "\" gave " << std::hexfloat << value;
  }
}

// The scanner has already taken a valid 12 when the bad character comes; finish must not fall back
// on that prefix.
TEST(RealScannerTest, StaysFailedAndLeavesTheValue) {
  RealScanner scanner;
  for (char c : std::string("12")) EXPECT_TRUE(scanner.feed(c));
  EXPECT_FALSE(scanner.feed('x'));
  EXPECT_FALSE(scanner.feed('3'));
  float value = 7.0f;
  EXPECT_FALSE(scanner.finish(value));
  EXPECT_EQ(bits(value), bits(7.0f));
}

// A random decimal in the form that both parse_real and strtof accept, and
// the same number in one of the other exponent spellings that only
// parse_real accepts (D or d for E, or the exponent's sign alone).
struct RandomDecimal {
  std::string for_strtof;
  std::string for_parse_real;
};

// Of 100 numbers about 40 are short, 23 have 10 to 40 digits, 3 have 100 to 400, 24 lie at or near
// a tie between two floats and 10 are printed floats. All draws come from one generator, so
// adding, dropping or moving a draw changes every number after it.
class DecimalMaker {
 public:
  explicit DecimalMaker(std::uint64_t seed) : rng_(seed) {}

  RandomDecimal next() {
    const unsigned shape = pick(100);
    std::string sign = pick_sign();
    std::string mantissa;
    long exponent = 0;
    // Three in four numbers keep an exponent. Ties and printed floats set this back to true below,
    // because their mantissa without its exponent is a different number.
    bool has_exponent = pick(4) != 0;
    if (shape < 40) {
      mantissa = place_point(digits(1 + pick(9)));
      // The exponent runs from -60 to 50, past both ends of the float range, so overflow and
      // underflow both occur.
      exponent = static_cast<long>(pick(111)) - 60;
    } else if (shape < 63) {
      mantissa = place_point(digits(10 + pick(31)));
      exponent = in_range_exponent(mantissa);
    } else if (shape < 66) {
      mantissa = place_point(digits(100 + pick(301)));
      exponent = in_range_exponent(mantissa);
    } else if (shape < 90) {
      midpoint(mantissa, exponent);
      has_exponent = true;
    } else {
      near_float(mantissa, exponent);
      has_exponent = true;
    }
    // Without an exponent the two spellings are the same, and an exponent computed above is
    // dropped.
    if (!has_exponent) return {sign + mantissa, sign + mantissa};

    std::string exponent_sign = exponent < 0 ? "-" : (pick(2) ? "+" : "");
    // One time in four, up to three zeros are put before the exponent's digits; they must not
    // change its value.
    std::string exponent_digits =
        std::string(pick(4) == 0 ? pick(4) : 0, '0') + std::to_string(std::labs(exponent));
    // Only the digits are replaced; the sign drawn for the earlier exponent stays, so both huge
    // and tiny numbers arise.
    if (pick(200) == 0) exponent_digits = digits(15 + pick(10));  // far beyond any range
    static const char* const kMarks[] = {"e", "E", "d", "D", ""};
    std::string mark = kMarks[pick(5)];
    std::string own_sign = exponent_sign;
    // With no letter, the sign alone parts mantissa from exponent: 15 and 2 would run together as
    // 152, while 15+2 is 1500.
    if (mark.empty() && own_sign.empty()) own_sign = "+";
    return {sign + mantissa + "e" + exponent_sign + exponent_digits,
            sign + mantissa + mark + own_sign + exponent_digits};
  }

 private:
  // Gives 0 to n - 1; n must not be zero, which callers with a computed n have to ensure.
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }

  std::string pick_sign() {
    switch (pick(4)) {
      case 0:
        return "-";
      case 1:
        return "+";
      default:
        return "";
    }
  }

  // One string in eight has its first half set to zeros, rounded down: 4 of 9 digits, and none
  // when n is 1.
  std::string digits(std::size_t n) {
    std::string s(n, '0');
    const bool leading_zeros = pick(8) == 0;
    for (std::size_t i = 0; i < n; ++i) {
      s[i] = static_cast<char>('0' + pick(10));
      if (leading_zeros && i < n / 2) s[i] = '0';
    }
    return s;
  }

  // An exponent that brings `mantissa` near the single-precision range,
  // wherever its point stands.
  long in_range_exponent(const std::string& mantissa) {
    const std::size_t point = mantissa.find('.');
    // Without a point all the digits are whole ones.
    const auto whole = static_cast<long>(point == std::string::npos ? mantissa.size() : point);
    // Taking off the count of whole digits leaves a number of at most about 10^-55 to 10^45,
    // however long the mantissa. For 123.45 and a draw of 55 the exponent is 55 - 55 - 3 = -3,
    // giving 0.12345.
    return static_cast<long>(pick(101)) - 55 - whole;
  }

  // Puts a decimal point anywhere, ends included, or none.
  std::string place_point(std::string d) {
    if (pick(3) == 0) return d;
    d.insert(pick(static_cast<unsigned>(d.size()) + 1), ".");
    return d;
  }

  float random_finite_float() {
    for (;;) {
      // Random bits spread the floats evenly over all exponents, subnormals included. The sign bit
      // is cleared because next() puts its own sign in front; patterns for infinity and NaN are
      // drawn again.
      const auto b = static_cast<std::uint32_t>(rng_()) & 0x7FFFFFFFu;
      const float f = std::bit_cast<float>(b);
      if (std::isfinite(f)) return f;
    }
  }

  // Splits the exact "%.*e" text of `d` into a mantissa without trailing
  // zeros and an exponent.
  static void exact_text(double d, std::string& mantissa, long& exponent) {
    char text[256];
    // A midpoint of two floats is a whole multiple of 2^-150 and so has at most 150 decimal
    // places; 160 digits after the point hold it without rounding. The text needs fewer than 170
    // characters.
    std::snprintf(text, sizeof text, "%.160e", d);
    std::string s = text;
    const std::size_t e = s.find('e');
    exponent = std::strtol(s.c_str() + e + 1, nullptr, 10);
    mantissa = s.substr(0, e);
    while (mantissa.back() == '0') mantissa.pop_back();
    // The loop above stops at the point, so 1.000 has become "1." and now becomes "1".
    if (mantissa.back() == '.') mantissa.pop_back();
  }

  // The exact midpoint between a random float and the next one up, or a
  // number just above or just below it.
  void midpoint(std::string& mantissa, long& exponent) {
    float f = random_finite_float();
    // Above the largest float comes infinity, and a midpoint with it would have no digits; the
    // float below is used instead.
    if (f == std::numeric_limits<float>::max()) f = std::nextafter(f, 0.0f);
    const float up = std::nextafter(f, std::numeric_limits<float>::infinity());
    // Neighbouring floats have 24-bit mantissas, so their sum and its half fit the 53 bits of a
    // double.
    const double mid = (static_cast<double>(f) + static_cast<double>(up)) / 2;  // exact in double
    exact_text(mid, mantissa, exponent);
    // The digits added below must land behind the point: 1 followed by 001 would otherwise read as
    // 1001.
    if (mantissa.find('.') == std::string::npos) mantissa += '.';
    switch (pick(4)) {
      case 0:  // the tie itself
        break;
      case 1:  // just above
        // Up to 299 zeros and then a digit from 1 to 9: however far out it stands, that digit
        // lifts the number above the tie.
        mantissa += std::string(pick(300), '0') + static_cast<char>('1' + pick(9));
        break;
      case 2:  // just below
        while (mantissa.size() > 3 && mantissa.back() == '0') mantissa.pop_back();
        // Lowering the last digit and adding nines stays just under the tie: 1.25 becomes 1.24999.
        // A mantissa that ends in its point has no fraction digit to lower and stays the tie
        // itself.
        if (mantissa.back() != '.' && mantissa.back() != '0') {
          mantissa.back() = static_cast<char>(mantissa.back() - 1);
          mantissa += std::string(1 + pick(300), '9');
        }
        break;
      default:  // cut short somewhere
        // Keeps from 3 up to all but one of the characters, so at least one digit behind the point
        // remains. The digits lost end in a non-zero one, so the number falls below the tie.
        if (mantissa.size() > 3) mantissa.resize(3 + pick(static_cast<unsigned>(mantissa.size()) - 3));
        break;
    }
  }

  // A random float in a round-trip or a shorter form.
  void near_float(std::string& mantissa, long& exponent) {
    const float f = random_finite_float();
    char text[64];
    // Gives 2 to 10 significant digits; 9 are enough to get the same float back, fewer may land on
    // a neighbour. Rounding can even leave the range: the largest float with three decimals is
    // 3.403e+38, which must fail.
    std::snprintf(text, sizeof text, "%.*e", static_cast<int>(1 + pick(9)), static_cast<double>(f));
    std::string s = text;
    const std::size_t e = s.find('e');
    exponent = std::strtol(s.c_str() + e + 1, nullptr, 10);
    mantissa = s.substr(0, e);
  }

  std::mt19937_64 rng_;
};

TEST(ParseRealExhaustive, MatchesStrtofOnSeededRandomDecimals) {
  constexpr int kCount = 3'000'000;
  // The fixed seed makes a failing run repeatable.
  DecimalMaker maker(0x5EED2024u);
  int mismatches = 0;
  for (int i = 0; i < kCount; ++i) {
    const RandomDecimal d = maker.next();
    char* end = nullptr;
    errno = 0;
    const float reference = std::strtof(d.for_strtof.c_str(), &end);
    // If strtof stopped early, its result would belong to a shorter number and the comparison
    // would mean nothing, so the test ends here.
    ASSERT_EQ(*end, '\0') << d.for_strtof;
    // The maker never spells out an infinity, so an infinite result means overflow, which strtof
    // returns as infinity and parse_real reports as failure. Underflow counts as success on both
    // sides.
    const bool reference_ok = !std::isinf(reference);

    float value = 42.0f;
    const bool ok = parse_real(d.for_parse_real, value);
    // After an overflow the value must still be the 42 it was set to. Comparing bits also checks
    // the sign of zeros.
    const bool same = ok == reference_ok && bits(value) == bits(reference_ok ? reference : 42.0f);
    // The count rises only on a mismatch, since && skips its right side otherwise. The first 20
    // are printed, and the check after the loop gives the total.
    if (!same && ++mismatches <= 20)
      ADD_FAILURE() << '"' << d.for_parse_real << "\" gave " << (ok ? "" : "failure, ") << std::hexfloat
                    << value << "; strtof(\"" << d.for_strtof << "\") gave " << reference;
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace eigspan
