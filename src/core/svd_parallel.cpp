// The SVD file read by several threads.
#include "core/svd_parallel.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace eigspan {

namespace {

// The walk through the summaries pays only where each summary stands for
// many lines: a window with a summary for every fewer bytes is the last.
constexpr std::uint64_t kMinBytesPerSummary = 64;
constexpr std::uint64_t kWindowJudged = std::uint64_t{1} << 20;  // windows smaller than this always pay

}  // namespace

ParallelReader::ParallelReader(Channel& channel, std::uint64_t size, unsigned threads, std::size_t stretch,
                               ScanTimings* timings)
    : channel_(channel), size_(size), window_(channel, readers_, size, threads, stretch, timings) {
  at_.offset = channel.position();
}

void ParallelReader::begin_block() { window_.drop_placements(); }

void ParallelReader::retire() {
  window_.retire();
  readers_.close_all();
}

void ParallelReader::keep_records(MatrixRecords& records, std::span<float> matrix, std::size_t n) {
  records.start(matrix, n, window_.record_shelves());
  records_ = &records;
  window_.keep_records(records_);
}

void ParallelReader::prepare_matrix(std::span<float> matrix) {
  if (records_ != nullptr) {
    // No thread keeps values of the matrix before while they are cleared.
    window_.settle();
    records_->clear();
    return;
  }
  if (matrix_prepared_) return;
  matrix_prepared_ = true;
  window_.touch(matrix);
}

// Finds the line that begins at file offset `offset` in the window's
// summaries; leaves the cursor unlocated when none holds it.
void ParallelReader::locate(std::uint64_t offset) {
  at_ = Cursor();
  at_.offset = offset;
  const std::size_t index = window_.find(offset);
  if (index == window_.count()) return;
  const Stretch& stretch = window_.stretch(index);
  at_.located = true;
  at_.window = window_.serial();
  at_.stretch = index;
  at_.summary = stretch.summary_of(offset);
  at_.offset = stretch.summaries()[at_.summary].offset;
  at_.line = stretch.lines_between(at_.offset, offset);
}

// Finds the line (or piece) at the unlocated cursor in the window's
// summaries, loading the next window where it lies beyond this one; or
// tells what else is there.
ParallelReader::Next ParallelReader::find() {
  const std::uint64_t offset = at_.offset;
  // Past the size that the file had at the start: the channel reads on to
  // the end that the file has now.
  if (offset >= size_) return Next::kHandOver;
  const bool loaded = window_.count() != 0;
  if (offset >= window_.end() && !(loaded && offset == window_.start())) {
    if (window_.failed() && loaded) return Next::kHandOver;
    // Lines so short or so varied that the walk through their summaries
    // costs what reading them does: the channel reads the rest alone.
    const std::uint64_t walked = window_.end() - window_.start();
    if (loaded && walked >= kWindowJudged && window_.summaries() * kMinBytesPerSummary > walked)
      return Next::kHandOver;
    window_.load(offset);
    if (window_.count() == 0) return Next::kHandOver;
  }
  locate(offset);
  return at_.located ? Next::kLine : Next::kUnsummarised;
}

// The rest of the line that the walk stands in, read by the channel where
// the summaries do not hold it. Returns false where the channel then reads
// everything (its read met the end of the file, or failed).
bool ParallelReader::skip_by_channel() {
  skipping_ = false;
  const bool positioned = channel_to(at_.offset);
  InputLine rest;
  std::size_t stored = 0;
  const bool ok = positioned && channel_.read_line(rest, stored) == ReadOutcome::kOk;
  const std::uint64_t to = channel_.position();
  at_ = Cursor();
  at_.offset = to;
  after_channel_read();
  return ok && !sequential_;
}

ParallelReader::Next ParallelReader::next_line() {
  for (;;) {
    if (!at_.located) {
      const Next next = find();
      if (next == Next::kLine) continue;
      // A line that the reads are done with is passed over first.
      if (skipping_) {
        if (!skip_by_channel()) return Next::kHandOver;
        continue;
      }
      return next;
    }
    const Stretch& stretch = window_.stretch(at_.stretch);
    if (at_.summary < stretch.summary_count()) {
      const LineSummary& summary = stretch.summaries()[at_.summary];
      if (at_.line < summary.lines) {
        if (!skipping_ || (summary.flags & LineSummary::kContinues) == 0) {
          skipping_ = false;
          return Next::kLine;
        }
        // A piece of the line that the reads are done with.
        skipping_ = (summary.flags & LineSummary::kUnfinished) != 0;
        at_.line = summary.lines;
      }
      if (++at_.summary < stretch.summary_count()) at_.offset = stretch.summaries()[at_.summary].offset;
      at_.line = 0;
      continue;
    }
    // Past the last line that this stretch summarises.
    const std::uint64_t end = stretch.end();
    const bool file_end = stretch.at_file_end();
    at_ = Cursor();
    at_.offset = end;
    if (file_end) {
      at_.offset = size_;
      return Next::kEnd;
    }
  }
}

