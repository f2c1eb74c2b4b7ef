// The window of stretches that the threads summarise at once.
#include "core/svd_window.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/arrays.h"

namespace eigspan {

namespace {

// Bytes read past a stretch's end, for the value that crosses it and the
// first 500 characters of a line that begins before it: a stretch's own
// size, from 512 bytes up to 1 KiB. (A token that goes on beyond them is
// read by the channel. Margins of 16 KiB made every stretch's read an
// eighth longer, 3% of the time on rows longer than a stretch.)
constexpr std::size_t kMargin = std::size_t{1} << 10;
constexpr std::size_t kLeastMargin = 512;
std::size_t margin_for(std::size_t stretch) { return std::clamp(stretch, kLeastMargin, kMargin); }
// The largest stretch: four of them with their summaries, values and
// placements take at most 1.6 MiB, so that a thread needs at most 2 MiB.
constexpr std::size_t kMaxStretch = std::size_t{192} << 10;
// Placements kept per stretch before they are copied at once.
constexpr std::size_t kPlacements = 1024;
// Below this many values, copying on this thread beats waking the others.
constexpr std::size_t kCopyAlone = std::size_t{1} << 15;
// Below this many bytes of stretches, a window is summarised on this thread
// alone: waking the others would cost more than the work.
constexpr std::uint64_t kSummariseAlone = std::uint64_t{16} << 10;
// Stretches per thread in a window: a thread that ends its stretch early
// takes the next one left, so that no thread waits long for the slowest.
constexpr std::size_t kStretchesPerThread = 4;
// The alignment of each stretch's room in the window's block: a page.
constexpr std::size_t kRoomAlignment = 4096;
// More threads than any machine gives a process: a count that keeps the
// block's size countable.
constexpr std::size_t kMaxThreads = std::size_t{1} << 16;
// The touch phase: the pieces of memory that a thread takes whole (the span of memory
// whose page-table entries the system guards by one lock, on Linux on
// x86-64), and the step of its writes (the smallest page).
constexpr std::uintptr_t kTouchPiece = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kTouchStep = 4096;

}  // namespace

StretchWindow::StretchWindow(const Channel& channel, DescriptorPool& readers, std::uint64_t size,
                             unsigned threads, std::size_t stretch, ScanTimings* timings)
    : channel_(channel),
      readers_(readers),
      size_(size),
      stretch_size_(std::clamp<std::size_t>(stretch, 1, kMaxStretch)),
      timings_(timings) {
  if (timings_ != nullptr) born_ = std::chrono::steady_clock::now();
  // The byte before the stretch, the stretch, and the margin after it.
  const std::size_t bytes = 1 + stretch_size_ + margin_for(stretch_size_);
  // Every stretch's room in one block, each in pages of its own (so that no
  // two threads write to one cache line): the block is handed back to the
  // system in one call, not one a stretch, each of which made every CPU of
  // the threads forget the freed pages.
  const std::size_t room = (Stretch::room_for(bytes) + kRoomAlignment - 1) / kRoomAlignment * kRoomAlignment;
  std::size_t fed = std::min<std::size_t>(threads, kMaxThreads);
  while (fed > 1 && !(memory_ = obtain_untouched<std::byte>(fed * kStretchesPerThread * room)))
    fed = fed > 64 ? fed / 2 : fed - 1;
  if (!memory_) fed = 0;
  try {
    slots_.reserve(fed * kStretchesPerThread);
    for (std::size_t i = 0; i < fed * kStretchesPerThread; ++i) {
      StretchSlot slot;
      slot.stretch.use(memory_.get() + i * room, bytes);
      slot.placements.reserve(kPlacements);
      slots_.push_back(std::move(slot));
    }
  } catch (const std::bad_alloc&) {
    // As many threads as could be given their memory.
  }
  // A thread for every kStretchesPerThread stretches that have their memory.
  fed = std::min(fed, slots_.size() / kStretchesPerThread);
  if (fed > 1) pool_.start(fed);
  slots_.resize(std::min(slots_.size(), pool_.size() * kStretchesPerThread));
  if (timings_ != nullptr) {
    timings_->busy_nanoseconds.resize(std::max(timings_->busy_nanoseconds.size(), pool_.size()));
    timings_->read_nanoseconds.resize(timings_->busy_nanoseconds.size());
  }
}

StretchWindow::~StretchWindow() {
  if (timings_ != nullptr) timings_->total_nanoseconds += nanoseconds_since(born_);
}

std::uint64_t StretchWindow::nanoseconds_since(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

// The start of a stretch of work, where its time is taken.
std::chrono::steady_clock::time_point StretchWindow::now_if_timed() const {
  return timings_ != nullptr ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
}

// Runs `phase` on every stretch of the window, this thread among the others.
void StretchWindow::carry_out(Phase phase) {
  phase_ = phase;
  const auto start = now_if_timed();
  pool_.for_each_thread([](void* window, std::size_t self,
                           unsigned round) { static_cast<StretchWindow*>(window)->work_all(self, round); },
                        this);
  if (timings_ == nullptr) return;
  ScanTimings::Phases& phases = phase == Phase::kSummarise ? timings_->summarise
                                : phase == Phase::kCopy    ? timings_->copy
                                                           : timings_->touch;
  ++phases.count;
  phases.nanoseconds += nanoseconds_since(start);
}

// Carries out the phase on the stretches of thread `self` (which it read
// last time, so that their values are still near), then on any that no
// thread has taken yet.
void StretchWindow::work_all(std::size_t self, unsigned round) {
  const auto start = now_if_timed();
  if (phase_ == Phase::kTouch) {
    touch_part(self);
  } else {
    const std::size_t n = count_;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = (self * kStretchesPerThread + k) % n;
      if (slots_[i].taken.exchange(round, std::memory_order_relaxed) != round) work(i, self);
    }
  }
  if (timings_ != nullptr) timings_->busy_nanoseconds[self] += nanoseconds_since(start);
}

void StretchWindow::work(std::size_t index, std::size_t self) {
  // What the walk of the last window placed, before the stretch's values
  // are replaced.
  copy_placements(index);
  if (phase_ == Phase::kCopy) return;
  StretchSlot& slot = slots_[index];
  // A stretch begins with the byte before it, which tells whether a line
  // begins there.
  const std::uint64_t from = slot.nominal == 0 ? 0 : slot.nominal - 1;
  const std::uint64_t limit = slot.nominal + stretch_size_;
  char* const data = slot.stretch.data();
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(slot.stretch.capacity(), size_ - from));
  std::size_t got = 0;
  const auto start = now_if_timed();
  while (got < want) {
    const std::ptrdiff_t n = channel_.read_at(from + got, data + got, want - got, readers_);
    if (n < 0) {
      slot.stretch.fail();
      return;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (timings_ != nullptr) timings_->read_nanoseconds[self] += nanoseconds_since(start);
  slot.stretch.summarise(from, got, from + got >= size_ || got < want, slot.nominal == 0, limit);
}

void StretchWindow::load(std::uint64_t start) {
  // The stretches copy what was placed from them before they are read anew;
  // the ones that this window leaves out copy it here.
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(
      slots_.size(), start >= size_ ? 0 : (size_ - start + stretch_size_ - 1) / stretch_size_));
  for (std::size_t i = count; i < count_; ++i) copy_placements(i);
  ++serial_;
  start_ = start;
  count_ = count;
  for (std::size_t i = 0; i < count_; ++i) slots_[i].nominal = start + i * stretch_size_;
  if (std::uint64_t{count_} * stretch_size_ < kSummariseAlone) {
    phase_ = Phase::kSummarise;
    for (std::size_t i = 0; i < count_; ++i) work(i, 0);
  } else {
    carry_out(Phase::kSummarise);
  }
  // The summaries are trusted up to the first stretch that could not be
  // read.
  failed_ = false;
  end_ = start;
  summaries_ = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const Stretch& stretch = slots_[i].stretch;
    if (stretch.stop() == Stretch::Stop::kReadFailed) {
      failed_ = true;
      count_ = i;
      break;
    }
    if (stretch.begin() != stretch.end()) end_ = std::max(end_, stretch.end());
    summaries_ += stretch.summary_count();
  }
}

