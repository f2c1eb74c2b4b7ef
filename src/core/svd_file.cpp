// The SVD-file reader, written as the state table of its scan.
#include "core/svd_file.h"

#include <vector>

#include "core/compose.h"
#include "core/display_name.h"
#include "core/svd_keyword.h"
#include "core/svd_parallel.h"

namespace eigspan {

namespace {

constexpr FileMessage kCannotOpen{" Cannot open SVD file ", "."};
constexpr FileMessage kReadError{" Error encountered when reading SVD file ", "."};
constexpr FileMessage kPrematureEnd{" Premature end encountered to SVD file ", "."};
constexpr FileMessage kNotValid{" File ", " does not appear to be a valid ZELK SVD file."};
constexpr FileMessage kIteration{" Cannot read optimisation iteration number from file ", "."};
constexpr FileMessage kLambda{" Cannot read Marquardt lambda from file ", "."};
constexpr FileMessage kNonZeroLambda{
    " File ",
    " cites a non-zero Marquardt lambda. The Marquardt lambda must be set to zero for parameter "
    "identifiability analysis to occur."};
constexpr FileMessage kSingularValuesError{" Error reading singular values from file ", "."};
constexpr FileMessage kNoMatrix{" Cannot find eigenvector matrix in file ",
                                ": was EIGWRITE set to 1 in ZELK control file?"};
constexpr FileMessage kMatrixError{" Error reading eigenvector matrix from file ", "."};

enum class State {
  kFirstLine,
  kOptimisationSearch,
  kMarquardtSearch,
  kSingularSearch,
  kSingularValues,
  kEigenvecSearch,
  kMatrixRows,
  kNumberOfSearch,
};

// The searching states' cells: the keyword of the line each one looks for
// (the first line is any line), and what the end of the file means there:
// a message, or (null) the end of the data.
struct Search {
  Keyword keyword;
  const FileMessage* at_end;
};

constexpr bool searches(State state) {
  return state != State::kSingularValues && state != State::kMatrixRows;
}

constexpr Search search_of(State state) {
  switch (state) {
    case State::kFirstLine:
      return {Keyword::kAnyLine, &kPrematureEnd};
    case State::kOptimisationSearch:
      return {Keyword::kOptimisation, nullptr};
    case State::kMarquardtSearch:
      return {Keyword::kMarquardt, &kNotValid};
    case State::kSingularSearch:
      return {Keyword::kSingular, nullptr};
    case State::kEigenvecSearch:
      return {Keyword::kEigenvec, &kNoMatrix};
    case State::kNumberOfSearch:
      return {Keyword::kNumberOf, &kPrematureEnd};
    case State::kSingularValues:
    case State::kMatrixRows:
      break;
  }
  return {};
}

// The number text: at most 30 characters after the first `separator` of the
// line. Returns false when the line has no such separator.
bool number_text(const InputLine& line, char separator, NumberText& text) {
  const std::size_t at = line.view().find(separator);
  if (at == std::string_view::npos) return false;
  text.assign(line.view().substr(at + 1));
  return true;
}

// Zero (of either sign) and anything below 1.0E-7 count as zero; 1.0E-7 or
// more, and not-a-number, do not.
bool lambda_is_zero(float lambda) { return lambda == 0.0f || lambda < 1.0E-7f; }

// The channel's own reads, for the scan below.
class SequentialReader {
 public:
  explicit SequentialReader(Channel& channel) : channel_(channel) {}
  ReadOutcome search(Keyword keyword, InputLine& line) {
    return channel_.search(keyword_text(keyword), line);
  }
  // With records kept, a row of the matrix is read into one row's memory,
  // used again for every row, and kept in the records from there; a small
  // matrix is read in place and its rows noted there.
  ReadOutcome read_reals(std::span<float> items) {
    if (records_ == nullptr || items.empty() || !records_->holds(items.data()))
      return channel_.read_reals(items);
    if (records_->small()) {
      const ReadOutcome r = channel_.read_reals(items);
      if (r == ReadOutcome::kOk) records_->note_in_matrix(0, items.data(), items.size());
      return r;
    }
    row_.resize(items.size());
    const ReadOutcome r = channel_.read_reals(row_);
    if (r == ReadOutcome::kOk) records_->keep(0, row_.data(), row_.size(), items.data());
    return r;
  }
  void begin_block() {}
  // One thread fills the matrix in order, each page fault after the last:
  // nothing to ready but the records, which forget the last matrix.
  void prepare_matrix(std::span<float> /*matrix*/) {
    if (records_ != nullptr) records_->clear();
  }
  void keep_records(MatrixRecords& records, std::span<float> matrix, std::size_t n) {
    records.start(matrix, n, 1);
    records_ = &records;
  }

