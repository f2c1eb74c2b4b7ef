// The contribution scan and the report's two number forms.
#include "eigspan/report.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/contribution.h"
#include "test_support.h"

namespace eigspan {
namespace {

std::string text_of(float value) {
  const std::array<char, 13> field = contribution_text(value);
  return std::string(field.data(), field.size());
}

std::string hex(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
  return text;
}

using testing::bits;

struct TextCase {
  float value;
  const char* field;
};

void expect_fields(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) EXPECT_EQ(text_of(c.value), c.field) << "value " << hex(c.value);
}

TEST(ContributionText, ExampleTable) {
  expect_fields({
      {0.5f, " 0.500000    "},
      {0.0123456f, " 1.234560E-02"},
      {1.0f, "  1.00000    "},
      {12.5f, "  12.5000    "},
      {123456.7f, "  123457.    "},
      {999999.5f, " 9.999995E+05"},
      {1.0E25f, " 1.000000E+25"},
      {0.0f, "  0.00000    "},
  });
}

// Each range boundary lies between two adjacent floats (999999.5 is one of
// them): the one below keeps the form of the range below, the one at or
// above takes the next form with six significant digits.
TEST(ContributionText, RangeBoundaries) {
  struct Boundary {
    double decimal;
    float below;
    const char* below_field;
    float at_or_above;
    const char* at_or_above_field;
  };
  const std::vector<Boundary> boundaries = {
      {0.09999995, 0x1.99998cp-4f, " 9.999995E-02", 0x1.99998ep-4f, " 0.100000    "},
      {0.9999995, 0x1.ffffeep-1f, " 0.999999    ", 0x1.fffff0p-1f, "  1.00000    "},
      {9.999995, 0x1.3ffff4p+3f, "  9.99999    ", 0x1.3ffff6p+3f, "  10.0000    "},
      {99.99995, 0x1.8ffff2p+6f, "  99.9999    ", 0x1.8ffff4p+6f, "  100.000    "},
      {999.9995, 0x1.f3ffeep+9f, "  999.999    ", 0x1.f3fff0p+9f, "  1000.00    "},
      {9999.995, 0x1.387ff4p+13f, "  9999.99    ", 0x1.387ff6p+13f, "  10000.0    "},
      {99999.95, 0x1.869ff2p+16f, "  99999.9    ", 0x1.869ff4p+16f, "  100000.    "},
      {999999.5, 0x1.e847eep+19f, "  999999.    ", 0x1.e847f0p+19f, " 9.999995E+05"},
  };
  for (const Boundary& b : boundaries) {
    // The two floats straddle the decimal boundary and are neighbours. A
    // float differs from each of these decimals by far more than the
    // rounding error of the double nearest to it (999999.5 is exact), so
    // comparing in double is the exact comparison.
    float neighbour = static_cast<float>(b.decimal);
    while (static_cast<double>(neighbour) >= b.decimal) neighbour = std::nextafter(neighbour, 0.0f);
    while (static_cast<double>(neighbour) < b.decimal) neighbour = std::nextafter(neighbour, 1.0E30f);
    ASSERT_EQ(bits(neighbour), bits(b.at_or_above)) << b.decimal;
    ASSERT_EQ(bits(std::nextafter(neighbour, 0.0f)), bits(b.below)) << b.decimal;

    EXPECT_EQ(text_of(b.below), b.below_field) << "just below " << b.decimal;
    EXPECT_EQ(text_of(b.at_or_above), b.at_or_above_field) << "at or above " << b.decimal;
  }
}

TEST(ContributionText, ExponentFormEnds) {
  expect_fields({
      {0x1.47ae14p-7f, " 1.000000E-02"},  // 0.0099999998: the mantissa rounds up to 10
      {1.0E-5f, " 1.000000E-05"},
      {1.5E10f, " 1.500000E+10"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {std::numeric_limits<float>::min(), " 1.175494E-38"},
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::infinity(), "     Infinity"},
      {std::numeric_limits<float>::quiet_NaN(), "          NaN"},
  });
}

// Values whose exact decimal ends in 5 just after the last digit written
// round to the even digit.
TEST(ContributionText, HalfwayRoundsToEven) {
  expect_fields({
      {0.1015625f, " 0.101562    "},  // 13/128
      {0.1171875f, " 0.117188    "},  // 15/128
      {1.015625f, "  1.01562    "},   // 65/64
      {1.046875f, "  1.04688    "},   // 67/64
      {100000.5f, "  100000.    "},
      {100001.5f, "  100002.    "},
      {1234567.5f, " 1.234568E+06"},
      {1234568.5f, " 1.234568E+06"},
      {0.125f, " 0.125000    "},  // exact at six decimals: nothing to round
  });
}

// An independent formulation of the 13-column form: the range decides the
// form, the C library's exact %.*f and %.6E produce the digits.
std::string reference_text(float value) {
  if (std::isinf(value)) return "     Infinity";
  const double exact = static_cast<double>(value);
  char digits[64];
  std::string field;
  if (exact == 0.0) {
    field = "0.00000";
  } else if (exact >= 0.09999995 && exact < 999999.5) {
    // See RangeBoundaries for why comparisons in double are exact here.
    int decimals = 6;
    for (const double from : {0.9999995, 9.999995, 99.99995, 999.9995, 9999.995, 99999.95})
      if (exact >= from) --decimals;
    std::snprintf(digits, sizeof digits, "%#.*f", decimals, exact);
    field = digits;
  } else {
    std::snprintf(digits, sizeof digits, "%.6E", exact);
    return std::string(13 - std::strlen(digits), ' ') + digits;
  }
  return std::string(9 - field.size(), ' ') + field + "    ";
}

TEST(ContributionText, RandomFloatsOfEveryExponentMatchTheCLibrary) {
  std::mt19937 random(20240517u);
  int failures = 0;
  for (int i = 0; i < 1000000; ++i) {
    std::uint32_t b = random() & 0x7FFFFFFFu;
    // Every other value is drawn from the exponents of the fixed-point
    // forms (2^-4 to 2^20), the rest from all exponents.
    if (i % 2 == 0) b = ((123u + b % 25u) << 23) | (b & 0x7FFFFFu);
    const float value = std::bit_cast<float>(b);
    if (std::isnan(value)) continue;
    const std::string expected = reference_text(value);
    const std::string actual = text_of(value);
    if (actual != expected) {
      ADD_FAILURE() << "value " << hex(value) << ": got '" << actual << "', expected '" << expected << "'";
      if (++failures > 20) break;
    }
  }
}

// The fast way of contribution_text against the general one, which works
// out the exponent first: the bit patterns from `first` to `last` (stepping
// by `stride`) and the same with the sign set. Returns how many disagree,
// the first few reported.
int count_disagreements(std::uint32_t first, std::uint32_t last, std::uint32_t stride) {
  int disagreements = 0;
  for (std::uint64_t b = first; b <= last; b += stride) {
    for (const std::uint32_t sign : {0u, 0x80000000u}) {
      const float value = std::bit_cast<float>(static_cast<std::uint32_t>(b) | sign);
      const std::array<char, 13> fast = contribution_text(value);
      const std::array<char, 13> general = contribution_text_general(value);
      if (fast == general) continue;
      if (++disagreements <= 10)
        ADD_FAILURE() << "value " << hex(value) << ": '" << std::string(fast.data(), fast.size())
                      << "', the general way '" << std::string(general.data(), general.size()) << "'";
    }
  }
  return disagreements;
}

// The boundaries of the fixed-point forms: a magnitude from one on rounds
// up into the next form (see RangeBoundaries).
constexpr double kFixedPointBoundaries[] = {0.09999995, 0.9999995, 9.999995, 99.99995,
                                            999.9995,   9999.995,  99999.95, 999999.5};

// 2^16 floats each side of a boundary: they hold the power of ten above it
// and every float near it that the fast way leaves to the general one, with
// room to spare.
constexpr std::uint32_t kBand = 1u << 16;

std::uint32_t bits_near(double decimal) { return bits(static_cast<float>(decimal)); }

TEST(ContributionText, FastWayAgreesWithTheGeneralWayAroundEveryBoundary) {
  for (const double boundary : kFixedPointBoundaries)
    EXPECT_EQ(count_disagreements(bits_near(boundary) - kBand, bits_near(boundary) + kBand, 1), 0)
        << boundary;
}

// Every 1021st bit pattern (a prime, so that the mantissas met differ from
// exponent to exponent) with both signs: zero, the subnormals, every
// exponent and not-a-number; then infinity.
TEST(ContributionText, FastWayAgreesWithTheGeneralWayOverEveryExponent) {
  EXPECT_EQ(count_disagreements(0u, 0x7FFFFFFFu, 1021), 0);
  EXPECT_EQ(count_disagreements(0x7F800000u, 0x7F800001u, 1), 0);  // infinity, not-a-number
}

// Every float of each fixed-point form, with the band below its lower
// boundary and the band above its upper one: one test a form, so that they
// run side by side.
class ContributionTextExhaustive : public ::testing::TestWithParam<int> {};

TEST_P(ContributionTextExhaustive, FastWayAgreesWithTheGeneralWay) {
  const auto form = static_cast<std::size_t>(GetParam());
  EXPECT_EQ(count_disagreements(bits_near(kFixedPointBoundaries[form]) - kBand,
                                bits_near(kFixedPointBoundaries[form + 1]) + kBand, 1),
            0);
}

INSTANTIATE_TEST_SUITE_P(FixedPointForms, ContributionTextExhaustive, ::testing::Range(0, 7),
                         [](const ::testing::TestParamInfo<int>& form) {
                           return std::to_string(6 - form.param) + "Decimals";
                         });

TEST(EigenvectorText, RightJustifiedOrAsterisks) {
  struct Case {
    std::int32_t number;
    const char* field;
  };
  const std::vector<Case> cases = {
      {0, "    0"},
      {1, "    1"},
      {99999, "99999"},
      {-9999, "-9999"},
      {100000, "*****"},
      {-10000, "*****"},
      {std::numeric_limits<std::int32_t>::max(), "*****"},
      {std::numeric_limits<std::int32_t>::min(), "*****"},
  };
  for (const Case& c : cases) {
    const std::array<char, 5> field = eigenvector_text(c.number);
    EXPECT_EQ(std::string(field.data(), field.size()), c.field) << c.number;
  }
}

TEST(ScanRow, Table) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float below_start = std::nextafter(1.0E25f, 0.0f);
  struct Case {
    const char* what;
    std::vector<float> row;
    std::int32_t dimension;
    Contribution expected;
  };
  const std::vector<Case> cases = {
      {"dimension 0 scans nothing", {0.5f, 0.25f}, 0, {0.0f, 0, 1.0E25f, 0}},
      {"negative dimension scans nothing", {0.5f, 0.25f}, -3, {0.0f, 0, 1.0E25f, 0}},
      {"dimension below the row length", {0.5f, 0.25f, 0.01f, 9.0f}, 2, {0.5f, 1, 0.25f, 2}},
      {"one column sets both", {0.3f, 0.1f}, 1, {0.3f, 1, 0.3f, 1}},
      {"dimension equal to the row length", {0.5f, 0.25f, 0.75f}, 3, {0.75f, 3, 0.25f, 2}},
      {"all zero", {0.0f, -0.0f, 0.0f}, 3, {0.0f, 0, 0.0f, 1}},
      {"equal magnitudes", {-0.5f, 0.5f, -0.5f}, 3, {0.5f, 1, 0.5f, 1}},
      {"negative components by magnitude", {-0.25f, 0.5f, -0.75f}, 3, {0.75f, 3, 0.25f, 1}},
      {"negative zero is the lowest, as zero", {0.5f, -0.0f, 0.25f}, 3, {0.5f, 1, 0.0f, 2}},
      {"not-a-number changes nothing", {nan, 0.5f, -nan, 0.25f, nan}, 5, {0.5f, 2, 0.25f, 4}},
      {"only not-a-number", {nan, -nan}, 2, {0.0f, 0, 1.0E25f, 0}},
      {"infinity is the highest", {0.5f, -inf, 0.25f}, 3, {inf, 2, 0.25f, 3}},
      {"1.0E25 is not below the starting lowest", {1.0E25f, -1.0E25f}, 2, {1.0E25f, 1, 1.0E25f, 0}},
      {"just below 1.0E25 is", {-below_start}, 1, {below_start, 1, below_start, 1}},
      {"smallest subnormal above zero",
       {0.0f, std::numeric_limits<float>::denorm_min()},
       2,
       {std::numeric_limits<float>::denorm_min(), 2, 0.0f, 1}},
      {"empty row", {}, 3, {0.0f, 0, 1.0E25f, 0}},
  };
  for (const Case& c : cases) {
    const Contribution got = scan_row(c.row, c.dimension);
    // Compared as bits: a negative zero or a value off by one step fails.
    EXPECT_EQ(bits(got.highest), bits(c.expected.highest)) << c.what << ": highest " << hex(got.highest);
    EXPECT_EQ(got.highest_eigenvector, c.expected.highest_eigenvector) << c.what;
    EXPECT_EQ(bits(got.lowest), bits(c.expected.lowest)) << c.what << ": lowest " << hex(got.lowest);
    EXPECT_EQ(got.lowest_eigenvector, c.expected.lowest_eigenvector) << c.what;
  }
}

