// The eigenvector matrix kept for the contribution scan alone, as it is
// read: for each piece of a row, only the components that a scan of the row
// could take as its highest or its lowest, whatever the solution space's
// dimension turns out to be. The dimension follows the matrix in the SVD
// file, so every such candidate is kept; for rows of random-looking
// components they are a few dozen a row, where the matrix itself is n
// values a row that would each be written to memory, page after page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/contribution.h"

namespace eigspan {

// The candidates of the pieces of rows that one thread at a time keeps.
//
// A piece's candidates are the components (magnitudes, the sign bit
// cleared) that a scan from the piece's start would take: each highest
// that is greater than 0.0 and every one before it in the piece, and each
// lowest less than 1.0E25 and every one before it. A scan of a whole row
// over its first k columns takes, as its highest, the greatest component
// with the first column that holds it (and likewise the lowest): that is
// the greatest of the pieces' last candidates before column k, the first
// column among equals. So pieces may be kept in any order, by any thread,
// and a piece kept twice changes nothing.
//
// A piece whose candidates would take more memory than a quarter of its
// values is copied to its place in the matrix instead, and noted there.
class RecordShelf {
 public:
  RecordShelf() = default;
  RecordShelf(const RecordShelf&) = delete;
  RecordShelf& operator=(const RecordShelf&) = delete;
  RecordShelf(RecordShelf&&) noexcept = default;
  RecordShelf& operator=(RecordShelf&&) noexcept = default;
  ~RecordShelf();

  // The most values of a piece: longer ones are kept as several.
  static constexpr std::size_t kPieceValues = 8192;

  // Keeps the candidates of the `count` (at most kPieceValues) `values`
  // that stand in row `row` from column `column`, or copies them to
  // `place`, their place in the matrix, and notes them there. Never throws:
  // where the memory for a note cannot be obtained, the values are copied
  // and the shelf is marked lost().
  void keep(const float* values, std::size_t count, std::uint32_t row, std::uint32_t column, float* place);
  // Notes that the `count` (at most kPieceValues) values of row `row` from
  // column `column` stand in the matrix.
  void note_in_matrix(std::uint32_t row, std::uint32_t column, std::size_t count);
  // Forgets every piece (the memory is kept for the next matrix).
  void clear();
  // Some piece could not be noted for want of memory.
  bool lost() const { return lost_; }

  // Merges into `rows` (one per row of the n by n `matrix`, row k at k * n)
  // the highest and lowest of each piece's columns before `columns`.
  void merge(std::span<const float> matrix, std::size_t n, std::size_t columns,
             std::span<Contribution> rows) const;

 private:
  // The notes, in words of 32 bits: a piece's header (its row, column,
  // value count, highest and lowest candidate counts, kInMatrix for both
  // when its values stand in the matrix), then its candidates, two words
  // each (the magnitude's bits, the column), the highest ones, then the
  // lowest ones, each in column order.
  struct Chunk {
    std::unique_ptr<std::uint32_t[]> words;
    std::size_t used = 0;
  };
  static constexpr std::size_t kChunkWords = std::size_t{16} << 10;
  static constexpr std::size_t kHeaderWords = 5;
  static constexpr std::uint32_t kInMatrix = 0xFFFFFFFFu;

  // Room for `words` words at the end of the last chunk (or a new one); null
  // when no memory can be obtained.
  std::uint32_t* room(std::size_t words);

  std::vector<Chunk> chunks_;
  std::size_t current_ = 0;  // the chunk being filled
  bool lost_ = false;
};

// The eigenvector matrix of a scan kept as candidates (RecordShelf), over
// a number of shelves, each used by one thread at a time.
class MatrixRecords {
 public:
  // A matrix of at most this many bytes stays in the processor's caches
  // from block to block: where one thread reads it, reading it in place and
  // noting its rows there costs less than keeping their candidates (as
  // the threads of a parallel reading still do).
  static constexpr std::size_t kSmallBytes = std::size_t{16} << 20;
  // For matrices that are small() up to `small_bytes` bytes.
  explicit MatrixRecords(std::size_t small_bytes = kSmallBytes) : small_bytes_(small_bytes) {}

  // Readies `shelves` shelves (at least 1) for the n by n `matrix`, whose
  // memory takes the pieces that are not kept as candidates, and forgets
  // every piece.
  void start(std::span<float> matrix, std::size_t n, std::size_t shelves);
  // Forgets every piece: a new matrix is read.
  void clear();
  std::size_t shelves() const { return shelves_.size(); }

  // Whether the matrix takes at most the bytes of a small one.
  bool small() const { return matrix_.size_bytes() <= small_bytes_; }

  // Whether `place` lies in the matrix.
  bool holds(const float* place) const;
  // Keeps the `count` values of `values` that go to `place` onwards, in
  // the matrix (one row or several), on shelf `shelf`.
  void keep(std::size_t shelf, const float* values, std::size_t count, float* place);
  // Notes on shelf `shelf` that the `count` values from `place` onwards
  // stand in the matrix.
  void note_in_matrix(std::size_t shelf, const float* place, std::size_t count);

  // Each row's contributions over the first solution_columns(dimension, n)
  // columns, exactly as scan_row gives them, into `rows` (n entries).
  // Returns false when some piece was lost for want of memory.
  bool contributions(std::int32_t dimension, std::span<Contribution> rows) const;

 private:
  template <class Piece>
  void pieces(const float* place, std::size_t count, Piece piece);

  std::size_t small_bytes_;
  std::span<float> matrix_;
  std::size_t n_ = 0;
  std::vector<RecordShelf> shelves_;
};

}  // namespace eigspan
