// The eigenvector matrix kept as the contribution scan's candidates.
#include "core/matrix_records.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace eigspan {

namespace {

// What the scan starts from: nothing that it takes is at or beyond these.
constexpr float kHighestStart = Contribution{}.highest;
constexpr float kLowestStart = Contribution{}.lowest;

// Merges a candidate into a row's contributions: the greater (the less)
// value, the first column among equals. `eigenvector` counts from 1.
void merge_highest(Contribution& c, float value, std::int32_t eigenvector) {
  if (value > c.highest || (value == c.highest && eigenvector < c.highest_eigenvector)) {
    c.highest = value;
    c.highest_eigenvector = eigenvector;
  }
}
void merge_lowest(Contribution& c, float value, std::int32_t eigenvector) {
  if (value < c.lowest || (value == c.lowest && eigenvector < c.lowest_eigenvector)) {
    c.lowest = value;
    c.lowest_eigenvector = eigenvector;
  }
}

std::int32_t eigenvector_of(std::uint32_t column) { return static_cast<std::int32_t>(column + 1); }

// The last of `count` candidates (two words each, in column order) before
// column `columns`; null when there is none.
const std::uint32_t* last_before(const std::uint32_t* candidates, std::uint32_t count, std::size_t columns) {
  for (std::size_t i = count; i > 0; --i) {
    const std::uint32_t* c = candidates + 2 * (i - 1);
    if (c[1] < columns) return c;
  }
  return nullptr;
}

}  // namespace

RecordShelf::~RecordShelf() = default;

