// The SVD file read by several threads.
#include "svd_parallel.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace eigspan {

namespace {

constexpr int kSummarise = 1;
constexpr int kCopy = 2;

// Bytes read past a stretch's end, for the value that crosses it and the
// first 500 characters of a line that begins before it: a stretch's own
// size, from 512 bytes up to 16 KiB.
constexpr std::size_t kMargin = std::size_t{1} << 14;
constexpr std::size_t kLeastMargin = 512;
// The largest stretch: four of them with their summaries, values and
// placements take at most 1.6 MiB, so that a thread needs at most 2 MiB.
constexpr std::size_t kMaxStretch = std::size_t{192} << 10;
std::size_t margin_for(std::size_t stretch) { return std::clamp(stretch, kLeastMargin, kMargin); }
// Placements kept per stretch before they are copied at once.
constexpr std::size_t kPlacements = 1024;
// Below this many values, copying on this thread beats waking the others.
constexpr std::size_t kCopyAlone = std::size_t{1} << 15;
// Stretches per thread in a window: a thread that ends its stretch early
// takes the next one left, so that no thread waits long for the slowest.
constexpr std::size_t kSlotsPerThread = 4;
// The walk through the summaries pays only where they hold long runs of
// lines: a window with a run for every fewer bytes is the last.
constexpr std::uint64_t kMinBytesPerRun = 64;
constexpr std::uint64_t kWindowJudged = std::uint64_t{1} << 20;  // windows smaller than this always pay
}  // namespace

ParallelReader::ParallelReader(Channel& channel, std::uint64_t size, unsigned threads, std::size_t stretch)
    : channel_(channel), size_(size), stretch_(std::clamp<std::size_t>(stretch, 1, kMaxStretch)) {
  at_.offset = channel.position();
  // The byte before the stretch, the stretch, and the margin after it.
  const std::size_t bytes = 1 + stretch_ + margin_for(stretch_);
  try {
    slots_.reserve(std::size_t{threads} * kSlotsPerThread);
    for (std::size_t i = 0; i < std::size_t{threads} * kSlotsPerThread; ++i) {
      Slot slot;
      if (!slot.chunk.obtain(bytes)) break;
      slot.placements.reserve(kPlacements);
      slots_.push_back(std::move(slot));
    }
  } catch (const std::bad_alloc&) {
    // As many threads as could be given their memory.
  }
  // A thread for every kSlotsPerThread stretches that have their memory.
  const std::size_t fed = std::min<std::size_t>(threads, slots_.size() / kSlotsPerThread);
  if (fed > 1) pool_.start(fed);
  slots_.resize(std::min(slots_.size(), pool_.size() * kSlotsPerThread));
}

// Runs `phase` on every stretch of the window, this thread taking the first.
void ParallelReader::run_phase(int phase) {
  phase_ = phase;
  pool_.run([](void* reader, std::size_t self,
               unsigned round) { static_cast<ParallelReader*>(reader)->work_all(self, round); },
            this);
}

// Carries out the phase on the stretches of thread `self` (which it read
// last time, so that their values are still near), then on any that no
// thread has taken yet.
void ParallelReader::work_all(std::size_t self, unsigned phase) {
  const std::size_t n = window_slots_;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (self * kSlotsPerThread + k) % n;
    if (slots_[i].taken.exchange(phase, std::memory_order_relaxed) != phase) work(i);
  }
}

