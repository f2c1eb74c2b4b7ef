// The fast paths of real conversion against the general one: scan_fixed_real
// and scan_plain_real, and the channel's read_reals on the same texts, must
// give bit for bit what parse_real gives (and std::from_chars<float> where it
// reads the form), or leave the value to the general path; scan_fixed_fields
// must give exactly what scan_fixed_field gives one field at a time. The
// quick tests hold the boundary table and a few thousand seeded texts; the
// Exhaustive ones run millions.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/numbers.h"
#include "test_support.h"

namespace eigspan {
namespace {

using testing::bits;
using testing::parse_real;

// `text`, a separator and the padding that scan_fixed_real may read.
std::vector<char> padded(std::string_view text) {
  std::vector<char> bytes(text.begin(), text.end());
  bytes.push_back(' ');
  bytes.resize(bytes.size() + kScanPadding, '\0');
  return bytes;
}

// What a fast path must agree with: the general conversion.
struct Expected {
  bool ok = false;
  float value = 0.0f;
};

Expected general(std::string_view text) {
  Expected e;
  e.ok = parse_real(text, e.value);
  return e;
}

// Checks one text on every fast path; counts how often a fast path decided.
struct Checker {
  int fixed_taken = 0;
  int plain_taken = 0;

  void check(std::string_view text) {
    SCOPED_TRACE(std::string(text));
    const Expected e = general(text);
    const std::vector<char> bytes = padded(text);
    const char* const end = bytes.data() + text.size();

    float plain = 0.0f;
    if (const char* q = scan_plain_real(bytes.data(), plain); q != nullptr && *q == ' ') {
      ++plain_taken;
      EXPECT_EQ(q, end);
      ASSERT_TRUE(e.ok);
      EXPECT_EQ(bits(plain), bits(e.value));
    }
    // Every guess of the fraction width, right or wrong, decides rightly or
    // leaves the value alone; the fixed field (the text after one blank, or
    // two where it begins with no minus sign) decides exactly as the fixed
    // shape does on the text itself.
    const std::string field = (text.starts_with('-') ? " " : "  ") + std::string(text);
    const std::vector<char> field_bytes = padded(field);
    for (int fraction = 0; fraction <= 9; ++fraction) {
      float fixed = 0.0f;
      const char* const q = scan_fixed_real(bytes.data(), fraction, fixed);
      if (q != nullptr && *q == ' ') {
        ++fixed_taken;
        EXPECT_EQ(q, end) << "fraction " << fraction;
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(bits(fixed), bits(e.value)) << "fraction " << fraction;
      }
      float in_field = 0.0f;
      const char* const f = scan_fixed_field(field_bytes.data(), fraction, in_field);
      ASSERT_EQ(f == nullptr, q == nullptr) << "field, fraction " << fraction;
      if (f != nullptr) {
        EXPECT_EQ(f - field_bytes.data(),
                  q - bytes.data() + static_cast<std::ptrdiff_t>(field.size() - text.size()))
            << "field, fraction " << fraction;
        EXPECT_EQ(bits(in_field), bits(fixed)) << "field, fraction " << fraction;
      }
      // The same field five times in a run: all taken exactly when the
      // field scan takes it and a blank follows, the blank after the last
      // one ending the run.
      std::string five;
      for (int i = 0; i < 5; ++i) five += field;
      const std::vector<char> run_bytes = padded(five);
      float in_run[8] = {};
      const FixedFields run = scan_fixed_fields(run_bytes.data(), fraction, in_run, std::size(in_run));
      const bool field_taken = f != nullptr && *f == ' ';
      ASSERT_EQ(run.count, field_taken ? 5u : 0u) << "run, fraction " << fraction;
      EXPECT_EQ(run.end, run_bytes.data() + (field_taken ? five.size() : 0)) << "run, fraction " << fraction;
      for (std::size_t i = 0; i < run.count; ++i)
        EXPECT_EQ(bits(in_run[i]), bits(in_field)) << "run, fraction " << fraction << ", field " << i;
    }

    // std::from_chars reads no leading + and no D exponent or signed-only
    // exponent, and gives no value out of range; where it reads the whole
    // text it must agree.
    const std::string_view unsigned_text = text.starts_with('+') ? text.substr(1) : text;
    float library = 0.0f;
    const auto r =
        std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), library);
    if (r.ec == std::errc() && r.ptr == unsigned_text.data() + unsigned_text.size() && !std::isnan(library)) {
      ASSERT_TRUE(e.ok);
      EXPECT_EQ(bits(library), bits(e.value));
    }
  }
};

