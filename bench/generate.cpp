// eigspan-bench-generate: writes a control file and an SVD file of the size
// that real estimation runs leave behind, deterministically from a seed.
//
//   eigspan-bench-generate PREFIX [--n N] [--blocks K] [--layout wide|wrapped]
//                          [--seed S] [--fixed F] [--tied T]
//
// PREFIX.zlk lists N adjustable parameters (log and none) with F fixed and T
// tied ones spread among them. PREFIX.svd (not written when K is 0) holds K
// complete iteration blocks, each with a zero Marquardt lambda, N singular
// values falling over twelve decades, the N by N eigenvector matrix with
// components in [-1, 1] written as "  1.2345678E-02" or " -1.2345678E-02"
// (15 characters, 8 significant digits, an exact zero now and then) and a
// solution-space dimension of about 0.6 N. In the wide layout a matrix row
// (and the list of singular values) stands on one line; in the wrapped
// layout it is wrapped at 8 values a line. The same arguments always give
// the same bytes.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "eigspan-bench-generate: %s\n", what.c_str());
  std::exit(2);
}

// splitmix64: a small generator whose sequence is fixed by its seed on every
// platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound).
  std::uint64_t below(std::uint64_t bound) { return next() % bound; }

 private:
  std::uint64_t state_;
};

// A file written through a large buffer; any failed write ends the program.
class Writer {
 public:
  explicit Writer(const std::string& name) : name_(name), file_(std::fopen(name.c_str(), "wb")) {
    if (file_ == nullptr) die("cannot create " + name);
    buffer_.reserve(kChunk + 4096);
  }
  ~Writer() {
    if (file_ != nullptr) close();
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void put(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kChunk) flush();
  }
  void line(std::string_view text) {
    put(text);
    put("\n");
  }
  void close() {
    flush();
    if (std::fclose(file_) != 0) die("cannot write " + name_);
    file_ = nullptr;
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  void flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
      die("cannot write " + name_);
    buffer_.clear();
  }
  std::string name_;
  std::FILE* file_;
  std::string buffer_;
};

// A value in the 15-character form: blanks, an optional minus sign, one
// digit, a point, seven digits, E, the exponent's sign and two digits.
// `mantissa` holds the eight digits (10000000 to 99999999, or 0 for zero).
void put_value(std::string& out, bool negative, std::uint32_t mantissa, int exponent) {
  char field[15];
  std::memset(field, ' ', sizeof field);
  char* p = field + 1;
  *p++ = negative ? '-' : ' ';
  char digits[8];
  for (int i = 7; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + mantissa % 10);
    mantissa /= 10;
  }
  *p++ = digits[0];
  *p++ = '.';
  std::memcpy(p, digits + 1, 7);
  p += 7;
  *p++ = 'E';
  *p++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  *p++ = static_cast<char>('0' + magnitude / 10);
  *p++ = static_cast<char>('0' + magnitude % 10);
  out.append(field, sizeof field);
}

// A positive double in the same form, rounded to eight significant digits.
void put_double(std::string& out, double value) {
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 7);
  // text is d.ddddddde[+-]dd
  std::uint32_t mantissa = static_cast<std::uint32_t>(text[0] - '0');
  for (int i = 2; i < 9; ++i) mantissa = mantissa * 10 + static_cast<std::uint32_t>(text[i] - '0');
  int exponent = 0;
  std::from_chars(text + 11, r.ptr, exponent);
  if (text[10] == '-') exponent = -exponent;
  put_value(out, false, mantissa, exponent);
}

// Writes `values` (already formatted, 15 characters each) as one line, or
// wrapped at 8 values a line.
void put_list(Writer& svd, const std::string& values, bool wrapped) {
  if (!wrapped) {
    svd.line(values);
    return;
  }
  constexpr std::size_t kLine = 8 * 15;
  for (std::size_t at = 0; at < values.size(); at += kLine)
    svd.line(std::string_view(values).substr(at, kLine));
}

struct Options {
  std::string prefix;
  long n = 1000;
  long blocks = 20;
  bool wrapped = false;
  std::uint64_t seed = 1;
  long fixed = 3;
  long tied = 2;
};

