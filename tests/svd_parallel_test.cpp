// The parallel scan of SVD files against the sequential one, on the same
// bytes: the same failure flag, message, screen, iteration number and
// dimension, and after a success bit for bit the same singular values and
// matrix (after a failure the run uses neither). Each scan is also made
// with the matrix kept as records (matrix_records.h), sequential and
// parallel: the same flag, message, screen, iteration number, dimension and
// singular values, and for every dimension from -1 to n + 1 the
// contributions that scan_row gives on the matrix of the plain sequential
// scan, bit for bit. Stretches of a few bytes
// make every line cross stretch and window boundaries, so that every way
// the summaries can end is met. Inputs: every SVD file of the end-to-end
// cases and the test data, and generated files with one fault each.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/contribution.h"
#include "core/matrix_records.h"
#include "core/svd_file.h"
#include "core/svd_window.h"
#include "core/text.h"
#include "platform/output.h"
#include "test_support.h"

namespace eigspan {
namespace {

constexpr std::size_t kNoFailure = static_cast<std::size_t>(-1);

struct Outcome {
  int flag = 0;
  std::string message;
  std::string screen;
  SvdResult svd;
  std::vector<float> singular;
  std::vector<float> matrix;
  // With the matrix kept as records: whether they were, and after a
  // success the contributions for the dimensions from -1 to n + 1, n rows
  // each, and whether none was lost.
  bool recorded = false;
  bool contributions_whole = true;
  std::vector<Contribution> contributions;
};

// The contributions that a scan of `matrix` (n by n) gives for `dimension`.
std::vector<Contribution> scanned(const std::vector<float>& matrix, std::size_t n, std::int32_t dimension) {
  std::vector<Contribution> rows(n);
  for (std::size_t r = 0; r < n; ++r)
    rows[r] = scan_row(std::span<const float>(matrix).subspan(r * n, n), dimension);
  return rows;
}

// Scans `bytes` from memory (on a device that fails at `fail_at`), or, with
// `path`, from the file of that name that holds them: the descriptor's own
// reads, positioned reads, the size taken as the scan starts. With
// `records`, the matrix is kept as records and read back as contributions;
// a matrix of up to `small_bytes` bytes counts as small there.
Outcome scan_bytes(const std::string& bytes, std::size_t n, const ScanOptions& options,
                   std::size_t fail_at = kNoFailure, const std::string* path = nullptr, bool records = false,
                   std::size_t small_bytes = 0) {
  Channel channel(97);  // a small block, so that the channel's own blocks end everywhere too
  Outcome o;
  if (path == nullptr) {
    channel.open_memory(bytes, fail_at);
  } else if (channel.open(*path) != 0) {
    o.flag = -1;  // empty files do not open as files: no scan to compare
    return o;
  }
  StringOutput screen;
  MessageBuffer message;
  o.singular.assign(n, -3.5f);
  o.matrix.assign(n * n, -2.25f);
  o.svd.iteration = -11;
  o.svd.dimension = -13;
  MatrixRecords kept(small_bytes);
  o.recorded = records;
  // With records, as the program reads: the reader's threads end while the
  // contributions are taken from them.
  ReaderHold threads;
  o.flag = svdscan("case.svd", channel, screen, o.singular, o.matrix, o.svd, message, options,
                   records ? &kept : nullptr, records ? &threads : nullptr);
  o.message = std::string(message.trimmed());
  o.screen = screen.text();
  if (records && o.flag == 0) {
    std::vector<Contribution> rows(n);
    for (auto d = std::int32_t{-1}; d <= static_cast<std::int32_t>(n) + 1; ++d) {
      o.contributions_whole = o.contributions_whole && kept.contributions(d, rows);
      o.contributions.insert(o.contributions.end(), rows.begin(), rows.end());
    }
  }
  return o;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

bool same_contribution(const Contribution& a, const Contribution& b) {
  return std::bit_cast<std::uint32_t>(a.highest) == std::bit_cast<std::uint32_t>(b.highest) &&
         a.highest_eigenvector == b.highest_eigenvector &&
         std::bit_cast<std::uint32_t>(a.lowest) == std::bit_cast<std::uint32_t>(b.lowest) &&
         a.lowest_eigenvector == b.lowest_eigenvector;
}

// An empty text when the two outcomes agree; otherwise what differs. For
// `parallel` kept as records, its contributions stand for the matrix: they
// must be a scan of the matrix of `sequential` (the plain sequential scan).
std::string difference(const Outcome& sequential, const Outcome& parallel) {
  std::ostringstream d;
  if (sequential.flag != parallel.flag) d << "flag " << sequential.flag << " / " << parallel.flag << "; ";
  if (sequential.message != parallel.message)
    d << "message \"" << sequential.message << "\" / \"" << parallel.message << "\"; ";
  if (sequential.screen != parallel.screen) d << "screen differs; ";
  if (sequential.svd.iteration != parallel.svd.iteration ||
      sequential.svd.dimension != parallel.svd.dimension)
    d << "iteration/dimension " << sequential.svd.iteration << "/" << sequential.svd.dimension << " vs "
      << parallel.svd.iteration << "/" << parallel.svd.dimension << "; ";
  if (sequential.flag == 0 && !same_bits(sequential.singular, parallel.singular))
    d << "singular values differ; ";
  if (sequential.flag == 0 && parallel.flag == 0 && parallel.recorded) {
    const std::size_t n = sequential.singular.size();
    if (!parallel.contributions_whole) d << "records lost; ";
    if (parallel.contributions.size() != (n + 3) * n) d << "contributions missing; ";
    for (auto dimension = std::int32_t{-1}; d.tellp() == 0 && dimension <= static_cast<std::int32_t>(n) + 1;
         ++dimension) {
      const std::vector<Contribution> expected = scanned(sequential.matrix, n, dimension);
      const auto at = parallel.contributions.begin() +
                      static_cast<std::ptrdiff_t>(static_cast<std::size_t>(dimension + 1) * n);
      const auto row = std::mismatch(expected.begin(), expected.end(), at, same_contribution);
      if (row.first != expected.end()) {
        d << "contributions differ for dimension " << dimension << ", row " << (row.first - expected.begin())
          << ": highest " << row.second->highest << " at " << row.second->highest_eigenvector << ", lowest "
          << row.second->lowest << " at " << row.second->lowest_eigenvector << " for " << row.first->highest
          << " at " << row.first->highest_eigenvector << ", " << row.first->lowest << " at "
          << row.first->lowest_eigenvector << "; ";
        break;
      }
    }
  } else if (sequential.flag == 0 && !same_bits(sequential.matrix, parallel.matrix)) {
    d << "matrix differs; ";
  }
  return d.str();
}

ScanOptions parallel(unsigned threads, std::size_t stretch) {
  ScanOptions options;
  options.threads = threads;
  options.stretch = stretch;
  options.parallel_from = 0;
  return options;
}

// Compares the two scans of `bytes` for `n` under every option given, also
// on a device that fails at `fail_at`, and with `path` (the file that holds
// the bytes) the parallel scan of the file too, under the first and the
// last option; each of them, and the sequential scan too, also with the
// matrix kept as records (the sequential scan both with candidates and with
// the small matrix's reading in place). Returns the number of
// disagreements, each reported.
int compare(const std::string& label, const std::string& bytes, std::size_t n,
            const std::vector<ScanOptions>& options, std::size_t fail_at = kNoFailure,
            const std::string* path = nullptr) {
  int failures = 0;
  for (const std::size_t failing : {kNoFailure, fail_at}) {
    if (failing == kNoFailure && fail_at != kNoFailure) continue;
    const Outcome sequential = scan_bytes(bytes, n, ScanOptions(), failing);
    std::vector<ScanOptions> all = options;
    all.emplace_back();  // the sequential scan, compared with records only
    for (const ScanOptions& o : all) {
      const bool first_or_last = &o == &all.front() || &o == &all[all.size() - 2] || &o == &all.back();
      for (const std::string* file : {static_cast<const std::string*>(nullptr), path}) {
        // The file under the first option and the last (memory covers the rest).
        if (file != nullptr && (failing != kNoFailure || !first_or_last)) continue;
        for (const bool records : {false, true}) {
          if (!records && &o == &all.back()) continue;
          // The benchmarks' timers take the plain scans alone.
          ScanOptions taken = o;
          if (records) taken.timings = nullptr;
          for (const std::size_t small : {std::size_t{0}, MatrixRecords::kSmallBytes}) {
            if (small != 0 && (!records || &o != &all.back())) continue;
            const std::string d =
                difference(sequential, scan_bytes(bytes, n, taken, failing, file, records, small));
            if (!d.empty() && ++failures <= 5)
              ADD_FAILURE() << label << ", n " << n << ", " << o.threads << " threads, stretch " << o.stretch
                            << (failing == kNoFailure ? std::string()
                                                      : ", failing at " + std::to_string(failing))
                            << (file == nullptr ? "" : ", from the file")
                            << (records ? small != 0 ? ", records kept, small in place" : ", records kept"
                                        : "")
                            << ": " << d;
          }
        }
      }
    }
  }
  return failures;
}

// --- The SVD files that the repository holds --------------------------------

std::string read_file(const std::filesystem::path& path) {
  std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
  std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The bytes of a case file's `=== bytes` section: its lines joined, with
// the escapes \n \r \t \0 \\ and \xHH decoded.
std::string decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    if (e == 'x' && i + 2 < text.size() + 1) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == '0' ? '\0' : e;
    }
  }
  return out;
}

bool svd_name(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.size() >= 4 && name.ends_with(".svd");
}

struct Input {
  std::string label;
  std::string bytes;
};

// Every SVD file of the end-to-end cases (their file, bytes, keep and copy
// sections), of the test data, the example and the fuzz inputs kept.
std::vector<Input> repository_inputs() {
  const std::filesystem::path root = EIGSPAN_SOURCE_DIR;
  std::vector<Input> inputs;
  for (const char* folder : {"tests/data", "examples", "fuzz/corpus/svdread"}) {
    if (!std::filesystem::is_directory(root / folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(root / folder))
      if (entry.is_regular_file() &&
          (svd_name(entry.path().filename().string()) || std::string(folder).starts_with("fuzz")))
        inputs.push_back({entry.path().string(), read_file(entry.path())});
  }
  for (const auto& entry : std::filesystem::directory_iterator(root / "tests/e2e/cases")) {
    std::istringstream lines(read_file(entry.path()));
    std::string line, kind, name, body;
    auto finish = [&] {
      if (!kind.empty() && svd_name(name))
        inputs.push_back(
            {entry.path().filename().string() + ": " + name, kind == "bytes" ? decode(body) : body});
      kind.clear();
    };
    while (std::getline(lines, line)) {
      if (line.starts_with("=== ")) {
        finish();
        std::istringstream words(line.substr(4));
        std::string k;
        words >> k;
        std::string rest;
        std::getline(words, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        if (k == "file" || k == "keep" || k == "bytes") {
          kind = k;
          name = rest;
          body.clear();
        } else if (k == "copy") {
          const std::size_t blank = rest.rfind(' ');
          if (blank != std::string::npos && svd_name(rest.substr(0, blank)))
            inputs.push_back({entry.path().filename().string() + ": " + rest,
                              read_file(root / "tests/data" / rest.substr(blank + 1))});
        }
      } else if (!kind.empty()) {
        body += kind == "bytes" ? line : line + "\n";
      }
    }
    finish();
  }
  return inputs;
}

// The comparisons write each input to a file of their own as well.
class ParallelScanTest : public testing::TempDirTest {};

TEST_F(ParallelScanTest, AgreesOnEverySvdFileOfTheRepository) {
  const std::vector<Input> inputs = repository_inputs();
  ASSERT_GT(inputs.size(), 90u);
  std::vector<ScanOptions> options;
  for (unsigned threads : {2u, 3u, 5u})
    for (std::size_t stretch : {1u, 2u, 5u, 13u, 1000u}) options.push_back(parallel(threads, stretch));
  int failures = 0;
  for (const Input& input : inputs) {
    const std::string path = write("case.svd", input.bytes);
    for (std::size_t n = 1; n <= 4; ++n) {
      failures += compare(input.label, input.bytes, n, options, kNoFailure, &path);
      const std::size_t size = input.bytes.size();
      for (std::size_t k = 1; k <= 3 && size != 0; ++k)
        failures += compare(input.label, input.bytes, n, {parallel(3, 7)}, (size * k) / 4);
    }
  }
  EXPECT_EQ(failures, 0);
}

// --- Generated files -----------------------------------------------------------

// A random SVD file: K blocks for n parameters in one of the layouts that
// files hold (fixed-shape or plain numbers, rows on one line or wrapped,
// blanks, tabs or commas between values, LF or CR LF ends, text among the
// blocks, a byte-order mark or none), with one fault put at a random place.
// The components are random, or of the kind that decides the contribution
// scan: a few magnitudes at many columns, rows sorted by magnitude, or the
// scan's limits and the least magnitudes.
enum class Components { kRandom, kTies, kSorted, kLimits };
// How the values stand on their lines: as the other layouts have them, or
// in the columns that estimation runs write (each value a field of 15
// characters or fewer, a blank and then a blank or its minus sign, one
// right after the other), their rows wrapped after up to 80 values.
enum class Layout { kAny, kColumns };

class Generator {
 public:
  explicit Generator(std::uint32_t seed, Components components = Components::kRandom,
                     Layout layout = Layout::kAny)
      : random_(seed), components_(components), columns_(layout == Layout::kColumns) {}

  std::string file(std::size_t n, std::string& what) {
    what.clear();
    const int blocks = 1 + pick(3);
    const bool crlf = pick(4) == 0;
    const bool commas = pick(4) == 0;
    const bool tabs = pick(6) == 0;
    std::size_t wrap = pick(3) == 0 ? static_cast<std::size_t>(1 + pick(static_cast<int>(n) + 1)) : n;
    fixed_ = pick(3) != 0;
    if (columns_) {
      wrap = static_cast<std::size_t>(1 + pick(80));
      fraction_ = pick(4) == 0 ? 2 + pick(6) : 7;
    }
    std::vector<std::string> lines = {"SVD record of an estimation run"};
    for (int b = 1; b <= blocks; ++b) {
      if (pick(3) == 0) lines.push_back(filler());
      lines.push_back(" OPTIMISATION ITERATION NO.        : " + std::to_string(b));
      lines.push_back(" MARQUARDT LAMBDA = 0.0 -- none");
      if (pick(4) == 0) lines.emplace_back("");
      lines.emplace_back(" SINGULAR VALUES");
      append_values(lines, n, wrap, commas, tabs);
      lines.emplace_back(" EIGENVECTORS");
      for (std::size_t r = 0; r < n; ++r) append_values(lines, n, wrap, commas, tabs);
      if (pick(3) == 0) lines.push_back(filler());
      lines.push_back(" Number of dimensions = " + std::to_string(1 + pick(static_cast<int>(n))));
    }
    if (pick(3) == 0) {  // a block that the end of the file cuts short
      lines.emplace_back(" OPTIMISATION ITERATION NO.        : 99");
      lines.emplace_back(" MARQUARDT LAMBDA = 0.0");
    }
    fault(lines, what);
    // A byte-order mark before line 1, as some editors save a file, now and
    // then: both readings start after it.
    std::string bytes = pick(6) == 0 ? "\xEF\xBB\xBF" : "";
    for (const std::string& line : lines) bytes += line + (crlf ? "\r\n" : "\n");
    if (what.empty() && pick(5) == 0) {
      const std::size_t cut = static_cast<std::size_t>(pick(static_cast<int>(bytes.size()) + 1));
      bytes.resize(cut);
      what = "cut at byte " + std::to_string(cut);
    }
    if (what.empty() && pick(6) == 0 && !bytes.empty()) bytes.pop_back(), what = "no line feed at the end";
    return bytes;
  }

 private:
  int pick(int below) { return static_cast<int>(random_() % static_cast<unsigned>(below)); }

  // The component in column `i` (from 0) of a list of `n`.
  std::string value(std::size_t i, std::size_t n) {
    double v = 0.0;
    switch (components_) {
      case Components::kRandom:
        v = std::uniform_real_distribution<double>(-1.0, 1.0)(random_);
        break;
      case Components::kTies:
        v = (pick(2) == 0 ? -0.25 : 0.25) * pick(4);
        break;
      case Components::kSorted:  // increasing magnitudes in odd rows, decreasing in even ones
        v = (pick(2) == 0 ? -1.0 : 1.0) * (rows_ % 2 == 1
                                               ? static_cast<double>(i + 1) / static_cast<double>(n)
                                               : 1.0 / static_cast<double>(i + 1));
        break;
      case Components::kLimits: {
        static const char* const kTexts[] = {"1.0E25",        "-1.0E25", "9.9999997E24", "1.0000001E25",
                                             "-0.0",          "0.0",     "1.4E-45",      "-2.8E-45",
                                             "1.1754944E-38", "3.0E+38", "0.5",          "-0.5"};
        return kTexts[pick(12)];
      }
    }
    char text[32];
    if (columns_)
      std::snprintf(text, sizeof text, "%*.*E", fraction_ + 8, fraction_, v);
    else if (fixed_)
      std::snprintf(text, sizeof text, "%.7E", v);
    else
      std::snprintf(text, sizeof text, "%.*f", 1 + pick(5), v);
    return text;
  }

  std::string filler() {
    static const char* const kTexts[] = {
        "", "   ", "text between blocks", "1.0 2.0 3.0", "SVD again", " Number of nothing"};
    return kTexts[pick(6)];
  }

  void append_values(std::vector<std::string>& lines, std::size_t n, std::size_t wrap, bool commas,
                     bool tabs) {
    ++rows_;
    std::string line;
    std::size_t on_line = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (on_line != 0 && !columns_) line += commas ? ", " : tabs ? "\t" : " ";
      line += value(i, n);
      if (++on_line == wrap && i + 1 != n) {
        const bool comma_last = commas && pick(2) == 0;  // the comma before the next value ends the line
        if (comma_last) line += ",";
        lines.push_back(line);
        line.clear();
        if (comma_last && pick(12) == 0) line = ", ";  // and one more begins the next: an error
        on_line = 0;
        if (pick(8) == 0) lines.emplace_back("");
      }
    }
    if (pick(5) == 0) line += " 9.99 extra values";  // values after the last that the read takes
    lines.push_back(columns_ ? line : " " + line);
  }

  // One fault: a bad value, a repeat count, a comma too many, a long line,
  // a non-zero lambda, a lost line or a keyword out of place.
  void fault(std::vector<std::string>& lines, std::string& what) {
    const std::size_t at = 1 + static_cast<std::size_t>(pick(static_cast<int>(lines.size()) - 1));
    std::string& line = lines[at];
    switch (pick(11)) {
      case 0:
        line += " abc";
        what = "a word after line " + std::to_string(at);
        break;
      case 1:
        line = " 1e39 " + line;
        what = "a value too large on line " + std::to_string(at);
        break;
      case 2:
        line = " 2*0.5 " + line;
        what = "a repeat count on line " + std::to_string(at);
        break;
      case 3:
        line += ",,";
        what = "two commas on line " + std::to_string(at);
        break;
      case 4:
        line = ", " + line;
        what = "a comma first on line " + std::to_string(at);
        break;
      case 5: {
        std::string longer = line;
        for (int i = 0; i < 10000; ++i) longer += " 0.125";
        line = longer;
        what = "10,000 values more on line " + std::to_string(at);
        break;
      }
      case 6:
        line = " MARQUARDT LAMBDA = 0.5";
        what = "a non-zero lambda on line " + std::to_string(at);
        break;
      case 7:
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
        what = "line " + std::to_string(at) + " lost";
        break;
      case 8:
        line += " EIGENVECTORS Number of = 3";
        what = "keywords after line " + std::to_string(at);
        break;
      case 9:
        line += std::string(500, ' ') + "OPTIMISATION : 5 MARQUARDT = 0 Number of = 1";
        what = "keywords beyond the 500th character of line " + std::to_string(at);
        break;
      default:
        break;  // no fault
    }
  }

  std::mt19937 random_;
  Components components_;
  std::size_t rows_ = 0;  // the lists of values written
  bool fixed_ = true;
  bool columns_ = false;
  int fraction_ = 7;  // the columns' digits after the point
};

// The 1000 generated files in shards of 125 seeds, which the test runner
// runs side by side.
class GeneratedFilesTest : public ParallelScanTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(GeneratedFilesTest, AgreeWithOneFault) {
  std::vector<ScanOptions> options;
  for (unsigned threads : {2u, 4u})
    for (std::size_t stretch : {1u, 4u, 32u, 512u}) options.push_back(parallel(threads, stretch));
  int failures = 0;
  int successes = 0;
  const std::uint32_t first = GetParam() * 125 + 1;
  for (std::uint32_t seed = first; seed < first + 125; ++seed) {
    Generator generator(seed);
    const std::size_t n = 1 + seed % 6;
    std::string what;
    const std::string bytes = generator.file(n, what);
    const std::string label =
        "seed " + std::to_string(seed) + " (" + (what.empty() ? "no fault" : what) + ")";
    // The file too for every fourth seed (each file costs a write and reads).
    const std::string path = seed % 4 == 0 ? write("case.svd", bytes) : std::string();
    failures += compare(label, bytes, n, options, kNoFailure, path.empty() ? nullptr : &path);
    failures += compare(label, bytes, n, {parallel(3, 9)}, (bytes.size() * (seed % 7)) / 7);
    successes += scan_bytes(bytes, n, ScanOptions()).flag == 0;
  }
  EXPECT_EQ(failures, 0);
  // The faults leave enough files whole for the values to be compared.
  EXPECT_GT(successes, 25);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedFilesTest, ::testing::Range(0u, 8u));

// Components that decide the contribution scan (ties, sorted rows, the
// scan's limits), for matrices whose pieces are all dense (n < 8), whose
// pieces keep candidates, and between: the records give what the plain
// scan's matrix gives.
TEST_F(ParallelScanTest, RecordsAgreeOnComponentsThatDecideTheScan) {
  const std::vector<ScanOptions> options = {parallel(2, 1), parallel(3, 16), parallel(4, 300)};
  int failures = 0;
  int successes = 0;
  for (const Components components : {Components::kTies, Components::kSorted, Components::kLimits}) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
      Generator generator(seed, components);
      const std::size_t n = 1 + (seed * 7) % 70;
      std::string what;
      const std::string bytes = generator.file(n, what);
      const std::string label = "components " + std::to_string(static_cast<int>(components)) + ", seed " +
                                std::to_string(seed) + " (" + (what.empty() ? "no fault" : what) + ")";
      const std::string path = seed % 3 == 0 ? write("case.svd", bytes) : std::string();
      failures += compare(label, bytes, n, options, kNoFailure, path.empty() ? nullptr : &path);
      failures += compare(label, bytes, n, {parallel(3, 9)}, (bytes.size() * (seed % 5)) / 5);
      successes += scan_bytes(bytes, n, ScanOptions()).flag == 0;
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(successes, 20);
}

// Rows far longer than a stretch, on one line or wrapped, each cut into
// pieces at the stretches' ends, some with a number longer than what a
// stretch reads past its end (which the channel then reads), and the
// generator's faults among them.
TEST_F(ParallelScanTest, AgreesOnRowsLongerThanAStretch) {
  const std::vector<ScanOptions> options = {parallel(2, 7), parallel(3, 64), parallel(4, 200),
                                            parallel(3, 1500)};
  int failures = 0;
  int successes = 0;
  for (std::uint32_t seed = 1; seed <= 80; ++seed) {
    Generator generator(seed * 7919);
    const std::size_t n = 20 + seed % 45;
    std::string what;
    std::string bytes = generator.file(n, what);
    if (seed % 4 == 0) {  // a number of 3000 digits in a row
      const std::size_t at = bytes.find("E-0", bytes.size() / 2);
      if (at != std::string::npos) bytes.insert(at, std::string(3000, '0')), what += ", a long number";
    }
    const std::string label =
        "seed " + std::to_string(seed) + " (" + (what.empty() ? "no fault" : what) + ")";
    const std::string path = write("case.svd", bytes);
    failures += compare(label, bytes, n, options, kNoFailure, &path);
    failures += compare(label, bytes, n, {parallel(3, 33)}, (bytes.size() * (seed % 5)) / 5);
    successes += scan_bytes(bytes, n, ScanOptions()).flag == 0;
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(successes, 15);
}

// Rows wrapped in the columns of estimation runs, at stretches long enough
// for the way that lines of fixed fields alone are summarised: from 1 to 80
// values a line (beyond what that way takes), 2 to 7 digits, the
// generator's faults among them, and lines that end near a stretch's end.
TEST_F(ParallelScanTest, AgreesOnWrappedRowsInColumns) {
  const std::vector<ScanOptions> options = {parallel(2, 2100), parallel(3, 4096), parallel(4, 9000)};
  int failures = 0;
  int successes = 0;
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    Generator generator(seed * 104729, seed % 5 == 0 ? Components::kLimits : Components::kRandom,
                        Layout::kColumns);
    const std::size_t n = 30 + seed % 90;
    std::string what;
    const std::string bytes = generator.file(n, what);
    const std::string label =
        "seed " + std::to_string(seed) + " (" + (what.empty() ? "no fault" : what) + ")";
    const std::string path = seed % 6 == 0 ? write("case.svd", bytes) : std::string();
    failures += compare(label, bytes, n, options, kNoFailure, path.empty() ? nullptr : &path);
    failures += compare(label, bytes, n, {parallel(3, 3000)}, (bytes.size() * (seed % 5)) / 5);
    successes += scan_bytes(bytes, n, ScanOptions()).flag == 0;
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(successes, 15);
}

// The singular values and the matrix in one array, the matrix right after
// them: the values of the two lists stand one after the other in a stretch
// as in memory, yet only the matrix's are kept as records, and all of them.
TEST_F(ParallelScanTest, RecordsKeepAMatrixThatFollowsTheSingularValuesInMemory) {
  for (const std::size_t n : {3u, 40u}) {
    Generator generator(3);
    std::string what;
    std::string bytes;
    do bytes = generator.file(n, what);
    while (!what.empty() || scan_bytes(bytes, n, ScanOptions()).flag != 0);
    const Outcome plain = scan_bytes(bytes, n, ScanOptions());
    for (const ScanOptions& options : {ScanOptions(), parallel(2, 64), parallel(3, 4096)}) {
      Channel channel(97);
      channel.open_memory(bytes);
      StringOutput screen;
      MessageBuffer message;
      std::vector<float> memory(n + n * n, -2.25f);
      const std::span<float> singular(memory.data(), n);
      const std::span<float> matrix(memory.data() + n, n * n);
      SvdResult svd;
      MatrixRecords records(0);
      ASSERT_EQ(svdscan("case.svd", channel, screen, singular, matrix, svd, message, options, &records), 0);
      EXPECT_TRUE(std::equal(singular.begin(), singular.end(), plain.singular.begin()));
      std::vector<Contribution> rows(n);
      for (auto d = std::int32_t{-1}; d <= static_cast<std::int32_t>(n) + 1; ++d) {
        ASSERT_TRUE(records.contributions(d, rows));
        const std::vector<Contribution> expected = scanned(plain.matrix, n, d);
        for (std::size_t r = 0; r < n; ++r)
          ASSERT_TRUE(same_contribution(rows[r], expected[r]))
              << "n " << n << ", " << options.threads << " threads, stretch " << options.stretch
              << ", dimension " << d << ", row " << r << ": highest " << rows[r].highest << " at "
              << rows[r].highest_eigenvector << " for " << expected[r].highest << " at "
              << expected[r].highest_eigenvector;
      }
    }
  }
}

// A file of many windows at ordinary stretches: the values are copied into
// place by the threads, block after block.
TEST_F(ParallelScanTest, AgreesOnALargeFile) {
  Generator generator(7);
  for (const std::size_t n : {150u, 400u}) {
    std::string what;
    std::string bytes;
    do bytes = generator.file(n, what);
    while (!what.empty() || scan_bytes(bytes, n, ScanOptions()).flag != 0);
    const std::string path = write("case.svd", bytes);
    EXPECT_EQ(compare("large file", bytes, n, {parallel(4, 4096), parallel(8, 65536), parallel(3, 777)},
                      kNoFailure, &path),
              0);
  }
}

// The benchmarks' phase timers: collected, they change nothing of the
// result, and each thread's figures fit within the reader's life.
TEST_F(ParallelScanTest, TimingsChangeNothingAndAddUp) {
  Generator generator(11);
  const std::size_t n = 150;
  std::string what;
  std::string bytes;
  do bytes = generator.file(n, what);
  while (!what.empty() || scan_bytes(bytes, n, ScanOptions()).flag != 0);
  const std::string path = write("case.svd", bytes);
  ScanTimings timings;
  ScanOptions options = parallel(4, 4096);
  options.timings = &timings;
  EXPECT_EQ(compare("timed", bytes, n, {options}, kNoFailure, &path), 0);
  EXPECT_GT(timings.summarise.count, 2u);
  EXPECT_GT(timings.touch.count, 0u);
  ASSERT_EQ(timings.busy_nanoseconds.size(), 4u);
  ASSERT_EQ(timings.read_nanoseconds.size(), 4u);
  const std::uint64_t phases =
      timings.summarise.nanoseconds + timings.copy.nanoseconds + timings.touch.nanoseconds;
  EXPECT_LE(phases, timings.total_nanoseconds);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_LE(timings.read_nanoseconds[i], timings.busy_nanoseconds[i]) << "thread " << i;
    EXPECT_LE(timings.busy_nanoseconds[i], timings.total_nanoseconds) << "thread " << i;
  }
  EXPECT_GT(timings.busy_nanoseconds[0], 0u);
}

// Many short blocks: summaries that do not pay, from which the channel
// reads the rest alone.
TEST_F(ParallelScanTest, AgreesWhereTheChannelTakesOver) {
  // Lines of different lengths before the blocks put the point where the
  // channel takes over into each of the scan's steps in turn.
  for (int shift = 0; shift < 8; ++shift) {
    std::string bytes =
        "SVD record of an estimation run\n" + std::string(static_cast<std::size_t>(shift) * 19, 'x') + "\n";
    for (int i = 1; i <= 40000; ++i)
      bytes += " OPTIMISATION ITERATION NO.        : " + std::to_string(i) +
               "\n MARQUARDT LAMBDA = 0.0\n SINGULAR VALUES\n 5.0 2.0\n EIGENVECTORS\n 0.6 0.8\n " +
               std::to_string(i % 7) + ".0 -0.6\n Number of dimensions = 2\n";
    ASSERT_GT(bytes.size(), std::size_t{4} << 20);
    const std::string path = write("case.svd", bytes);
    EXPECT_EQ(compare("short blocks after " + std::to_string(shift * 19) + " x", bytes, 2,
                      {parallel(8, 131072)}, kNoFailure, &path),
              0);
  }
}

// The touch phase before a matrix is filled: every page of the area gets
// a zero byte, on some thread, and nothing outside it is written, for areas
// smaller than a thread's block, larger than all the threads' blocks, and
// beginning anywhere in a page.
TEST(StretchWindowTouch, WritesEveryPageOfTheAreaAndNothingElse) {
  const std::string bytes(4096, 'x');
  Channel channel;
  channel.open_memory(bytes);
  constexpr std::size_t kPage = 4096;
  for (const unsigned threads : {2u, 5u}) {
    DescriptorPool readers;
    StretchWindow window(channel, readers, bytes.size(), threads, 1024);
    ASSERT_TRUE(window.usable());
    for (const std::size_t floats : {std::size_t{1}, std::size_t{1000}, std::size_t{3} << 20}) {
      for (const std::size_t lead : {std::size_t{0}, std::size_t{1}, std::size_t{1023}}) {
        std::vector<float> memory(lead + floats + 64);
        std::memset(memory.data(), 0xA5, memory.size() * sizeof(float));
        window.touch(std::span<float>(memory).subspan(lead, floats));
        const auto* b = reinterpret_cast<const unsigned char*>(memory.data());
        const std::size_t first = lead * sizeof(float);
        const std::size_t last = first + floats * sizeof(float);
        std::size_t zeros = 0;
        for (std::size_t i = 0; i < memory.size() * sizeof(float); ++i) {
          if (b[i] == 0xA5) continue;
          ++zeros;
          ASSERT_TRUE(i >= first && i < last) << "byte " << i << " written outside the area";
        }
        // Every page that the area reaches holds a zero.
        const auto address = reinterpret_cast<std::uintptr_t>(b);
        for (std::uintptr_t page = (address + first) / kPage; page <= (address + last - 1) / kPage; ++page) {
          const std::size_t from = std::max<std::uintptr_t>(address + first, page * kPage) - address;
          const std::size_t to = std::min<std::uintptr_t>(address + last, (page + 1) * kPage) - address;
          ASSERT_NE(std::find(b + from, b + to, 0), b + to)
              << "page " << page << ", " << threads << " threads, " << floats << " floats";
        }
        EXPECT_GE(zeros, 1u);
      }
    }
  }
}

}  // namespace
}  // namespace eigspan