// A dimension above the row length stops at the row's end: the values after
// it, which would win, are not looked at.
TEST(ScanRow, DimensionAboveRowLengthStopsAtRowEnd) {
  const std::vector<float> storage = {0.5f, 0.25f, 0.75f, 9.0f, 0.0f};
  const Contribution got = scan_row(std::span<const float>(storage).first(3), 7);
  EXPECT_EQ(got.highest, 0.75f);
  EXPECT_EQ(got.highest_eigenvector, 3);
  EXPECT_EQ(got.lowest, 0.25f);
  EXPECT_EQ(got.lowest_eigenvector, 2);
}

// Rows shared among threads give each row what scan_row gives it, whatever
// the number of threads (and with the rows of each thread's share ending
// where the shares meet).
TEST(ScanRows, EveryThreadCountGivesEachRowItsScan) {
  const std::size_t n = 3001;
  std::vector<float> matrix(n * n);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> component(-1.0f, 1.0f);
  for (float& v : matrix) v = component(random);
  for (std::size_t k = 0; k < n; k += 97) matrix[k * n + k % 5] = std::numeric_limits<float>::quiet_NaN();
  for (const std::int32_t dimension : {3001, 1800}) {
    std::vector<Contribution> expected(n);
    for (std::size_t k = 0; k < n; ++k)
      expected[k] = scan_row(std::span<const float>(matrix).subspan(k * n, n), dimension);
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
      std::vector<Contribution> rows(n);
      scan_rows(matrix, n, dimension, threads, rows);
      for (std::size_t k = 0; k < n; ++k) {
        ASSERT_EQ(bits(rows[k].highest), bits(expected[k].highest))
            << "row " << k << ", " << threads << " threads";
        ASSERT_EQ(rows[k].highest_eigenvector, expected[k].highest_eigenvector) << "row " << k;
        ASSERT_EQ(bits(rows[k].lowest), bits(expected[k].lowest)) << "row " << k;
        ASSERT_EQ(rows[k].lowest_eigenvector, expected[k].lowest_eigenvector) << "row " << k;
      }
    }
  }
}

}  // namespace
}  // namespace eigspan