std::size_t StretchWindow::find(std::uint64_t offset) const {
  for (std::size_t i = 0; i < count_; ++i) {
    const Stretch& stretch = slots_[i].stretch;
    if (stretch.begin() <= offset && offset < stretch.end()) return i;
  }
  return count_;
}

void StretchWindow::copy_placements(std::size_t index) {
  StretchSlot& slot = slots_[index];
  const float* values = slot.stretch.values();
  for (const Placement& p : slot.placements) {
    if (records_ != nullptr && records_->holds(p.to))
      records_->keep(index, values + p.from, p.count, p.to);
    else
      std::memcpy(p.to, values + p.from, p.count * sizeof(float));
  }
  slot.placements.clear();
}

void StretchWindow::flush() {
  std::size_t values = 0;
  for (std::size_t i = 0; i < count_; ++i)
    for (const Placement& p : slots_[i].placements) values += p.count;
  if (values == 0) return;
  if (values < kCopyAlone) {
    for (std::size_t i = 0; i < count_; ++i) copy_placements(i);
    return;
  }
  carry_out(Phase::kCopy);
}

void StretchWindow::touch(std::span<float> area) {
  if (area.empty()) return;
  touched_ = area;
  carry_out(Phase::kTouch);
  touched_ = {};
}

// Thread `self`'s share of the touch phase: whole pieces, as even a share
// as they give.
void StretchWindow::touch_part(std::size_t self) {
  const auto begin = reinterpret_cast<std::uintptr_t>(touched_.data());
  const std::uintptr_t end = begin + touched_.size_bytes();
  const std::uintptr_t base = begin / kTouchPiece * kTouchPiece;
  const std::uintptr_t pieces = (end - base + kTouchPiece - 1) / kTouchPiece;
  const std::uintptr_t threads = pool_.size();
  const std::uintptr_t from = std::max(begin, base + pieces * self / threads * kTouchPiece);
  const std::uintptr_t to = std::min(end, base + pieces * (self + 1) / threads * kTouchPiece);
  auto* const bytes = reinterpret_cast<unsigned char*>(touched_.data());
  for (std::uintptr_t at = from; at < to; at = at / kTouchStep * kTouchStep + kTouchStep)
    bytes[at - begin] = 0;
}

void StretchWindow::drop_placements() {
  for (std::size_t i = 0; i < count_; ++i) slots_[i].placements.clear();
}

void StretchWindow::place(std::size_t index, std::uint32_t from, std::uint32_t count, float* to) {
  if (count == 0) return;
  std::vector<Placement>& list = slots_[index].placements;
  if (!list.empty()) {
    Placement& last = list.back();
    // Values that follow one another in the stretch and in memory are one
    // placement, unless only some of them go into the matrix of the records
    // (another list may lie right before it or after it in memory): a
    // placement is kept as records, or copied, whole.
    const bool one_way = records_ == nullptr || records_->holds(last.to) == records_->holds(to);
    if (last.from + last.count == from && last.to + last.count == to && one_way) {
      last.count += count;
      return;
    }
  }
  if (list.size() == list.capacity()) copy_placements(index);
  list.push_back({from, count, to});
}

}  // namespace eigspan
