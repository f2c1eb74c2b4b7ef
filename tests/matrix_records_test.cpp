// The matrix kept as the contribution scan's candidates, against scan_row
// on the same matrix: for every dimension from -1 to n + 1 the same highest
// and lowest components, bit for bit, at the same eigenvector numbers,
// however the pieces of the rows were kept (whole rows, across rows, in
// any order, on any shelf, twice, or left in the matrix's memory).
#include "core/matrix_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/contribution.h"

namespace eigspan {
namespace {

constexpr std::size_t kPiece = RecordShelf::kPieceValues;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();
// What the matrix's memory holds before anything is copied there: a value
// that any scan reading it where it should not would take as the highest.
constexpr float kUntouched = 7.5f;

// The kinds of rows that decide what a piece keeps.
enum class Kind {
  kRandom,      // components in [-1, 1]: a few candidates a piece
  kTies,        // a few magnitudes, each at many columns
  kZeros,       // +0 and -0, now and then a value
  kNotNumbers,  // NaN among the values, and a run of NaN first
  kInfinities,  // +-inf among the values
  kAtLimit,     // 1.0E25 and its neighbours, and beyond
  kDenormals,   // the least magnitudes, and zeros
  kIncreasing,  // every component a new highest: a dense piece
  kDecreasing,  // every component a new lowest: a dense piece
  kEverything,  // each component any of the above
};
constexpr Kind kKinds[] = {Kind::kRandom,     Kind::kTies,      Kind::kZeros,     Kind::kNotNumbers,
                           Kind::kInfinities, Kind::kAtLimit,   Kind::kDenormals, Kind::kIncreasing,
                           Kind::kDecreasing, Kind::kEverything};
const char* name_of(Kind kind) {
  static const char* const kNames[] = {"random",   "ties",      "zeros",      "not numbers", "infinities",
                                       "at limit", "denormals", "increasing", "decreasing",  "everything"};
  return kNames[static_cast<int>(kind)];
}

float special(std::mt19937& random) {
  const float limit = 1.0E25f;
  const float values[] = {0.0f,
                          -0.0f,
                          kNaN,
                          -kNaN,
                          kInf,
                          -kInf,
                          limit,
                          -limit,
                          std::nextafter(limit, 0.0f),
                          std::nextafter(limit, kInf),
                          -std::nextafter(limit, 0.0f),
                          std::numeric_limits<float>::max(),
                          kDenormal,
                          -kDenormal,
                          2 * kDenormal,
                          std::numeric_limits<float>::min(),
                          0.5f,
                          -0.5f};
  return values[random() % std::size(values)];
}

// `count` components of a row of kind `kind`.
std::vector<float> row_of(Kind kind, std::size_t count, std::mt19937& random) {
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> row(count);
  const float limit = 1.0E25f;
  for (std::size_t j = 0; j < count; ++j) {
    const auto pick = random() % 8;
    float& v = row[j];
    switch (kind) {
      case Kind::kRandom:
        v = uniform(random);
        break;
      case Kind::kTies: {
        const float magnitudes[] = {0.25f, 0.5f, 0.75f};
        v = magnitudes[random() % 3] * (pick < 4 ? 1.0f : -1.0f);
        break;
      }
      case Kind::kZeros:
        v = pick == 0 ? uniform(random) : pick < 5 ? 0.0f : -0.0f;
        break;
      case Kind::kNotNumbers:
        v = j < 3 || pick < 3 ? (pick % 2 == 0 ? kNaN : -kNaN) : uniform(random);
        break;
      case Kind::kInfinities:
        v = pick == 0 ? kInf : pick == 1 ? -kInf : uniform(random);
        break;
      case Kind::kAtLimit: {
        const float values[] = {limit,
                                -limit,
                                std::nextafter(limit, 0.0f),
                                std::nextafter(limit, kInf),
                                -std::nextafter(limit, 0.0f),
                                std::numeric_limits<float>::max(),
                                1.0E30f,
                                3.0E24f};
        v = values[pick];
        break;
      }
      case Kind::kDenormals:
        v = pick < 2 ? 0.0f
                     : static_cast<float>(1 + random() % 4) * kDenormal * (pick % 2 == 0 ? 1.0f : -1.0f);
        break;
      case Kind::kIncreasing:
        v = static_cast<float>(j + 1) * (pick < 4 ? 1.0f : -1.0f);
        break;
      case Kind::kDecreasing:
        v = 1.0f / static_cast<float>(j + 1) * (pick < 4 ? 1.0f : -1.0f);
        break;
      case Kind::kEverything:
        v = pick < 4 ? special(random) : uniform(random);
        break;
    }
  }
  return row;
}

// An n by n matrix of rows of `kind`; for Kind::kEverything each row of a
// kind of its own in turn.
std::vector<float> matrix_of(Kind kind, std::size_t n, std::mt19937& random) {
  std::vector<float> matrix;
  matrix.reserve(n * n);
  for (std::size_t r = 0; r < n; ++r) {
    const Kind k = kind == Kind::kEverything ? kKinds[r % std::size(kKinds)] : kind;
    const std::vector<float> row = row_of(k, n, random);
    matrix.insert(matrix.end(), row.begin(), row.end());
  }
  return matrix;
}

std::string describe(const Contribution& c) {
  char text[160];
  std::snprintf(text, sizeof text, "highest %a at %d, lowest %a at %d", static_cast<double>(c.highest),
                c.highest_eigenvector, static_cast<double>(c.lowest), c.lowest_eigenvector);
  return text;
}

bool same(const Contribution& a, const Contribution& b) {
  return std::bit_cast<std::uint32_t>(a.highest) == std::bit_cast<std::uint32_t>(b.highest) &&
         a.highest_eigenvector == b.highest_eigenvector &&
         std::bit_cast<std::uint32_t>(a.lowest) == std::bit_cast<std::uint32_t>(b.lowest) &&
         a.lowest_eigenvector == b.lowest_eigenvector;
}

// Expects records.contributions(d) to be, for every d from -1 to n + 1,
// scan_row on each row that `row(k)` gives (row k of an n by n matrix), and a
// scan of nothing for a row that it gives as empty (a row never kept).
template <class Row>
void expect_as_scanned(const MatrixRecords& records, std::size_t n, const std::string& label, Row row) {
  std::vector<Contribution> kept(n);
  const auto last = static_cast<std::int32_t>(n) + 1;
  for (std::int32_t d = -1; d <= last; ++d) {
    ASSERT_TRUE(records.contributions(d, kept)) << label;
    for (std::size_t r = 0; r < n; ++r) {
      const std::span<const float> values = row(r);
      const Contribution expected = values.empty() ? Contribution{} : scan_row(values, d);
      ASSERT_TRUE(same(kept[r], expected))
          << label << ", n " << n << ", dimension " << d << ", row " << r << ": " << describe(kept[r])
          << ", scan_row " << describe(expected);
    }
  }
}

// The same for every row of the n by n `matrix` (row k at k * n).
void expect_as_scanned(const MatrixRecords& records, std::span<const float> matrix, std::size_t n,
                       const std::string& label) {
  expect_as_scanned(records, n, label, [&](std::size_t r) { return matrix.subspan(r * n, n); });
}

// How the pieces of a matrix reach the records.
enum class Way {
  kRows,      // row after row, on shelf 0, as the sequential reader does
  kWhole,     // the whole matrix in one keep, across its rows
  kShuffled,  // stretches of any length, across rows, in shuffled order, on
              // any shelf, some kept twice, some left in the matrix's memory
};

// Hands `matrix` (n by n) to `records` for `memory` (the matrix's memory,
// n * n values) the way `way` says, on `shelves` shelves.
void keep_matrix(MatrixRecords& records, const std::vector<float>& matrix, std::size_t n,
                 std::vector<float>& memory, Way way, std::size_t shelves, std::mt19937& random) {
  records.start(memory, n, shelves);
  switch (way) {
    case Way::kRows:
      for (std::size_t r = 0; r < n; ++r) records.keep(0, matrix.data() + r * n, n, memory.data() + r * n);
      return;
    case Way::kWhole:
      records.keep(shelves - 1, matrix.data(), matrix.size(), memory.data());
      return;
    case Way::kShuffled:
      break;
  }
  struct Stretch {
    std::size_t from, count;
  };
  std::vector<Stretch> stretches;
  for (std::size_t at = 0; at < matrix.size();) {
    const std::size_t count = std::min<std::size_t>(matrix.size() - at, 1 + random() % (2 * n + 3));
    stretches.push_back({at, count});
    at += count;
  }
  std::shuffle(stretches.begin(), stretches.end(), random);
  for (const Stretch& s : stretches) {
    const std::size_t shelf = random() % shelves;
    switch (random() % 6) {
      case 0:  // the values stand in the matrix, written there by someone else
        std::memcpy(memory.data() + s.from, matrix.data() + s.from, s.count * sizeof(float));
        records.note_in_matrix(shelf, memory.data() + s.from, s.count);
        break;
      case 1:  // kept twice, on two shelves
        records.keep(shelf, matrix.data() + s.from, s.count, memory.data() + s.from);
        records.keep(random() % shelves, matrix.data() + s.from, s.count, memory.data() + s.from);
        break;
      case 2:  // kept and also noted in the matrix
        records.keep(shelf, matrix.data() + s.from, s.count, memory.data() + s.from);
        std::memcpy(memory.data() + s.from, matrix.data() + s.from, s.count * sizeof(float));
        records.note_in_matrix(random() % shelves, memory.data() + s.from, s.count);
        break;
      default:
        records.keep(shelf, matrix.data() + s.from, s.count, memory.data() + s.from);
        break;
    }
  }
}

TEST(MatrixRecords, GiveWhatTheScanGivesForEveryKindOfRowAndWayOfKeeping) {
  std::mt19937 random(20270103);
  for (const std::size_t n : {1u, 2u, 7u, 8u, 9u, 17u, 64u, 150u}) {
    for (const Kind kind : kKinds) {
      const std::vector<float> matrix = matrix_of(kind, n, random);
      for (const Way way : {Way::kRows, Way::kWhole, Way::kShuffled}) {
        for (const std::size_t shelves : {1u, 4u}) {
          if (way == Way::kRows && shelves != 1) continue;
          MatrixRecords records;
          std::vector<float> memory(n * n, kUntouched);
          keep_matrix(records, matrix, n, memory, way, shelves, random);
          expect_as_scanned(records, matrix, n,
                            std::string(name_of(kind)) + ", way " + std::to_string(static_cast<int>(way)) +
                                ", " + std::to_string(shelves) + " shelves");
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// The components that decide a scan, each placed where the pieces' merge
// must choose right: at the first and the last column of a piece, and the
// same magnitude in several pieces (the first column wins).
TEST(MatrixRecords, TakeTheFirstColumnAmongEqualsAcrossPieces) {
  struct Case {
    const char* name;
    std::vector<float> row;
    std::size_t stretch;  // the values kept at a time, from column 0
  };
  const std::vector<Case> cases = {
      {"equal highest in later pieces", {0.5f, 0.9f, -0.9f, 0.1f, 0.9f, 0.2f, -0.9f, 0.3f}, 2},
      {"equal lowest in later pieces", {0.5f, 0.1f, 0.7f, -0.1f, 0.6f, 0.1f, 0.8f, 0.4f}, 3},
      {"+0 and -0 in every piece", {0.3f, -0.0f, 0.0f, 0.2f, -0.0f, 0.4f, 0.0f, -0.0f}, 2},
      {"1.0E25 is never a lowest", {1.0E25f, -1.0E25f, 1.0E25f, kInf, 1.0E25f, 1.0E25f, -kInf, 1.0E25f}, 3},
      {"just below 1.0E25 is",
       {1.0E25f, std::nextafter(1.0E25f, 0.0f), 1.0E25f, -std::nextafter(1.0E25f, 0.0f), kInf, 1.0E25f, 2.0f,
        1.0E25f},
       2},
      {"NaN is never taken", {kNaN, -kNaN, kNaN, 0.5f, kNaN, 0.5f, -kNaN, kNaN}, 1},
      {"a row of NaN", {kNaN, kNaN, kNaN, kNaN, -kNaN, kNaN, kNaN, kNaN}, 3},
      {"denormals and zero",
       {2 * kDenormal, kDenormal, -kDenormal, 0.0f, kDenormal, -0.0f, 0.0f, kDenormal},
       3},
      {"infinity first, then every piece", {kInf, 0.5f, -kInf, 0.5f, kInf, 1.0f, kInf, -kInf}, 2},
  };
  for (const Case& c : cases) {
    const std::size_t n = c.row.size();
    // Every row of the matrix the case's row, rotated by its number: the
    // deciding columns fall at every position of a piece.
    std::vector<float> matrix(n * n);
    for (std::size_t r = 0; r < n; ++r)
      for (std::size_t j = 0; j < n; ++j) matrix[r * n + j] = c.row[(j + r) % n];
    for (const bool reversed : {false, true}) {
      MatrixRecords records;
      std::vector<float> memory(n * n, kUntouched);
      records.start(memory, n, 3);
      std::vector<std::size_t> starts;
      for (std::size_t at = 0; at < n * n; at += c.stretch) starts.push_back(at);
      if (reversed) std::reverse(starts.begin(), starts.end());
      for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t count = std::min(c.stretch, n * n - starts[i]);
        records.keep(i % 3, matrix.data() + starts[i], count, memory.data() + starts[i]);
      }
      expect_as_scanned(records, matrix, n, std::string(c.name) + (reversed ? ", pieces last first" : ""));
    }
  }
}

// Rows longer than a piece: a keep of a whole row, or of a stretch that
// begins within it, is cut into pieces of at most kPieceValues, and the
// deciding components stand on either side of the cuts. Only a few rows of
// the matrix are kept: its memory is taken but never written elsewhere.
TEST(MatrixRecords, CutRowsLongerThanAPieceIntoPieces) {
  const std::size_t n = kPiece + 300;
  const std::unique_ptr<float[]> memory(new float[n * n]);
  std::mt19937 random(77);
  const std::vector<std::size_t> kept_rows = {0, 1, 2, n - 1};
  std::vector<std::vector<float>> rows;
  // Row 0: random, the highest tied in both pieces and the lowest at the
  // cut. Row 1: increasing magnitudes (dense pieces). Row 2: ties of a few
  // magnitudes. Row n - 1: decreasing magnitudes, NaN at the cut.
  rows.push_back(row_of(Kind::kRandom, n, random));
  rows[0][100] = rows[0][kPiece + 50] = -2.0f;
  rows[0][kPiece - 1] = 0.0f;
  rows[0][kPiece] = -0.0f;
  rows.push_back(row_of(Kind::kIncreasing, n, random));
  rows.push_back(row_of(Kind::kTies, n, random));
  rows.push_back(row_of(Kind::kDecreasing, n, random));
  rows[3][kPiece - 1] = kNaN;
  rows[3][kPiece] = kNaN;

  MatrixRecords records;
  for (std::size_t i = 0; i < kept_rows.size(); ++i)
    std::fill_n(memory.get() + kept_rows[i] * n, n, kUntouched);
  records.start(std::span<float>(memory.get(), n * n), n, 2);
  // Row 0 whole; row 1 from column 5 to its end, then its first 5; row 2 in
  // two stretches cut at column 4000, the later one first and kept twice;
  // row n - 1 whole, left in the matrix's memory for its second half.
  const auto keep = [&](std::size_t shelf, std::size_t i, std::size_t from, std::size_t count) {
    records.keep(shelf, rows[i].data() + from, count, memory.get() + kept_rows[i] * n + from);
  };
  keep(0, 0, 0, n);
  keep(1, 1, 5, n - 5);
  keep(0, 1, 0, 5);
  keep(1, 2, 4000, n - 4000);
  keep(0, 2, 4000, n - 4000);
  keep(1, 2, 0, 4000);
  keep(0, 3, 0, kPiece);
  std::copy(rows[3].begin() + kPiece, rows[3].end(), memory.get() + (n - 1) * n + kPiece);
  records.note_in_matrix(1, memory.get() + (n - 1) * n + kPiece, n - kPiece);
  expect_as_scanned(records, n, "rows longer than a piece", [&](std::size_t r) {
    const auto i = std::find(kept_rows.begin(), kept_rows.end(), r) - kept_rows.begin();
    return i == std::ssize(kept_rows) ? std::span<const float>()
                                      : std::span<const float>(rows[static_cast<std::size_t>(i)]);
  });
}

// The records of one matrix are forgotten for the next, of the same order or
// another, smaller or larger, with the shelves' memory used again.
TEST(MatrixRecords, ForgetTheLastMatrix) {
  std::mt19937 random(5);
  MatrixRecords records;
  std::vector<float> memory;
  for (const std::size_t n : {40u, 9u, 150u, 1u, 150u}) {
    const std::vector<float> matrix = matrix_of(Kind::kEverything, n, random);
    memory.assign(n * n, kUntouched);
    keep_matrix(records, matrix, n, memory, Way::kShuffled, 3, random);
    expect_as_scanned(records, matrix, n, "matrix of order " + std::to_string(n));
  }
  // A second block of the same order: clear(), then other values into the
  // same memory; and after a clear() with nothing kept, nothing.
  const std::size_t n = 64;
  memory.assign(n * n, kUntouched);
  records.start(memory, n, 2);
  for (const Kind kind : {Kind::kRandom, Kind::kIncreasing}) {
    records.clear();
    const std::vector<float> matrix = matrix_of(kind, n, random);
    for (std::size_t r = 0; r < n; ++r) records.keep(r % 2, matrix.data() + r * n, n, memory.data() + r * n);
    expect_as_scanned(records, matrix, n, std::string("block of ") + name_of(kind) + " rows after clear()");
  }
  records.clear();
  expect_as_scanned(records, n, "nothing kept", [](std::size_t) { return std::span<const float>(); });
}

}  // namespace
}  // namespace eigspan