// The file offset of the line at `at`: a line that the walk has met in
// this window or an earlier one, or not located at all.
std::uint64_t ParallelReader::offset_of(const Cursor& at) const {
  if (!at.located || at.line == 0) return at.offset;
  if (at.window != window_.serial()) return skip_lines(at.offset, at.line);
  const Stretch& stretch = window_.stretch(at.stretch);
  std::uint64_t offset = at.offset;
  for (std::uint32_t i = 0; i < at.line; ++i) offset += stretch.line_at(offset).size() + 1;
  return offset;
}

// The offset of the line `lines` lines after the line at `offset`, counted
// in the file itself (the summaries of that stretch are gone). Only a read
// that the channel must finish, begun in an earlier window, needs it.
std::uint64_t ParallelReader::skip_lines(std::uint64_t offset, std::uint32_t lines) const {
  char chunk[4096];
  while (lines != 0) {
    const std::ptrdiff_t n = channel_.read_at(offset, chunk, sizeof chunk, readers_);
    if (n <= 0) return offset;  // the channel then meets the same end or failure
    const char* p = chunk;
    const char* const end = chunk + n;
    while (lines != 0) {
      const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (lf == nullptr) break;
      p = lf + 1;
      --lines;
    }
    offset += static_cast<std::uint64_t>((lines == 0 ? p : end) - chunk);
  }
  return offset;
}

// Readies the channel to read from file offset `offset`. Where its last
// read ended there, it goes on with the bytes it holds (so that stretches
// that the summaries leave out are read as fast as in the sequential scan),
// after putting the descriptor back where stretches read since may have
// moved it.
bool ParallelReader::channel_to(std::uint64_t offset) {
  // The channel reads the file, and writes values, alone: no thread reads
  // the next window meanwhile, or copies values where the channel may write.
  window_.settle();
  const bool moved = channel_window_ != window_.serial();
  channel_window_ = window_.serial();
  if (channel_.position() == offset && channel_used_) return !moved || channel_.resume();
  channel_used_ = true;
  return channel_.seek(offset);
}

ReadOutcome ParallelReader::go_sequential(std::uint64_t offset) {
  window_.flush();
  sequential_ = true;
  return channel_to(offset) ? ReadOutcome::kOk : ReadOutcome::kError;
}

// Where the channel's read met the end of the file (or a failure), the
// reading ends as the channel's own would: the channel reads the rest. So
// a file cut while it is read ends where the channel found its end, and
// never goes on with stretches read after it was grown again.
void ParallelReader::after_channel_read() {
  if (!channel_.source_ended()) return;
  window_.flush();
  sequential_ = true;
}

ReadOutcome ParallelReader::read_sequentially(const Cursor& start, std::span<float> items) {
  const std::uint64_t from = offset_of(start);
  if (!channel_to(from)) return ReadOutcome::kError;
  const ReadOutcome r = channel_.read_reals(items);
  channel_filled_ = true;
  if (r == ReadOutcome::kOk) {
    const std::uint64_t to = channel_.position();
    at_ = Cursor();
    at_.offset = to;
    after_channel_read();
  }
  return r;
}

ReadOutcome ParallelReader::search(Keyword keyword, InputLine& line) {
  const ReadOutcome r = search_lines(keyword, line);
  if (r != ReadOutcome::kOk) window_.flush();
  return r;
}

ReadOutcome ParallelReader::read_reals(std::span<float> items) {
  channel_filled_ = false;
  const ReadOutcome r = read_values(items);
  if (r != ReadOutcome::kOk) window_.flush();
  // Values that the channel wrote stand in the matrix: the records note
  // them there (the same values placed earlier in this read, if any, are
  // kept besides, which changes nothing).
  if (r == ReadOutcome::kOk && channel_filled_ && records_ != nullptr && !items.empty() &&
      records_->holds(items.data()))
    records_->note_in_matrix(records_->shelves() - 1, items.data(), items.size());
  return r;
}