long number_argument(const char* text, const char* what) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0) die(std::string("bad ") + what + ": " + text);
  return value;
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) die("missing value after " + std::string(arg));
      return argv[++i];
    };
    if (arg == "--n") {
      o.n = number_argument(value(), "--n");
    } else if (arg == "--blocks") {
      o.blocks = number_argument(value(), "--blocks");
    } else if (arg == "--layout") {
      const std::string_view layout = value();
      if (layout != "wide" && layout != "wrapped") die("layout is wide or wrapped");
      o.wrapped = layout == "wrapped";
    } else if (arg == "--seed") {
      o.seed = static_cast<std::uint64_t>(number_argument(value(), "--seed"));
    } else if (arg == "--fixed") {
      o.fixed = number_argument(value(), "--fixed");
    } else if (arg == "--tied") {
      o.tied = number_argument(value(), "--tied");
    } else if (o.prefix.empty() && !arg.starts_with("--")) {
      o.prefix = arg;
    } else {
      die("usage: eigspan-bench-generate PREFIX [--n N] [--blocks K] [--layout wide|wrapped] [--seed S] "
          "[--fixed F] [--tied T]");
    }
  }
  if (o.prefix.empty()) die("no PREFIX given");
  if (o.n < 1) die("--n must be at least 1");
  return o;
}

void write_control_file(const Options& o, Random& random) {
  Writer zlk(o.prefix + ".zlk");
  const long total = o.n + o.fixed + o.tied;
  zlk.line("zcf");
  zlk.line("* control data");
  zlk.line("restart estimation");
  zlk.line(std::to_string(total) + " 5000 1 0 1");
  zlk.line("1 1 single point 1 0 0");
  zlk.line("* parameter groups");
  zlk.line("pg relative 0.01 0.0 switch 2.0 parabolic");
  zlk.line("* Parameter Data");
  // The non-adjustable parameters stand at evenly spaced places among the
  // adjustable ones; each tied one is tied to the adjustable one before it.
  const long others = o.fixed + o.tied;
  long placed = 0;
  std::vector<std::string> ties;
  std::string line;
  std::string last_adjustable = "p0";
  for (long i = 1; i <= total; ++i) {
    const bool other = placed < others && i == (placed + 1) * total / (others + 1);
    std::string name("p");
    name += std::to_string(i);
    const char* transform;
    if (other) {
      transform = placed < o.fixed ? "fixed" : "tied";
      if (placed >= o.fixed) ties.push_back(name + " " + last_adjustable);
      ++placed;
    } else {
      transform = random.below(3) == 0 ? "none" : "log";
      last_adjustable = name;
    }
    line = name;
    line += ' ';
    line += transform;
    line += " factor 1.0 1.0E-10 1.0E+10 pg 1.0 0.0 1";
    zlk.line(line);
  }
  for (const std::string& tie : ties) zlk.line(tie);
  zlk.line("* observation groups");
  zlk.line("heads");
  zlk.close();
}

void write_svd_file(const Options& o, Random& random) {
  Writer svd(o.prefix + ".svd");
  const auto n = static_cast<std::size_t>(o.n);
  svd.line(" SVD record of estimation run " + o.prefix);
  svd.line("");
  std::string values;
  values.reserve(n * 15);
  for (long block = 1; block <= o.blocks; ++block) {
    svd.line(" OPTIMISATION ITERATION NO.        : " + std::to_string(block));
    svd.line(" MARQUARDT LAMBDA = 0.0 -- lambda used for this iteration");
    svd.line(" SINGULAR VALUES IN DECREASING ORDER ----->");
    values.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const double fall = n == 1 ? 0.0 : 12.0 * static_cast<double>(i) / static_cast<double>(n - 1);
      put_double(values, std::pow(10.0, 5.0 - fall) * (1.0 + 1e-3 * static_cast<double>(block)));
    }
    put_list(svd, values, o.wrapped);
    svd.line(" EIGENVECTORS ----->");
    for (std::size_t row = 0; row < n; ++row) {
      values.clear();
      for (std::size_t column = 0; column < n; ++column) {
        const std::uint64_t r = random.next();
        if (r % 997 == 0) {
          put_value(values, false, 0, 0);
          continue;
        }
        // Magnitudes from 1E-05 to 9.9999999E-01, a full decade each.
        const auto mantissa = static_cast<std::uint32_t>(10000000 + (r >> 20) % 90000000);
        const int exponent = -1 - static_cast<int>((r >> 8) % 5);
        put_value(values, (r >> 4) & 1, mantissa, exponent);
      }
      put_list(svd, values, o.wrapped);
    }
    const long dimension = (6 * o.n + 5) / 10 - (o.blocks - block) % 3;
    svd.line(" Number of singular values used in solution = " +
             std::to_string(dimension < 1 ? 1 : dimension));
    svd.line("");
  }
  svd.close();
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  Random random(o.seed);
  write_control_file(o, random);
  if (o.blocks > 0) write_svd_file(o, random);
  return 0;
}