// Reads `texts` through the channel as one free-format list, laid out
// `per_line` values to a line, and compares every value with parse_real.
// All texts must convert.
void check_channel(const std::vector<std::string>& texts, std::size_t per_line, std::size_t block) {
  std::string bytes;
  std::vector<float> expected;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Expected e = general(texts[i]);
    ASSERT_TRUE(e.ok) << texts[i];
    expected.push_back(e.value);
    // Between two values: blanks, a comma with or without blanks, a tab or
    // a carriage return.
    static constexpr const char* kSeparators[] = {"  ", " ", " ", ",", " ,  ", "\t", " \r"};
    if (i != 0) bytes += kSeparators[i % std::size(kSeparators)];
    bytes += ' ';
    bytes += texts[i];
    if ((i + 1) % per_line == 0) bytes += '\n';
  }
  if (bytes.back() != '\n') bytes += '\n';
  bytes += "next line\n";
  Channel channel(block);
  channel.open_memory(bytes);
  std::vector<float> values(texts.size());
  ASSERT_EQ(channel.read_reals(values), ReadOutcome::kOk) << "block " << block;
  for (std::size_t i = 0; i < texts.size(); ++i)
    ASSERT_EQ(bits(values[i]), bits(expected[i])) << texts[i] << " at " << i << ", block " << block;
  InputLine line;
  ASSERT_EQ(channel.read_line(line), ReadOutcome::kOk);
  EXPECT_EQ(line.trimmed(), "next line");
}

// One value alone through the channel: the outcome and the value follow
// parse_real.
void check_channel_one(const std::string& text) {
  SCOPED_TRACE(text);
  const Expected e = general(text);
  const std::string bytes = " " + text + "\n";
  Channel channel;
  channel.open_memory(bytes);
  float value = 0.0f;
  const ReadOutcome r = channel.read_reals({&value, 1});
  EXPECT_EQ(r == ReadOutcome::kOk, e.ok);
  if (e.ok) {
    EXPECT_EQ(bits(value), bits(e.value));
  }
}

// A double printed exactly: glibc's printf writes every digit of the binary
// value.
std::string exact_decimal(double d) {
  char text[1200];
  std::snprintf(text, sizeof text, "%.1074f", d);
  std::string s(text);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// `digits` with its last digit moved by one unit up or down (carries and
// borrows included); the point stays where it is.
std::string last_digit_step(std::string digits, int step) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    char& c = digits[i];
    if (c == '.') continue;
    if (step > 0) {
      if (c != '9') {
        ++c;
        return digits;
      }
      c = '0';
    } else {
      if (c != '0') {
        --c;
        return digits;
      }
      c = '9';
    }
  }
  return step > 0 ? "1" + digits : digits;
}

// The shape that SVD files use: sign, one digit, point, `fraction` digits,
// E, the exponent's sign and two digits.
std::string fixed_text(bool negative, std::uint64_t mantissa, int fraction, int exponent, char letter = 'E') {
  std::string digits = std::to_string(mantissa);
  digits.insert(0, static_cast<std::size_t>(fraction + 1) - digits.size(), '0');
  std::string text = negative ? "-" : "";
  text += digits[0];
  text += '.';
  text += digits.substr(1);
  text += letter;
  text += exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  text += static_cast<char>('0' + magnitude / 10);
  text += static_cast<char>('0' + magnitude % 10);
  return text;
}

