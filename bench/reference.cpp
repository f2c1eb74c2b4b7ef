// eigspan-bench-reference: the plain reader that eigspan is measured
// against, and the check of eigspan's report.
//
//   eigspan-bench-reference PREFIX [REPORT]
//
// Reads PREFIX.zlk for the adjustable count n, then PREFIX.svd the plain
// way: 1 MiB blocks, lines split with memchr, the keywords found with
// string_view::find, every singular value and matrix value converted with
// std::from_chars<float>, the matrix of the last complete block kept, and
// each row's highest and lowest magnitude within the solution space
// computed. With REPORT, checks that eigspan's report file holds the same
// iteration, dimension and, for every row, the same four numbers (as the
// report writes them); exits 1 at the first difference. Exits 2 when the
// input cannot be read.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "eigspan/report.h"

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "eigspan-bench-reference: %s\n", what.c_str());
  std::exit(2);
}

// The adjustable count of a control file: the first value of line 4 is the
// parameter count, the parameters follow the "* parameter data" line.
long adjustable_count(const std::string& name) {
  std::ifstream in(name);
  if (!in) die("cannot open " + name);
  std::string line;
  long count = 0;
  for (int i = 1; i <= 4 && std::getline(in, line); ++i)
    if (i == 4) count = std::strtol(line.c_str(), nullptr, 10);
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  };
  while (std::getline(in, line) && lower(line).find("* parameter da") == std::string::npos) {
  }
  long adjustable = 0;
  for (long i = 0; i < count && std::getline(in, line); ++i) {
    std::istringstream words(lower(line));
    std::string parameter, transform;
    words >> parameter >> transform;
    if (transform == "log" || transform == "none") ++adjustable;
  }
  return adjustable;
}