ReadOutcome ParallelReader::search_lines(Keyword keyword, InputLine& line) {
  const std::uint8_t bit = keyword_bit(keyword);
  const std::string_view text = keyword_text(keyword);
  while (!sequential_) {
    switch (next_line()) {
      case Next::kEnd:
        return ReadOutcome::kEndOfFile;
      case Next::kHandOver:
        if (const ReadOutcome r = go_sequential(offset_of(at_)); r != ReadOutcome::kOk) return r;
        continue;
      case Next::kUnsummarised: {
        // One line, read by the channel.
        if (!channel_to(at_.offset)) return ReadOutcome::kError;
        std::size_t stored = 0;
        if (const ReadOutcome r = channel_.read_line(line, stored); r != ReadOutcome::kOk) return r;
        const std::uint64_t to = channel_.position();
        at_ = Cursor();
        at_.offset = to;
        after_channel_read();
        if (line.view().substr(0, stored).find(text) != std::string_view::npos) return ReadOutcome::kOk;
        continue;
      }
      case Next::kLine:
        break;
    }
    const Stretch& stretch = window_.stretch(at_.stretch);
    const LineSummary& summary = stretch.summaries()[at_.summary];
    if (bit != 0 && (summary.keywords & bit) == 0) {
      at_.line = summary.lines;  // no line of the summary holds it
      skipping_ = (summary.flags & LineSummary::kUnfinished) != 0;
      continue;
    }
    // The line, as a line read leaves it.
    const std::string_view found = stretch.line_at(offset_of(at_));
    line.assign(found);
    if (!found.empty() && found.size() <= InputLine::kWidth && found.back() == '\r')
      line[found.size() - 1] = ' ';
    ++at_.line;
    // The rest of a line that goes on past the stretch is read now, as a
    // line read reads it: a failure to read it fails this search.
    skipping_ = (summary.flags & LineSummary::kUnfinished) != 0;
    if (skipping_ && next_line() == Next::kHandOver && channel_.failed()) return ReadOutcome::kError;
    return ReadOutcome::kOk;
  }
  return channel_.search(text, line);
}

ReadOutcome ParallelReader::read_values(std::span<float> items) {
  if (sequential_) {
    channel_filled_ = true;
    return channel_.read_reals(items);
  }
  const std::size_t k = items.size();
  std::size_t taken = 0;
  bool comma_allowed = false;
  Next next = next_line();
  const Cursor start = at_;
  for (;;) {
    switch (next) {
      case Next::kEnd:
        return ReadOutcome::kEndOfFile;
      case Next::kHandOver:
        if (const ReadOutcome r = go_sequential(offset_of(start)); r != ReadOutcome::kOk) return r;
        channel_filled_ = true;
        return channel_.read_reals(items);
      case Next::kUnsummarised:
        return read_sequentially(start, items);
      case Next::kLine:
        break;
    }
    const std::size_t index = at_.stretch;
    const LineSummary& summary = window_.stretch(index).summaries()[at_.summary];
    if ((summary.flags & LineSummary::kGeneral) != 0) return read_sequentially(start, items);
    const std::size_t need = k - taken;
    if (summary.flags == 0) {
      // Lines alike: `values` good values each, and nothing else.
      const std::uint32_t c = summary.values;
      if (c != 0) {
        const std::size_t remaining = summary.lines - at_.line;
        const std::size_t lines = (need + c - 1) / c;
        const std::uint32_t from = summary.first_value + at_.line * c;
        if (lines <= remaining) {
          window_.place(index, from, static_cast<std::uint32_t>(need), items.data() + taken);
          at_.line += static_cast<std::uint32_t>(lines);
          return ReadOutcome::kOk;
        }
        window_.place(index, from, static_cast<std::uint32_t>(remaining * c), items.data() + taken);
        taken += remaining * c;
        comma_allowed = true;
      }
      at_.line = summary.lines;
    } else {
      if ((summary.flags & LineSummary::kLeadComma) != 0 && !comma_allowed) return ReadOutcome::kError;
      if (need <= summary.values) {
        window_.place(index, summary.first_value, static_cast<std::uint32_t>(need), items.data() + taken);
        ++at_.line;
        skipping_ = (summary.flags & LineSummary::kUnfinished) != 0;  // the rest of the line is passed over
        return ReadOutcome::kOk;
      }
      if ((summary.flags & LineSummary::kBad) != 0) return ReadOutcome::kError;
      window_.place(index, summary.first_value, summary.values, items.data() + taken);
      taken += summary.values;
      if (summary.values != 0) comma_allowed = (summary.flags & LineSummary::kTrailComma) == 0;
      ++at_.line;
    }
    next = next_line();
  }
}

}  // namespace eigspan
