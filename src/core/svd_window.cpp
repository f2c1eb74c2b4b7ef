// The window of stretches that the threads summarise at once.
#include "core/svd_window.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "core/arrays.h"
#include "platform/memory.h"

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
// Stretches per thread, two in each group: a thread that ends its
// stretches of a group early takes what is left of it, then goes on with
// the other group.
constexpr std::size_t kStretchesPerThread = 4;
constexpr std::size_t kOwnPerGroup = kStretchesPerThread / 2;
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
  room_ = (Stretch::room_for(bytes) + kRoomAlignment - 1) / kRoomAlignment * kRoomAlignment;
  std::size_t fed = std::min<std::size_t>(threads, kMaxThreads);
  while (fed > 1 && !(memory_ = obtain_untouched<std::byte>(fed * kStretchesPerThread * room_)))
    fed = fed > 64 ? fed / 2 : fed - 1;
  if (!memory_) fed = 0;
  try {
    slots_.reserve(fed * kStretchesPerThread);
    for (std::size_t i = 0; i < fed * kStretchesPerThread; ++i) {
      StretchSlot slot;
      slot.stretch.use(memory_.get() + i * room_, bytes);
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
  group_size_ = slots_.size() / 2;
  if (timings_ != nullptr) {
    timings_->busy_nanoseconds.resize(std::max(timings_->busy_nanoseconds.size(), pool_.size()));
    timings_->read_nanoseconds.resize(timings_->busy_nanoseconds.size());
  }
  if (usable()) start_service();
}

// The pool's destructor, before the memory's, joins the threads.
StretchWindow::~StretchWindow() { retire(); }

void StretchWindow::retire() {
  if (retired_) return;
  retired_ = true;
  stop_service();
  if (timings_ != nullptr) timings_->total_nanoseconds += nanoseconds_since(born_);
  if (!usable()) return;
  // The threads hand the stretches' pages back to the system, each a part
  // of the block, at once: freed by this thread alone, the block of 15
  // threads took 1.2-1.6 ms.
  phase_ = Phase::kRelease;
  pool_.end_with(work_all_of, this);
  work_all(0, 0);
}

std::uint64_t StretchWindow::nanoseconds_since(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

// The start of a stretch of work, where its time is taken.
std::chrono::steady_clock::time_point StretchWindow::now_if_timed() const {
  return timings_ != nullptr ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
}

// The other threads serve the groups' readings from now on, until
// stop_service().
void StretchWindow::start_service() {
  if (serving_) return;
  serving_ = true;
  stopping_.store(false, std::memory_order_relaxed);
  pool_.begin([](void* window, std::size_t self,
                 unsigned /*round*/) { static_cast<StretchWindow*>(window)->serve(self); },
              this);
}

// Ends the other threads' service, after the stretches that they read now.
void StretchWindow::stop_service() {
  if (!serving_) return;
  serving_ = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
  pool_.finish();
}

// A thread's service: it reads the stretches that a group's reading wants,
// until there is none, then waits for the next reading to start.
void StretchWindow::serve(std::size_t self) {
  for (;;) {
    const unsigned seen = started_.load(std::memory_order_acquire);
    if (stopping_.load(std::memory_order_acquire)) return;
    if (serve_one(self)) continue;
    wait_until(
        [&] {
          return started_.load(std::memory_order_acquire) != seen ||
                 stopping_.load(std::memory_order_acquire);
        },
        mutex_, wake_);
  }
}

// Takes `slot` for the reading `kick`, unless a thread has taken it for
// that reading or a later one.
bool StretchWindow::take(StretchSlot& slot, unsigned kick) {
  unsigned taken = slot.taken.load(std::memory_order_relaxed);
  while (taken < kick)
    if (slot.taken.compare_exchange_weak(taken, kick, std::memory_order_acq_rel)) return true;
  return false;
}

// Reads one stretch that a group's reading wants and no thread has taken:
// of the earlier reading first, this thread's own stretches first (which
// it read last time, so that their values are still near). False when
// there is none.
bool StretchWindow::serve_one(std::size_t self) {
  const unsigned kick0 = group_kick_[0].load(std::memory_order_acquire);
  const unsigned kick1 = group_kick_[1].load(std::memory_order_acquire);
  const std::size_t first = kick1 != 0 && (kick0 == 0 || kick1 < kick0) ? 1 : 0;
  for (const std::size_t group : {first, 1 - first}) {
    const std::size_t base = group * group_size_;
    for (std::size_t k = 0; k < group_size_; ++k) {
      const std::size_t index = base + (self * kOwnPerGroup + k) % group_size_;
      StretchSlot& slot = slots_[index];
      const unsigned wanted = slot.wanted.load(std::memory_order_acquire);
      if (wanted == 0 || slot.done.load(std::memory_order_relaxed) == wanted || !take(slot, wanted)) continue;
      read(index, self, wanted);
      return true;
    }
  }
  return false;
}

// Reads and summarises the stretch of slot `index` on thread `self`, for
// the reading `kick`, and marks it done for that reading.
void StretchWindow::read(std::size_t index, std::size_t self, unsigned kick) {
  const auto busy = now_if_timed();
  // What the walk placed from the stretch before its values are replaced.
  copy_placements(index);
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
  bool failed = false;
  while (got < want) {
    const std::ptrdiff_t n = channel_.read_at(from + got, data + got, want - got, readers_);
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (timings_ != nullptr) timings_->read_nanoseconds[self] += nanoseconds_since(start);
  if (failed)
    slot.stretch.fail();
  else
    slot.stretch.summarise(from, got, from + got >= size_ || got < want, slot.nominal == 0, limit);
  if (timings_ != nullptr) timings_->busy_nanoseconds[self] += nanoseconds_since(busy);
  slot.done.store(kick, std::memory_order_release);
}

// The stretches of a group that begins at `start`: as many as a group
// holds, or as reach the file's end.
std::size_t StretchWindow::stretches_from(std::uint64_t start) const {
  if (start >= size_) return 0;
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(group_size_, (size_ - start + stretch_size_ - 1) / stretch_size_));
}

// Starts the reading of the stretches from `start` into `group`, whose
// earlier reading is done with (what was placed from the stretches that
// it leaves out is copied here).
void StretchWindow::kick(std::size_t group, std::uint64_t start) {
  Group& g = groups_[group];
  g.start = start;
  g.count = stretches_from(start);
  const std::size_t base = group * group_size_;
  for (std::size_t i = g.count; i < group_size_; ++i) copy_placements(base + i);
  if (g.count == 0) {
    g.kick = 0;
    g.waited = true;
    return;
  }
  g.kick = ++kicks_;
  g.waited = false;
  for (std::size_t i = 0; i < g.count; ++i) slots_[base + i].nominal = start + i * stretch_size_;
  for (std::size_t i = 0; i < g.count; ++i) slots_[base + i].wanted.store(g.kick, std::memory_order_release);
  group_kick_[group].store(g.kick, std::memory_order_release);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    started_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
}

// Returns when every stretch of `group`'s reading is read, reading those
// that no thread has taken on this thread.
void StretchWindow::wait_for(std::size_t group) {
  Group& g = groups_[group];
  if (g.waited) return;
  const auto start = now_if_timed();
  const std::size_t base = group * group_size_;
  for (;;) {
    bool done = true;
    bool read_one = false;
    for (std::size_t i = 0; i < g.count; ++i) {
      StretchSlot& slot = slots_[base + i];
      if (slot.done.load(std::memory_order_acquire) == g.kick) continue;
      done = false;
      if (!take(slot, g.kick)) continue;
      read(base + i, 0, g.kick);
      read_one = true;
    }
    if (done) break;
    // Every stretch left is being read: meanwhile this thread reads one of
    // the next reading's.
    if (!read_one && !serve_one(0)) std::this_thread::yield();
  }
  g.waited = true;
  if (timings_ == nullptr) return;
  ++timings_->summarise.count;
  timings_->summarise.nanoseconds += nanoseconds_since(start);
}

void StretchWindow::settle() {
  wait_for(0);
  wait_for(1);
}

// Runs `phase` on every slot, this thread among the others, with the
// service stopped for it.
void StretchWindow::carry_out(Phase phase) {
  settle();
  const bool serving = serving_;
  stop_service();
  const auto start = now_if_timed();
  phase_ = phase;
  pool_.for_each_thread(work_all_of, this);
  if (timings_ != nullptr) {
    ScanTimings::Phases& phases = phase == Phase::kCopy ? timings_->copy : timings_->touch;
    ++phases.count;
    phases.nanoseconds += nanoseconds_since(start);
  }
  if (serving) start_service();
}

// work_all of the window at `window`, as the pool calls its work.
void StretchWindow::work_all_of(void* window, std::size_t self, unsigned round) {
  static_cast<StretchWindow*>(window)->work_all(self, round);
}

// Carries out the phase on the slots of thread `self`, then on any that
// no thread has taken yet.
void StretchWindow::work_all(std::size_t self, unsigned round) {
  if (phase_ == Phase::kRelease) {  // after the reader's life, which the timings hold
    const std::size_t bytes = slots_.size() * room_;
    const std::size_t threads = pool_.size();
    platform::release_pages(memory_.get() + bytes * self / threads,
                            bytes * (self + 1) / threads - bytes * self / threads);
    return;
  }
  const auto start = now_if_timed();
  if (phase_ == Phase::kTouch) {
    touch_part(self);
  } else {
    const std::size_t n = slots_.size();
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = (self * kStretchesPerThread + k) % n;
      if (slots_[i].phase.exchange(round, std::memory_order_relaxed) != round) copy_placements(i);
    }
  }
  if (timings_ != nullptr) timings_->busy_nanoseconds[self] += nanoseconds_since(start);
}

void StretchWindow::load(std::uint64_t start) {
  const std::size_t next = 1 - current_;
  Group& g = groups_[next];
  // The window read meanwhile, if it begins here; otherwise it is read now.
  if (g.kick == 0 || g.start != start) {
    wait_for(next);
    kick(next, start);
  }
  // The group that the walk went through until now is done with: the
  // window after this one is read into it.
  kick(current_, start + std::uint64_t{g.count} * stretch_size_);
  wait_for(next);
  current_ = next;
  base_ = next * group_size_;
  ++serial_;
  start_ = start;
  count_ = g.count;
  // The summaries are trusted up to the first stretch that could not be
  // read.
  failed_ = false;
  end_ = start;
  summaries_ = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const Stretch& stretch = slots_[base_ + i].stretch;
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
    const Stretch& stretch = slots_[base_ + i].stretch;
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
  settle();
  std::size_t values = 0;
  for (const StretchSlot& slot : slots_)
    for (const Placement& p : slot.placements) values += p.count;
  if (values == 0) return;
  if (values < kCopyAlone) {
    for (std::size_t i = 0; i < slots_.size(); ++i) copy_placements(i);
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
  settle();
  for (StretchSlot& slot : slots_) slot.placements.clear();
}

void StretchWindow::place(std::size_t index, std::uint32_t from, std::uint32_t count, float* to) {
  if (count == 0) return;
  const std::size_t slot = base_ + index;
  std::vector<Placement>& list = slots_[slot].placements;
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
  if (list.size() == list.capacity()) copy_placements(slot);
  list.push_back({from, count, to});
}

}  // namespace eigspan