// Lines of a file, read in 1 MiB blocks (more for a longer line).
class LineReader {
 public:
  explicit LineReader(const std::string& name) : fd_(::open(name.c_str(), O_RDONLY)), buffer_(kBlock) {
    if (fd_ < 0) die("cannot open " + name);
  }
  ~LineReader() { ::close(fd_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line feed; false at the end of the file.
  bool next(std::string_view& line) {
    for (;;) {
      const char* start = buffer_.data() + begin_;
      if (const void* lf = std::memchr(start, '\n', end_ - begin_); lf != nullptr) {
        const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        line = {start, length};
        begin_ += length + 1;
        return true;
      }
      if (at_end_) {
        if (begin_ == end_) return false;
        line = {start, end_ - begin_};
        begin_ = end_;
        return true;
      }
      std::memmove(buffer_.data(), start, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      if (end_ + kBlock > buffer_.size()) buffer_.resize(end_ + kBlock);
      ssize_t n;
      do n = ::read(fd_, buffer_.data() + end_, kBlock);
      while (n < 0 && errno == EINTR);
      if (n < 0) die("read error");
      if (n == 0) at_end_ = true;
      end_ += static_cast<std::size_t>(n);
    }
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  int fd_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
};

bool is_blank(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r'; }

// Reads `count` reals into `out`, starting on the next line; the rest of
// the line of the last one is skipped.
bool read_values(LineReader& reader, float* out, std::size_t count) {
  std::string_view line;
  std::size_t got = 0;
  while (got < count) {
    if (!reader.next(line)) return false;
    const char* p = line.data();
    const char* const end = p + line.size();
    while (got < count) {
      while (p != end && is_blank(*p)) ++p;
      if (p == end) break;
      const char* token = p;
      while (p != end && !is_blank(*p)) ++p;
      const auto r = std::from_chars(token, p, out[got]);
      if (r.ec != std::errc() || r.ptr != p) return false;
      ++got;
    }
  }
  return true;
}

// The number after the first `separator` of `line`.
template <class T>
bool number_after(std::string_view line, char separator, T& value) {
  const std::size_t at = line.find(separator);
  if (at == std::string_view::npos) return false;
  const char* p = line.data() + at + 1;
  const char* const end = line.data() + line.size();
  while (p != end && *p == ' ') ++p;
  const auto r = std::from_chars(p, end, value);
  return r.ec == std::errc();
}

struct Block {
  std::int32_t iteration = 0;
  std::int32_t dimension = 0;
};

// Scans the whole SVD file into `matrix`; returns the last complete block.
Block read_svd(const std::string& name, std::size_t n, std::vector<float>& singular,
               std::vector<float>& matrix) {
  LineReader reader(name);
  std::string_view line;
  if (!reader.next(line) || line.find("SVD") == std::string_view::npos) die(name + " is not an SVD file");
  auto search = [&](std::string_view keyword) {
    while (reader.next(line))
      if (line.find(keyword) != std::string_view::npos) return true;
    return false;
  };
  Block last;
  int complete = 0;
  for (;;) {
    Block block;
    if (!search("OPTIMISATION")) break;
    if (!number_after(line, ':', block.iteration)) die("bad iteration number");
    float lambda = 0.0f;
    if (!search("MARQUARDT") || !number_after(line, '=', lambda)) die("bad Marquardt lambda");
    if (lambda >= 1.0E-7f) die("non-zero Marquardt lambda");
    if (!search("SINGULAR")) break;
    if (!read_values(reader, singular.data(), n)) die("bad singular values");
    if (!search("EIGENVEC")) die("no eigenvector matrix");
    for (std::size_t row = 0; row < n; ++row)
      if (!read_values(reader, matrix.data() + row * n, n)) die("bad eigenvector matrix");
    if (!search("Number of") || !number_after(line, '=', block.dimension)) die("bad dimension");
    last = block;
    ++complete;
  }
  if (complete == 0) die("no complete block");
  return last;
}

struct Row {
  float highest = 0.0f;
  std::int32_t highest_eigenvector = 0;
  float lowest = 1.0E25f;
  std::int32_t lowest_eigenvector = 0;
};

Row scan(const float* row, std::size_t n, std::int32_t dimension) {
  Row r;
  const std::size_t columns = dimension <= 0 ? 0 : std::min(n, static_cast<std::size_t>(dimension));
  for (std::size_t j = 0; j < columns; ++j) {
    const float a = std::bit_cast<float>(std::bit_cast<std::uint32_t>(row[j]) & 0x7FFFFFFFu);
    if (a > r.highest) {
      r.highest = a;
      r.highest_eigenvector = static_cast<std::int32_t>(j + 1);
    }
    if (a < r.lowest) {
      r.lowest = a;
      r.lowest_eigenvector = static_cast<std::int32_t>(j + 1);
    }
  }
  return r;
}

// Compares eigspan's report with the rows computed here. Returns the number
// of the first line that differs, or 0.
std::size_t check_report(const std::string& name, const Block& block, const std::vector<Row>& rows) {
  std::ifstream in(name);
  if (!in) die("cannot open " + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() != 8 + rows.size()) return lines.size() + 1;
  if (lines[3] != " Eigenvector matrix from optimisation iteration " + std::to_string(block.iteration) +
                      " used in analysis.")
    return 4;
  if (lines[5] != " Dimensionality of solution space = " + std::to_string(block.dimension)) return 6;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::string& line = lines[8 + k];
    const auto field = [&](std::size_t column, const auto& text) {
      return line.size() >= column - 1 + text.size() &&
             line.compare(column - 1, text.size(), text.data(), text.size()) == 0;
    };
    const Row& r = rows[k];
    if (line.size() != 94 || !field(25, eigspan::contribution_text(r.highest)) ||
        !field(50, eigspan::eigenvector_text(r.highest_eigenvector)) ||
        !field(65, eigspan::contribution_text(r.lowest)) ||
        !field(90, eigspan::eigenvector_text(r.lowest_eigenvector)))
      return 9 + k;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) die("usage: eigspan-bench-reference PREFIX [REPORT]");
  const std::string prefix = argv[1];
  const long count = adjustable_count(prefix + ".zlk");
  if (count < 1) die("no adjustable parameters");
  const auto n = static_cast<std::size_t>(count);
  std::vector<float> singular(n);
  std::vector<float> matrix(n * n);
  const Block block = read_svd(prefix + ".svd", n, singular, matrix);
  std::vector<Row> rows(n);
  for (std::size_t k = 0; k < n; ++k) rows[k] = scan(matrix.data() + k * n, n, block.dimension);
  if (argc == 3) {
    if (const std::size_t bad = check_report(argv[2], block, rows); bad != 0) {
      std::fprintf(stderr, "eigspan-bench-reference: report %s differs at line %zu\n", argv[2], bad);
      return 1;
    }
    std::printf("report %s agrees: n %zu, iteration %d, dimension %d\n", argv[2], n, block.iteration,
                block.dimension);
    return 0;
  }
  // Something that depends on every row, so that no work can be left out.
  std::uint32_t digest = 0;
  for (const Row& r : rows)
    digest = digest * 31 + std::bit_cast<std::uint32_t>(r.highest) + std::bit_cast<std::uint32_t>(r.lowest) +
             static_cast<std::uint32_t>(r.highest_eigenvector + r.lowest_eigenvector);
  std::printf("n %zu, iteration %d, dimension %d, digest %08x\n", n, block.iteration, block.dimension,
              digest);
  return 0;
}