void ParallelReader::work(std::size_t index) {
  if (index >= window_slots_) return;
  // What the walk of the last window placed, before the stretch's values
  // are replaced.
  copy_placements(index);
  if (phase_ == kCopy) return;
  Slot& slot = slots_[index];
  // A stretch begins with the byte before it, which tells whether a line
  // begins there.
  const std::uint64_t from = slot.nominal == 0 ? 0 : slot.nominal - 1;
  const std::uint64_t limit = slot.nominal + stretch_;
  char* const data = slot.chunk.data();
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(slot.chunk.capacity(), size_ - from));
  std::size_t got = 0;
  while (got < want) {
    const std::ptrdiff_t n = channel_.read_at(from + got, data + got, want - got);
    if (n < 0) {
      slot.chunk.fail();
      return;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  slot.chunk.summarise(from, got, from + got >= size_ || got < want, slot.nominal == 0, limit);
}

void ParallelReader::load_window(std::uint64_t start) {
  // The stretches copy what was placed from them before they are read anew;
  // the ones that this window leaves out copy it here.
  const auto slots = static_cast<std::size_t>(
      std::min<std::uint64_t>(slots_.size(), (size_ - start + stretch_ - 1) / stretch_));
  for (std::size_t i = slots; i < window_slots_; ++i) copy_placements(i);
  ++window_;
  window_start_ = start;
  window_slots_ = slots;
  for (std::size_t i = 0; i < window_slots_; ++i) slots_[i].nominal = start + i * stretch_;
  run_phase(kSummarise);
  // The summaries are trusted up to the first stretch that could not be
  // read.
  window_failed_ = false;
  window_end_ = start;
  window_runs_ = 0;
  for (std::size_t i = 0; i < window_slots_; ++i) {
    const Chunk& chunk = slots_[i].chunk;
    if (chunk.stop() == Chunk::Stop::kReadFailed) {
      window_failed_ = true;
      window_slots_ = i;
      break;
    }
    if (chunk.begin() != chunk.end()) window_end_ = std::max(window_end_, chunk.end());
    window_runs_ += chunk.run_count();
  }
}

void ParallelReader::copy_placements(std::size_t index) {
  Slot& slot = slots_[index];
  const float* values = slot.chunk.values();
  for (const Placement& p : slot.placements) std::memcpy(p.to, values + p.from, p.count * sizeof(float));
  slot.placements.clear();
}

void ParallelReader::flush() {
  std::size_t values = 0;
  for (std::size_t i = 0; i < window_slots_; ++i)
    for (const Placement& p : slots_[i].placements) values += p.count;
  if (values == 0) return;
  if (values < kCopyAlone) {
    for (std::size_t i = 0; i < window_slots_; ++i) copy_placements(i);
    return;
  }
  run_phase(kCopy);
}

void ParallelReader::begin_block() {
  for (std::size_t i = 0; i < window_slots_; ++i) slots_[i].placements.clear();
}

void ParallelReader::place(std::size_t slot, std::uint32_t from, std::uint32_t count, float* to) {
  if (count == 0) return;
  std::vector<Placement>& list = slots_[slot].placements;
  if (!list.empty()) {
    Placement& last = list.back();
    if (last.from + last.count == from && last.to + last.count == to) {
      last.count += count;
      return;
    }
  }
  if (list.size() == list.capacity()) copy_placements(slot);
  list.push_back({from, count, to});
}

// Finds the line that begins at file offset `offset` in the window's
// summaries; leaves the cursor unlocated when none holds it.
void ParallelReader::locate(std::uint64_t offset) {
  at_ = Cursor();
  at_.offset = offset;
  for (std::size_t i = 0; i < window_slots_; ++i) {
    const Chunk& chunk = slots_[i].chunk;
    if (chunk.begin() <= offset && offset < chunk.end()) {
      at_.located = true;
      at_.window = window_;
      at_.slot = i;
      at_.run = chunk.run_of(offset);
      at_.offset = chunk.runs()[at_.run].offset;
      at_.line = chunk.lines_between(at_.offset, offset);
      return;
    }
  }
}

// Finds the line (or piece) at the unlocated cursor in the window's
// summaries, loading the next window where it lies beyond this one; or
// tells what else is there.
ParallelReader::Next ParallelReader::find() {
  const std::uint64_t offset = at_.offset;
  // Past the size that the file had at the start: the channel reads on to
  // the end that the file has now.
  if (offset >= size_) return Next::kHandOver;
  const bool loaded_here = window_slots_ != 0 && offset == window_start_;
  if (offset >= window_end_ && !loaded_here) {
    if (window_failed_ && window_slots_ != 0) return Next::kHandOver;
    // Lines so short or so varied that the walk through their summaries
    // costs what reading them does: the channel reads the rest alone.
    const std::uint64_t walked = window_end_ - window_start_;
    if (window_slots_ != 0 && walked >= kWindowJudged && window_runs_ * kMinBytesPerRun > walked)
      return Next::kHandOver;
    load_window(offset);
    if (window_slots_ == 0) return Next::kHandOver;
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
    const Chunk& chunk = slots_[at_.slot].chunk;
    if (at_.run < chunk.run_count()) {
      const LineRun& run = chunk.runs()[at_.run];
      if (at_.line < run.lines) {
        if (!skipping_ || (run.flags & LineRun::kContinues) == 0) {
          skipping_ = false;
          return Next::kLine;
        }
        // A piece of the line that the reads are done with.
        skipping_ = (run.flags & LineRun::kUnfinished) != 0;
        at_.line = run.lines;
      }
      if (++at_.run < chunk.run_count()) at_.offset = chunk.runs()[at_.run].offset;
      at_.line = 0;
      continue;
    }
    // Past the last line that this stretch summarises.
    const std::uint64_t end = chunk.end();
    const bool file_end = chunk.at_file_end();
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
  if (at.window != window_) return skip_lines(at.offset, at.line);
  const Chunk& chunk = slots_[at.slot].chunk;
  std::uint64_t offset = at.offset;
  for (std::uint32_t i = 0; i < at.line; ++i) offset += chunk.line_at(offset).size() + 1;
  return offset;
}

// The offset of the line `lines` lines after the line at `offset`, counted
// in the file itself (the summaries of that stretch are gone). Only a read
// that the channel must finish, begun in an earlier window, needs it.
std::uint64_t ParallelReader::skip_lines(std::uint64_t offset, std::uint32_t lines) const {
  char block[4096];
  while (lines != 0) {
    const std::ptrdiff_t n = channel_.read_at(offset, block, sizeof block);
    if (n <= 0) return offset;  // the channel then meets the same end or failure
    const char* p = block;
    const char* const end = block + n;
    while (lines != 0) {
      const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (lf == nullptr) break;
      p = lf + 1;
      --lines;
    }
    offset += static_cast<std::uint64_t>((lines == 0 ? p : end) - block);
  }
  return offset;
}

// Readies the channel to read from file offset `offset`. Where its last
// read ended there, it goes on with the bytes it holds (so that stretches
// that the summaries leave out are read as fast as in the sequential scan),
// after putting the descriptor back where stretches read since may have
// moved it.
bool ParallelReader::channel_to(std::uint64_t offset) {
  const bool moved = channel_window_ != window_;
  channel_window_ = window_;
  if (channel_.position() == offset && channel_used_) return !moved || channel_.resume();
  channel_used_ = true;
  return channel_.seek(offset);
}

ReadOutcome ParallelReader::go_sequential(std::uint64_t offset) {
  flush();
  sequential_ = true;
  return channel_to(offset) ? ReadOutcome::kOk : ReadOutcome::kError;
}

// Where the channel's read met the end of the file (or a failure), the
// reading ends as the channel's own would: the channel reads the rest. So
// a file cut while it is read ends where the channel found its end, and
// never goes on with stretches read after it was grown again.
void ParallelReader::after_channel_read() {
  if (!channel_.source_ended()) return;
  flush();
  sequential_ = true;
}

ReadOutcome ParallelReader::read_sequentially(const Cursor& start, std::span<float> items) {
  const std::uint64_t from = offset_of(start);
  if (!channel_to(from)) return ReadOutcome::kError;
  const ReadOutcome r = channel_.read_reals(items);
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
  if (r != ReadOutcome::kOk) flush();
  return r;
}

ReadOutcome ParallelReader::read_reals(std::span<float> items) {
  const ReadOutcome r = read_values(items);
  if (r != ReadOutcome::kOk) flush();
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
    const Chunk& chunk = slots_[at_.slot].chunk;
    const LineRun& run = chunk.runs()[at_.run];
    if (bit != 0 && (run.keywords & bit) == 0) {
      at_.line = run.lines;  // no line of the run holds it
      skipping_ = (run.flags & LineRun::kUnfinished) != 0;
      continue;
    }
    // The line, as a line read leaves it.
    const std::string_view found = chunk.line_at(offset_of(at_));
    line.assign(found);
    if (!found.empty() && found.size() <= InputLine::kWidth && found.back() == '\r')
      line[found.size() - 1] = ' ';
    ++at_.line;
    // The rest of a line that goes on past the stretch is read now, as a
    // line read reads it: a failure to read it fails this search.
    skipping_ = (run.flags & LineRun::kUnfinished) != 0;
    if (skipping_ && next_line() == Next::kHandOver && channel_.failed()) return ReadOutcome::kError;
    return ReadOutcome::kOk;
  }
  return channel_.search(text, line);
}

ReadOutcome ParallelReader::read_values(std::span<float> items) {
  if (sequential_) return channel_.read_reals(items);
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
        return channel_.read_reals(items);
      case Next::kUnsummarised:
        return read_sequentially(start, items);
      case Next::kLine:
        break;
    }
    const std::size_t slot = at_.slot;
    const LineRun& run = slots_[slot].chunk.runs()[at_.run];
    if ((run.flags & LineRun::kGeneral) != 0) return read_sequentially(start, items);
    const std::size_t need = k - taken;
    if (run.flags == 0) {
      // Lines alike: `values` good values each, and nothing else.
      const std::uint32_t c = run.values;
      if (c != 0) {
        const std::size_t remaining = run.lines - at_.line;
        const std::size_t lines = (need + c - 1) / c;
        const std::uint32_t from = run.first_value + at_.line * c;
        if (lines <= remaining) {
          place(slot, from, static_cast<std::uint32_t>(need), items.data() + taken);
          at_.line += static_cast<std::uint32_t>(lines);
          return ReadOutcome::kOk;
        }
        place(slot, from, static_cast<std::uint32_t>(remaining * c), items.data() + taken);
        taken += remaining * c;
        comma_allowed = true;
      }
      at_.line = run.lines;
    } else {
      if ((run.flags & LineRun::kLeadComma) != 0 && !comma_allowed) return ReadOutcome::kError;
      if (need <= run.values) {
        place(slot, run.first_value, static_cast<std::uint32_t>(need), items.data() + taken);
        ++at_.line;
        skipping_ = (run.flags & LineRun::kUnfinished) != 0;  // the rest of the line is passed over
        return ReadOutcome::kOk;
      }
      if ((run.flags & LineRun::kBad) != 0) return ReadOutcome::kError;
      place(slot, run.first_value, run.values, items.data() + taken);
      taken += run.values;
      if (run.values != 0) comma_allowed = (run.flags & LineRun::kTrailComma) == 0;
      ++at_.line;
    }
    next = next_line();
  }
}

}  // namespace eigspan