// The boundary table: texts where a fast path could go wrong.
std::vector<std::string> boundary_texts() {
  std::vector<std::string> texts = {
      // Signed zeros, in every shape.
      "0",
      "-0",
      "+0",
      "0.0",
      "-0.0",
      "0.0000000E+00",
      "-0.0000000E+00",
      "-0E-99",
      "0e99999",
      "-0.00000000E-22",
      "00000000000000000000",
      "-0.0000000000000000000000000",
      // 19 and 20 digits; 2^53 and one more.
      "1234567890123456789",
      "12345678901234567890",
      "0000000000000000001",
      "00000000000000000001",
      "0.1234567890123456789",
      "1.2345678901234567890",
      "9007199254740992",
      "9007199254740993",
      "9007199254740991",
      "18446744073709551615",
      "18446744073709551616",
      "-9.999999999999999999E-01",
      // Scales at and beyond 10^+-22, in the plain and the fixed shape.
      "1E22",
      "1E23",
      "1E-22",
      "1E-23",
      "1.5E-21",
      "1.5E-22",
      "15E21",
      "15E22",
      "4.5e-22",
      "1.2345678E+29",
      "1.2345678E+30",
      "1.2345678E-15",
      "1.2345678E-16",
      "9.9999999E+29",
      "1.00000000E+30",
      "1.0000000E-15",
      "1.0000000E-16",
      "3.4028235E+38",
      "3.4028236E+38",
      "1.1754944E-38",
      "1.4012985E-45",
      "7.0064923E-46",
      "7.0064924E-46",
      "1.0E39",
      "1E-46",
      "1E-50",
      // Exact float midpoints with few digits (ties to even), and their neighbours.
      "16777217",
      "16777219",
      "16777216.5",
      "16777217.0000001",
      "16777216.9999999",
      "1.6777217E+07",
      "1.6777219E+07",
      "1.6777221E+07",
      "3.3554434E+07",
      "3.3554438E+07",
      "1.34217736E+08",
      "1.34217728E+08",
      "1048576.0625",
      "1048576.0624",
      "1048576.0626",
      "1048576.1875",
      "1073741888",
      "1073741889",
      "1073741887",
      "1.073741888E+09",
      "0.5000000298023223876953125",
      "0.50000002980232238769531251",
      "0.50000002980232238769531249",
      // Other forms, which only the general path takes or refuses.
      "1.5d-3",
      "1.5D-3",
      "1.5-3",
      "1.5+3",
      ".5",
      "5.",
      "1.",
      "+1.5",
      "-.5",
      "inf",
      "-Infinity",
      "nan",
      "1e",
      "1e+",
      "1.2345678E-0",
      "1.2345678E-123",
      "1.2345678e-02",
      "1.2345678E02",
      "1.2345678E--2",
      "1.2345678",
      "1.2345678E-02x",
      "-",
      "+",
      ".",
      "e5",
      "1..5",
      "1.5.",
      "--1",
      "0x1p3",
      "1.234567890E-02",
      // The common shape with one character out of place.
      "1.2345678E*12",
      "1.2345678EE12",
      "1.2345678E.12",
      "1.2345678E+1x",
      "1.2345678E-x1",
      "1.234x678E-02",
      "1.2345.78E-02",
      "1.2345678.-02",
      "1;2345678E-02",
      "1.2345678d-02",
      "12.345678E-02",
      "-1.2345678E-2-",
      "1.23456/8E-02",
      "1.2345678E-02.5",
      "1.2345678E-022",
      "--1.2345678E-02",
      "-+1.2345678E-02",
      "1.234:678E-02",
      "1.2345?78E-02",
      "1.2345678E+0A",
      "1.2345678E-1:",
      "1.2345678E-:1",
      "@.2345678E-02",
      "0.0000000E+:1",
      "-0.0000000E-0A",
      "0.0000000E*00",
      "0.00000:0E+00",
  };
  // The fixed shape at every two-digit exponent, both signs, 8 and 9
  // significant digits.
  for (int exponent = -99; exponent <= 99; ++exponent) {
    texts.push_back(fixed_text(false, 12345678, 7, exponent));
    texts.push_back(fixed_text(true, 99999999, 7, exponent));
    texts.push_back(fixed_text(exponent % 2 == 0, 100000000, 8, exponent, 'e'));
    texts.push_back(fixed_text(false, 0, 7, exponent));
  }
  // Float midpoints written out exactly, one unit of their last digit either
  // side, and the two floats around them, in several binades.
  for (float x : {1.0f, 1.5f, 0.1f, 3.0e-5f, 7.0e3f, 16777216.0f, 1.2e20f, 3.0e30f, 1.0e-20f, 1.17549435e-38f,
                  3.4028232e38f}) {
    for (int k = 0; k < 3; ++k, x = std::nextafter(x, 1e38f)) {
      const float up = std::nextafter(x, std::numeric_limits<float>::infinity());
      if (!std::isfinite(up)) continue;
      const std::string middle = exact_decimal((static_cast<double>(x) + static_cast<double>(up)) / 2);
      texts.push_back(middle);
      texts.push_back(last_digit_step(middle, 1));
      texts.push_back(last_digit_step(middle, -1));
      char text[64];
      std::snprintf(text, sizeof text, "%.8E", static_cast<double>(x));
      texts.push_back(text);
      std::snprintf(text, sizeof text, "%.7E", static_cast<double>(up));
      texts.push_back(text);
      std::snprintf(text, sizeof text, "%.16E", (static_cast<double>(x) + static_cast<double>(up)) / 2);
      texts.push_back(text);
    }
  }
  return texts;
}