 private:
  Channel& channel_;
  MatrixRecords* records_ = nullptr;
  std::vector<float> row_;
};

// The scan, one state a step: a search with its end-of-file cell, then the
// tests on the line found or a read of values. Returns the failure flag
// with the message composed, or 0 at the end of the data with `result`.
template <class Reader>
int scan(std::string_view file, Reader& reader, std::span<float> singular, std::span<float> matrix,
         SvdResult& result, MessageBuffer& message) {
  const std::size_t n = singular.size();
  InputLine line;
  NumberText text;
  std::int32_t iteration = 0;  // of the block in progress
  int complete_blocks = 0;
  std::size_t row = 0;

  for (State state = State::kFirstLine;;) {
    if (searches(state)) {
      const Search search = search_of(state);
      const ReadOutcome r = reader.search(search.keyword, line);
      if (r == ReadOutcome::kError) return compose_failure(message, kReadError, file);
      if (r == ReadOutcome::kEndOfFile) {
        if (search.at_end != nullptr) return compose_failure(message, *search.at_end, file);
        break;
      }
    }
    // The tests on the line found, and the reads of values.
    switch (state) {
      case State::kFirstLine:
        if (line.view().find("SVD") == std::string_view::npos)
          return compose_failure(message, kNotValid, file);
        state = State::kOptimisationSearch;
        break;
      case State::kOptimisationSearch:
        if (!number_text(line, ':', text)) return compose_failure(message, kNotValid, file);
        if (intread(text.view(), iteration) != 0) return compose_failure(message, kIteration, file);
        state = State::kMarquardtSearch;
        break;
      case State::kMarquardtSearch: {
        if (!number_text(line, '=', text)) return compose_failure(message, kNotValid, file);
        // A double dash after the first position cuts the number text.
        const std::size_t dash = text.view().find("--");
        if (dash != std::string_view::npos && dash >= 1)
          for (std::size_t i = dash; i < NumberText::kWidth; ++i) text[i] = ' ';
        float lambda = 0.0f;
        if (realread(text.view(), lambda) != 0) return compose_failure(message, kLambda, file);
        if (!lambda_is_zero(lambda)) return compose_failure(message, kNonZeroLambda, file);
        state = State::kSingularSearch;
        break;
      }
      case State::kSingularSearch:
        state = State::kSingularValues;
        break;
      case State::kSingularValues: {
        reader.begin_block();
        const int status = read_status(reader.read_reals(singular));
        if (status < 0) return compose_failure(message, kPrematureEnd, file);
        if (status != 0) return compose_failure(message, kSingularValuesError, file);
        state = State::kEigenvecSearch;
        break;
      }
      case State::kEigenvecSearch:
        // The matrix's memory, untouched until the first block fills it, is
        // readied for the reader's way of filling it.
        reader.prepare_matrix(matrix);
        row = 0;
        state = State::kMatrixRows;
        break;
      case State::kMatrixRows:
        if (reader.read_reals(matrix.subspan(row * n, n)) != ReadOutcome::kOk)
          return compose_failure(message, kMatrixError, file);
        if (++row == n) state = State::kNumberOfSearch;
        break;
      case State::kNumberOfSearch: {
        std::int32_t dimension = 0;
        if (!number_text(line, '=', text) || intread(text.view(), dimension) != 0)
          return compose_failure(message, kReadError, file);
        result.iteration = iteration;
        result.dimension = dimension;
        ++complete_blocks;
        state = State::kOptimisationSearch;
        break;
      }
    }
  }

  // The end of the file, in the search for OPTIMISATION or for SINGULAR.
  if (complete_blocks == 0) return compose_failure(message, kNotValid, file);
  return 0;
}

}  // namespace

ReaderHold::ReaderHold() = default;
ReaderHold::~ReaderHold() = default;

void ReaderHold::keep(std::unique_ptr<ParallelReader> reader) { reader_ = std::move(reader); }

int svdread(const FileName& svd_name, Channel& channel, Output& screen, std::span<float> singular,
            std::span<float> matrix, SvdResult& result, MessageBuffer& message, const ScanOptions& options,
            MatrixRecords* records, ReaderHold* hold) {
  const FileName display = display_name(svd_name);
  return svdread(svd_name.view(), display.trimmed(), channel, screen, singular, matrix, result, message,
                 options, records, hold);
}

int svdread(std::string_view svd_name, std::string_view file, Channel& channel, Output& screen,
            std::span<float> singular, std::span<float> matrix, SvdResult& result, MessageBuffer& message,
            const ScanOptions& options, MatrixRecords* records, ReaderHold* hold) {
  screen.line("");
  screen.line({" - reading file ", file, "..."});
  if (channel.open(svd_name) != 0) return compose_failure(message, kCannotOpen, file);
  return svdscan(file, channel, screen, singular, matrix, result, message, options, records, hold);
}

int svdscan(std::string_view file, Channel& channel, Output& screen, std::span<float> singular,
            std::span<float> matrix, SvdResult& result, MessageBuffer& message, const ScanOptions& options,
            MatrixRecords* records, ReaderHold* hold) {
  // Whichever reader reads the file, it starts after the byte-order mark.
  channel.skip_byte_order_mark();
  int status = -1;
  std::uint64_t size = 0;
  const unsigned threads = options.threads != 1 && channel.random_access(size)
                               ? scan_threads(size - channel.position(), options)
                               : 1;
  if (threads > 1) {
    // On the heap, to be kept in `hold`; without the memory, one thread
    // reads.
    std::unique_ptr<ParallelReader> reader(
        new (std::nothrow) ParallelReader(channel, size, threads, options.stretch, options.timings));
    if (reader != nullptr && reader->usable()) {
      if (records != nullptr) reader->keep_records(*records, matrix, singular.size());
      status = scan(file, *reader, singular, matrix, result, message);
    }
    if (reader != nullptr) reader->retire();
    if (hold != nullptr) hold->keep(std::move(reader));
  }
  if (status < 0) {
    SequentialReader reader(channel);
    if (records != nullptr) reader.keep_records(*records, matrix, singular.size());
    status = scan(file, reader, singular, matrix, result, message);
  }
  // Whatever the scan made of it, a file that changed meanwhile may have
  // given it rows of two versions.
  if (!channel.unchanged()) return kFileChanged;
  if (status != 0) return status;
  channel.close();
  screen.line({" - file ", file, " read ok."});
  return 0;
}

}  // namespace eigspan