std::uint32_t* RecordShelf::room(std::size_t words) {
  while (current_ < chunks_.size()) {
    Chunk& chunk = chunks_[current_];
    if (kChunkWords - chunk.used >= words) return chunk.words.get() + chunk.used;
    ++current_;
  }
  try {
    Chunk chunk;
    chunk.words.reset(new (std::nothrow) std::uint32_t[kChunkWords]);
    if (!chunk.words) return nullptr;
    chunks_.push_back(std::move(chunk));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  current_ = chunks_.size() - 1;
  return chunks_.back().words.get();
}

void RecordShelf::keep(const float* values, std::size_t count, std::uint32_t row, std::uint32_t column,
                       float* place) {
  // Room for the header and candidates of a quarter of the values' bytes:
  // the highest ones from the front, the lowest ones from the back.
  const std::size_t capacity = count / 8;
  std::uint32_t* const header = room(kHeaderWords + 2 * capacity);
  if (header == nullptr) {
    std::memcpy(place, values, count * sizeof(float));
    lost_ = true;
    return;
  }
  std::uint32_t* const first = header + kHeaderWords;
  std::uint32_t* high = first;                // after the last highest candidate
  std::uint32_t* low = first + 2 * capacity;  // at the last lowest candidate
  float highest = kHighestStart;
  float lowest = kLowestStart;
  // Takes component j: false when its candidates leave no room.
  const auto take = [&](std::size_t j) {
    const float a = std::fabs(values[j]);  // the sign bit cleared: minus zero becomes zero
    // Both tests fail for nearly every component, and for one that is not
    // a number; both pass only for the first between 0.0 and 1.0E25.
    const bool up = a > highest;
    const bool down = a < lowest;
    if (!up && !down) return true;
    if (low - high < (up ? 2 : 0) + (down ? 2 : 0)) return false;
    const auto at = static_cast<std::uint32_t>(column + j);
    if (up) {
      highest = a;
      high[0] = std::bit_cast<std::uint32_t>(a);
      high[1] = at;
      high += 2;
    }
    if (down) {
      lowest = a;
      low -= 2;
      low[0] = std::bit_cast<std::uint32_t>(a);
      low[1] = at;
    }
    return true;
  };
  bool dense = false;
  std::size_t j = 0;
#if defined(__SSE2__)
  // Eight components at a time are passed over when none is a candidate:
  // the same comparisons, which fail for not-a-number too.
  const __m128 sign = _mm_set1_ps(-0.0f);
  for (; j + 8 <= count && !dense; j += 8) {
    const __m128 above = _mm_set1_ps(highest);
    const __m128 below = _mm_set1_ps(lowest);
    const __m128 a = _mm_andnot_ps(sign, _mm_loadu_ps(values + j));
    const __m128 b = _mm_andnot_ps(sign, _mm_loadu_ps(values + j + 4));
    const __m128 hit = _mm_or_ps(_mm_or_ps(_mm_cmpgt_ps(a, above), _mm_cmplt_ps(a, below)),
                                 _mm_or_ps(_mm_cmpgt_ps(b, above), _mm_cmplt_ps(b, below)));
    if (_mm_movemask_ps(hit) == 0) continue;
    for (std::size_t k = j; k < j + 8 && !dense; ++k) dense = !take(k);
  }
#endif
  for (; j < count && !dense; ++j) dense = !take(j);
  header[0] = row;
  header[1] = column;
  header[2] = static_cast<std::uint32_t>(count);
  if (dense) {
    std::memcpy(place, values, count * sizeof(float));
    header[3] = kInMatrix;
    header[4] = kInMatrix;
    chunks_[current_].used += kHeaderWords;
    return;
  }
  // The lowest candidates, found last-first at the back, go after the
  // highest ones in column order.
  const auto highs = static_cast<std::uint32_t>((high - first) / 2);
  const auto lows = static_cast<std::uint32_t>((first + 2 * capacity - low) / 2);
  for (std::size_t i = 0; i < lows / 2; ++i) {
    std::uint32_t* const front = low + 2 * i;
    std::uint32_t* const back = low + 2 * (std::size_t{lows} - 1 - i);
    std::swap(front[0], back[0]);
    std::swap(front[1], back[1]);
  }
  std::memmove(high, low, 2 * std::size_t{lows} * sizeof(std::uint32_t));
  header[3] = highs;
  header[4] = lows;
  chunks_[current_].used += kHeaderWords + 2 * (std::size_t{highs} + lows);
}

void RecordShelf::note_in_matrix(std::uint32_t row, std::uint32_t column, std::size_t count) {
  std::uint32_t* const header = room(kHeaderWords);
  if (header == nullptr) {
    lost_ = true;
    return;
  }
  header[0] = row;
  header[1] = column;
  header[2] = static_cast<std::uint32_t>(count);
  header[3] = kInMatrix;
  header[4] = kInMatrix;
  chunks_[current_].used += kHeaderWords;
}

void RecordShelf::clear() {
  for (Chunk& chunk : chunks_) chunk.used = 0;
  current_ = 0;
  lost_ = false;
}

void RecordShelf::merge(std::span<const float> matrix, std::size_t n, std::size_t columns,
                        std::span<Contribution> rows) const {
  for (const Chunk& chunk : chunks_) {
    const std::uint32_t* p = chunk.words.get();
    const std::uint32_t* const end = p + chunk.used;
    while (p < end) {
      const std::uint32_t row = p[0];
      const std::uint32_t column = p[1];
      const std::uint32_t count = p[2];
      const std::uint32_t highs = p[3];
      const std::uint32_t lows = p[4];
      p += kHeaderWords;
      if (highs == kInMatrix) {
        Contribution& c = rows[row];
        const std::size_t to = std::min<std::size_t>(columns, std::size_t{column} + count);
        const float* values = matrix.data() + std::size_t{row} * n;
        for (std::size_t j = column; j < to; ++j) {
          const float a = std::fabs(values[j]);
          const std::int32_t eigenvector = eigenvector_of(static_cast<std::uint32_t>(j));
          if (a > kHighestStart) merge_highest(c, a, eigenvector);
          if (a < kLowestStart) merge_lowest(c, a, eigenvector);
        }
        continue;
      }
      if (column < columns) {
        Contribution& c = rows[row];
        if (const std::uint32_t* h = last_before(p, highs, columns))
          merge_highest(c, std::bit_cast<float>(h[0]), eigenvector_of(h[1]));
        if (const std::uint32_t* l = last_before(p + 2 * std::size_t{highs}, lows, columns))
          merge_lowest(c, std::bit_cast<float>(l[0]), eigenvector_of(l[1]));
      }
      p += 2 * (std::size_t{highs} + lows);
    }
  }
}

void MatrixRecords::start(std::span<float> matrix, std::size_t n, std::size_t shelves) {
  matrix_ = matrix;
  n_ = n;
  shelves_.resize(std::max<std::size_t>(shelves, 1));
  clear();
}

void MatrixRecords::clear() {
  for (RecordShelf& shelf : shelves_) shelf.clear();
}

bool MatrixRecords::holds(const float* place) const {
  const std::less<> before;
  return !before(place, matrix_.data()) && before(place, matrix_.data() + matrix_.size());
}

// Calls `piece(row, column, offset, count)` for the pieces of the `count`
// values from `place` onwards: within a row, at most kPieceValues each.
template <class Piece>
void MatrixRecords::pieces(const float* place, std::size_t count, Piece piece) {
  std::size_t index = static_cast<std::size_t>(place - matrix_.data());
  std::size_t done = 0;
  while (done < count) {
    const std::size_t row = index / n_;
    const std::size_t column = index % n_;
    const std::size_t take = std::min({count - done, n_ - column, RecordShelf::kPieceValues});
    piece(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column), done, take);
    done += take;
    index += take;
  }
}

void MatrixRecords::keep(std::size_t shelf, const float* values, std::size_t count, float* place) {
  RecordShelf& s = shelves_[shelf];
  pieces(place, count, [&](std::uint32_t row, std::uint32_t column, std::size_t offset, std::size_t take) {
    s.keep(values + offset, take, row, column, place + offset);
  });
}

void MatrixRecords::note_in_matrix(std::size_t shelf, const float* place, std::size_t count) {
  RecordShelf& s = shelves_[shelf];
  pieces(place, count,
         [&](std::uint32_t row, std::uint32_t column, std::size_t /*offset*/, std::size_t take) {
           s.note_in_matrix(row, column, take);
         });
}

bool MatrixRecords::contributions(std::int32_t dimension, std::span<Contribution> rows) const {
  std::fill(rows.begin(), rows.end(), Contribution{});
  for (const RecordShelf& shelf : shelves_)
    if (shelf.lost()) return false;
  const std::size_t columns = solution_columns(dimension, n_);
  for (const RecordShelf& shelf : shelves_) shelf.merge(matrix_, n_, columns, rows);
  return true;
}

}  // namespace eigspan