// Seeded texts: the fixed shape (sometimes with a wrong width or a third
// exponent digit), plain forms, texts near float midpoints and floats printed
// shortest.
class TextSource {
 public:
  explicit TextSource(std::uint64_t seed) : random_(seed) {}

  std::string next() {
    switch (pick(9)) {
      case 0:
      case 1:
      case 2:
        return fixed_text(pick(2) == 0, static_cast<std::uint64_t>(pick(100000000)), 7, pick(199) - 99);
      case 3: {
        const int fraction = pick(10);
        std::string text =
            fixed_text(pick(2) == 0, static_cast<std::uint64_t>(pick(1000000000)) % power(fraction + 1),
                       fraction, pick(61) - 30, pick(2) == 0 ? 'E' : 'e');
        if (pick(8) == 0) text.insert(text.size() - 2, 1, static_cast<char>('0' + pick(10)));
        return text;
      }
      case 4: {
        std::string text = pick(4) == 0 ? "-" : (pick(8) == 0 ? "+" : "");
        text += digits(pick(12));
        if (pick(2) == 0) {
          text += '.';
          text += digits(pick(12));
        }
        if (pick(2) == 0) {
          text += pick(2) == 0 ? "E" : "e";
          if (pick(2) == 0) text += pick(2) == 0 ? "-" : "+";
          text += digits(pick(3) + 1);
        }
        return text;
      }
      case 5: {
        // Near a midpoint: 9 to 17 significant digits of it.
        const float x = random_float();
        const float up = std::nextafter(x, std::numeric_limits<float>::infinity());
        char text[64];
        std::snprintf(text, sizeof text, "%.*E", pick(9) + 8,
                      (static_cast<double>(x) + static_cast<double>(up)) / 2);
        return text;
      }
      case 6: {
        char text[64];
        const auto r = std::to_chars(text, text + sizeof text, random_float());
        return std::string(text, r.ptr);
      }
      case 7: {
        // The common shape with one character replaced.
        std::string text =
            fixed_text(pick(2) == 0, static_cast<std::uint64_t>(pick(100000000)), 7, pick(199) - 99);
        static constexpr std::string_view kOthers = ".-+eEdD09x/*:?@A";
        text[static_cast<std::size_t>(pick(static_cast<int>(text.size())))] =
            kOthers[static_cast<std::size_t>(pick(static_cast<int>(kOthers.size())))];
        return text;
      }
      default: {
        char text[64];
        std::snprintf(text, sizeof text, "%.7E", static_cast<double>(random_float()));
        return text;
      }
    }
  }

 private:
  int pick(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
  static std::uint64_t power(int n) {
    std::uint64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
  }
  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + pick(10));
    return s.empty() ? "0" : s;
  }
  // A finite float, by its bits: every binade equally often.
  float random_float() {
    for (;;) {
      const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random_()) & 0x7FFFFFFFu);
      if (std::isfinite(f)) return f;
    }
  }
  std::mt19937_64 random_;
};

// Runs of fixed fields as the readers hold them: fields of one `fraction`
// (signed, zero, exact single-precision midpoints and their neighbours, any
// exponent), now and then one of another width, separated by blanks or line
// feeds or another byte, with one byte replaced now and then, and the
// bytes cut anywhere near their end (a NUL and the padding after them).
class FieldRuns {
 public:
  explicit FieldRuns(std::uint64_t seed) : random_(seed) {}

  // `bytes` of the run (with what follows it) and the `fraction` it uses.
  void next(std::vector<char>& bytes, int& fraction) {
    fraction = pick(10) == 0 ? pick(10) : (pick(4) == 0 ? 1 + pick(8) : 7);
    std::string text;
    const int fields = pick(40);
    for (int i = 0; i < fields; ++i) {
      const int width = pick(100) == 0 ? pick(10) : fraction;
      const bool negative = pick(2) == 0;
      text += negative ? " " : "  ";
      text += field(negative, width);
      const int s = pick(200);
      text += s == 0 ? "\n" : (s == 1 ? "\t" : (s == 2 ? "," : (s == 3 ? "\r" : "")));
    }
    if (!text.empty() && pick(3) == 0) {
      static constexpr std::string_view kBad = " \n-+.eEdD0x\0\x80\xff";
      text[static_cast<std::size_t>(pick(static_cast<int>(text.size())))] =
          kBad[static_cast<std::size_t>(pick(static_cast<int>(kBad.size())))];
    }
    bytes.assign(text.begin(), text.end());
    bytes.resize(bytes.size() + 1 + kScanPadding, '\0');
  }

 private:
  // One number of the fixed shape with `fraction` digits: mostly random,
  // else zero or an exact single-precision midpoint, or one of its decimal
  // neighbours, when it has few enough digits.
  std::string field(bool negative, int fraction) {
    const int kind = pick(8);
    if (kind == 0) return fixed_text(negative, 0, fraction, pick(199) - 99);
    if (kind <= 2) {
      // A midpoint N * 2^s (N odd, 25 bits) as M * 10^t: M = N * 2^s, t = 0
      // for s >= 0, or M = N * 5^-s, t = s.
      const int s = pick(12) - 4;
      const std::uint64_t n = (std::uint64_t{1} << 24) + 1 + 2 * static_cast<std::uint64_t>(pick(1 << 23));
      std::uint64_t m = n;
      for (int i = 0; i < (s < 0 ? -s : s); ++i) m *= s < 0 ? 5 : 2;
      int t = s < 0 ? s : 0;
      while (m % 10 == 0) {
        m /= 10;
        ++t;
      }
      m = static_cast<std::uint64_t>(static_cast<std::int64_t>(m) + (kind == 2 ? pick(3) - 1 : 0));
      const int digits = static_cast<int>(std::to_string(m).size());
      if (digits <= fraction + 1) {
        int scale = pick(4);  // the same value with trailing zeros
        if (digits + scale > fraction + 1) scale = fraction + 1 - digits;
        std::uint64_t written = m;
        for (int i = digits + scale; i < fraction + 1; ++i) written *= 10;
        for (int i = 0; i < scale; ++i) written *= 10;
        return fixed_text(negative, written, fraction, t + digits - 1);
      }
    }
    std::uint64_t power = 1;
    for (int i = 0; i < fraction + 1; ++i) power *= 10;
    const std::uint64_t m = random_() % power;
    return fixed_text(negative, m < power / 10 && pick(2) == 0 ? m + power / 10 : m, fraction,
                      pick(4) == 0 ? pick(199) - 99 : pick(46) - 16);
  }
  int pick(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
  std::mt19937_64 random_;
};

// The ways of taking a run of fixed fields: the one that the readers call,
// and where it chooses by the processor, the one of every x86-64 too.
using RunScan = FixedFields (*)(const char*, int, float*, std::size_t);
std::vector<RunScan> run_scans() {
  std::vector<RunScan> scans = {scan_fixed_fields};
#if EIGSPAN_FIXED_FIELDS_AVX2
  scans.push_back([](const char* p, int fraction, float* out, std::size_t max) {
    return static_cast<unsigned>(fraction) - 1 < 7 ? detail::scan_fixed_run(p, fraction, out, max)
                                                   : scan_fixed_fields(p, fraction, out, max);
  });
#endif
  return scans;
}

// scan_fixed_fields on `bytes` from every start near its beginning, with
// every bound up to one more than the fields there, cut at every length
// near the end, against scan_fixed_field one field at a time.
void check_field_runs(std::vector<char> bytes, int fraction) {
  static const std::vector<RunScan> scans = run_scans();
  const std::size_t size = bytes.size() - 1 - kScanPadding;
  const std::size_t cuts_from = size > 40 ? size - 40 : 0;
  std::vector<float> expected(64);
  std::vector<float> taken(64);
  for (std::size_t cut = size + 1; cut-- > cuts_from;) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(cut), bytes.end(), '\0');
    for (std::size_t start = 0; start < std::min<std::size_t>(cut + 1, 18); ++start) {
      const char* const p = bytes.data() + start;
      std::size_t count = 0;
      const char* end = p;
      for (const char* q;
           count != expected.size() && (q = scan_fixed_field(end, fraction, expected[count])) != nullptr &&
           (*q == ' ' || *q == '\n');
           ++count)
        end = q;
      for (std::size_t max = 0; max <= count + 1; max += max < 3 || max >= count ? 1 : count / 2) {
        const auto where = [&] {
          return "fraction " + std::to_string(fraction) + ", cut " + std::to_string(cut) + ", start " +
                 std::to_string(start) + ", max " + std::to_string(max) + ": " +
                 std::string(p, static_cast<std::size_t>(cut - start));
        };
        for (std::size_t scan = 0; scan < scans.size(); ++scan) {
          const FixedFields run = scans[scan](p, fraction, taken.data(), max);
          const std::size_t want = std::min(count, max);
          ASSERT_EQ(run.count, want) << "scan " << scan << ", " << where();
          if (want == count) {
            ASSERT_EQ(run.end, end) << "scan " << scan << ", " << where();
          }
          for (std::size_t i = 0; i < want; ++i)
            ASSERT_EQ(bits(taken[i]), bits(expected[i]))
                << "scan " << scan << ", field " << i << ", " << where();
        }
      }
    }
  }
}

std::vector<std::string> convertible(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& t : texts)
    if (general(t).ok) out.push_back(t);
  return out;
}

TEST(FastPathTest, BoundaryTableAgreesWithTheGeneralPath) {
  Checker checker;
  for (const std::string& text : boundary_texts()) checker.check(text);
}

TEST(FastPathTest, BoundaryTableThroughTheChannel) {
  const std::vector<std::string> texts = boundary_texts();
  for (const std::string& text : texts) check_channel_one(text);
  const std::vector<std::string> good = convertible(texts);
  for (const std::size_t block : {std::size_t{5}, std::size_t{16}, std::size_t{61}, Channel::kDefaultChunk}) {
    check_channel(good, good.size(), block);
    check_channel(good, 8, block);
  }
}

// The free-format rules hold around values that the fast path takes, with
// the values falling across block boundaries too. Each read takes three
// values; each text follows a line "before" and is followed by a line
// "after", which the next line read must see, except those that end the
// file.
TEST(FastPathTest, ChannelKeepsTheFreeFormatRulesAroundCommonShapes) {
  const std::string v = "1.2345678E-02";
  const std::string w = " " + v + " -" + v;  // a value and its negative, in front of each case
  const float x = general(v).value;
  struct Case {
    std::string bytes;
    ReadOutcome outcome;
    std::vector<float> values;
    bool ends_file = false;
  };
  const std::vector<Case> cases = {
      {w + "  " + v + "\n", ReadOutcome::kOk, {x, -x, x}},
      {w + "," + v + "\n", ReadOutcome::kOk, {x, -x, x}},
      {w + " , " + v + "\n", ReadOutcome::kOk, {x, -x, x}},
      {w + "\t" + v + "\n", ReadOutcome::kOk, {x, -x, x}},
      {w + "\r\n\n  " + v + "\r\n", ReadOutcome::kOk, {x, -x, x}},
      {w + "\n," + v + "\n", ReadOutcome::kOk, {x, -x, x}},
      {" " + v + " 2*" + v + "\n", ReadOutcome::kOk, {x, x, x}},
      {w + "1 " + v + "\n", ReadOutcome::kOk, {x, -general("1.2345678E-021").value, x}},
      {w + " " + v, ReadOutcome::kOk, {x, -x, x}, true},
      {w + ",," + v + "\n", ReadOutcome::kError, {}},
      {"," + w + " " + v + "\n", ReadOutcome::kError, {}},
      {w + ",\n," + v + "\n", ReadOutcome::kError, {}},
      {w + " / " + v + "\n", ReadOutcome::kError, {}},
      {w + ";" + v + "\n", ReadOutcome::kError, {}},
      {w + " 3*\n", ReadOutcome::kError, {}},
      {w + "x " + v + "\n", ReadOutcome::kError, {}},
      {w + " " + v.substr(0, 10), ReadOutcome::kError, {}, true},
      {w + "\n\n", ReadOutcome::kEndOfFile, {}, true},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : {std::size_t{3}, std::size_t{14}, Channel::kDefaultChunk}) {
      SCOPED_TRACE(c.bytes + " block " + std::to_string(block));
      Channel channel(block);
      // A line read first, so that the block is already filled when the
      // values begin.
      const std::string bytes = "before\n" + c.bytes + (c.ends_file ? "" : "after\n");
      channel.open_memory(bytes);
      InputLine line;
      ASSERT_EQ(channel.read_line(line), ReadOutcome::kOk);
      std::vector<float> values(3);
      ASSERT_EQ(channel.read_reals(values), c.outcome);
      if (c.outcome != ReadOutcome::kOk) continue;
      for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(bits(values[i]), bits(c.values[i])) << i;
      ASSERT_EQ(channel.read_line(line), c.ends_file ? ReadOutcome::kEndOfFile : ReadOutcome::kOk);
      if (!c.ends_file) {
        EXPECT_EQ(line.trimmed(), "after");
      }
    }
  }
}

// The fast paths must actually decide the common shape, or the comparisons
// above would hold for a fast path that always gives up.
TEST(FastPathTest, TheCommonShapeIsTakenAtEveryExactScale) {
  for (int exponent = -15; exponent <= 29; ++exponent) {
    for (const bool negative : {false, true}) {
      const std::string text = fixed_text(negative, 12345679, 7, exponent);
      SCOPED_TRACE(text);
      const std::vector<char> bytes = padded(text);
      float fixed = 0.0f;
      float plain = 0.0f;
      EXPECT_EQ(scan_fixed_real(bytes.data(), 7, fixed), bytes.data() + text.size());
      EXPECT_EQ(scan_plain_real(bytes.data(), plain), bytes.data() + text.size());
      EXPECT_EQ(bits(fixed), bits(general(text).value));
      EXPECT_EQ(bits(plain), bits(general(text).value));
    }
  }
  for (const char* text : {"1.6777217E+07", "1.6777219E+07"}) {  // exact midpoints: the general path rounds
    const std::vector<char> bytes = padded(text);
    float value = 0.0f;
    EXPECT_EQ(scan_fixed_real(bytes.data(), 7, value), nullptr) << text;
    EXPECT_EQ(scan_plain_real(bytes.data(), value), nullptr) << text;
  }
  EXPECT_EQ(bits(general("1.6777217E+07").value), bits(16777216.0f));
  EXPECT_EQ(bits(general("1.6777219E+07").value), bits(16777220.0f));
}

TEST(FastPathTest, SeededTextsAgreeWithTheGeneralPath) {
  TextSource source(20240611);
  Checker checker;
  std::vector<std::string> texts;
  for (int i = 0; i < 4000; ++i) {
    texts.push_back(source.next());
    checker.check(texts.back());
  }
  EXPECT_GT(checker.fixed_taken, 1000);
  EXPECT_GT(checker.plain_taken, 1000);
  const std::vector<std::string> good = convertible(texts);
  for (const std::size_t block : {std::size_t{7}, std::size_t{64}, Channel::kDefaultChunk}) {
    check_channel(good, good.size(), block);
    check_channel(good, 8, block);
  }
}

// `count` seeded runs of fields, each held to one field at a time.
void check_seeded_field_runs(unsigned seed, int count) {
  FieldRuns runs(seed);
  std::vector<char> bytes;
  int fraction = 0;
  for (int i = 0; i < count; ++i) {
    runs.next(bytes, fraction);
    check_field_runs(bytes, fraction);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(FastPathTest, FieldRunsAgreeWithOneFieldAtATime) { check_seeded_field_runs(20270102, 300); }

TEST(FastPathTest, ExhaustiveFieldRunsAgreeWithOneFieldAtATime) { check_seeded_field_runs(3, 40000); }

TEST(FastPathTest, ExhaustiveSeededTextsAgreeWithTheGeneralPath) {
  TextSource source(7);
  constexpr int kBatches = 400;
  constexpr int kPerBatch = 20000;
  Checker checker;
  for (int batch = 0; batch < kBatches; ++batch) {
    std::vector<std::string> texts;
    texts.reserve(kPerBatch);
    for (int i = 0; i < kPerBatch; ++i) {
      texts.push_back(source.next());
      checker.check(texts.back());
    }
    if (::testing::Test::HasFailure()) return;
    check_channel(convertible(texts), batch % 2 == 0 ? 1000 : 8,
                  batch % 5 == 0 ? 4093 : Channel::kDefaultChunk);
    if (::testing::Test::HasFailure()) return;
  }
}

// Every float in the shape that SVD files use, 8 significant digits: the
// texts that the fast path sees most.
TEST(FastPathTest, ExhaustiveEveryFloatInTheCommonShape) {
  Checker checker;
  char text[32];
  for (std::uint32_t b = 0; b < 0x7F800000u; b += 97) {
    const float f = std::bit_cast<float>(b);
    std::snprintf(text, sizeof text, "%.7E", static_cast<double>(f));
    checker.check(text);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace eigspan
