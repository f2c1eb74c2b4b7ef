// The window of the parallel reading of an SVD file: the stretches that
// the threads summarise, one after another from a line start or a
// stretch's end, and the values that the walk (svd_parallel.h) has taken
// from them, to be copied into place by the threads before the stretches
// are read anew. The stretches are held in two groups: while the walk goes
// through one, the threads read the next into the other, and a thread that
// is done with its stretches of one group goes on with the other's, so
// that no thread waits for the slowest stretch of a group.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/channel.h"
#include "core/descriptor_pool.h"
#include "core/matrix_records.h"
#include "core/scan_timings.h"
#include "core/svd_stretch.h"
#include "core/thread_pool.h"

namespace eigspan {

class StretchWindow {
 public:
  // For the regular file of `size` bytes open on `channel` (which must stay
  // open), read through the descriptors of `readers` (which must outlive the
  // window), with `threads` threads in all (this one among them) and stretches
  // of `stretch` bytes (at most 192 KiB: a larger stretch is taken as that,
  // so that each thread needs at most 2 MiB). Starts as many threads as can
  // be started and obtains their memory; usable() tells whether at least
  // two could. Where `timings` is not null, the window adds there the
  // times of its phases, of its threads' work and of its own life.
  StretchWindow(const Channel& channel, DescriptorPool& readers, std::uint64_t size, unsigned threads,
                std::size_t stretch, ScanTimings* timings = nullptr);
  // Waits for the threads to end (see retire()).
  ~StretchWindow();
  StretchWindow(const StretchWindow&) = delete;
  StretchWindow& operator=(const StretchWindow&) = delete;

  bool usable() const { return pool_.size() > 1; }

  // Summarises the stretches from file offset `start` (a line start, or the
  // end of a stretch of the window before), after copying what was placed
  // from the stretches it replaces. count() then tells how many it holds:
  // up to the first that could not be read (failed()), or the file's end.
  // The window after it is read meanwhile, so that loading it when the
  // walk gets there only waits for what is not read yet.
  void load(std::uint64_t start);
  // Returns when no thread reads the file for the window and no value is
  // being copied into place: before the caller reads the file itself, or
  // writes where values may be copied.
  void settle();
  // Counts the windows loaded, so that a place in the summaries can tell
  // whether they are still held.
  unsigned serial() const { return serial_; }
  std::uint64_t start() const { return start_; }
  // The summaries are trusted before end(), which is start() for none.
  std::uint64_t end() const { return end_; }
  bool failed() const { return failed_; }
  std::uint64_t summaries() const { return summaries_; }  // of all the stretches held
  std::size_t count() const { return count_; }
  const Stretch& stretch(std::size_t index) const { return slots_[base_ + index].stretch; }
  // The stretch whose summaries hold the line (or piece) at file offset
  // `offset`; count() when none does.
  std::size_t find(std::uint64_t offset) const;

  // Notes that `count` values from index `from` of the values of stretch
  // `index` go to `to`.
  void place(std::size_t index, std::uint32_t from, std::uint32_t count, float* to);
  // Copies every value placed into place (on all threads when there are
  // many), after settle().
  void flush();
  // Forgets every value placed and not yet copied, after settle().
  void drop_placements();
  // From now on, values placed into the matrix of `records` (null: none)
  // are kept there (matrix_records.h) instead of copied, each stretch's on
  // the shelf of its number; record_shelves() tells how many shelves that
  // takes, the last one the caller's own.
  void keep_records(MatrixRecords* records) { records_ = records; }
  std::size_t record_shelves() const { return slots_.size() + 1; }
  // Writes a zero byte to every page of `area`, memory about to be filled:
  // each thread to pieces of its own, so that the threads' first writes
  // there, each a page fault, do not wait for one another's. After
  // settle().
  void touch(std::span<float> area);
  // Ends the window's use: the other threads hand their parts of the
  // stretches' memory back to the system and end meanwhile, while this
  // thread, its own part handed back, goes on with other work. Nothing
  // else is to be called after it but the destructor, which calls it
  // where the caller has not.
  void retire();

 private:
  // Values of a stretch that a read takes, to be copied into place.
  struct Placement {
    std::uint32_t from;  // index in the stretch's values
    std::uint32_t count;
    float* to;
  };
  // One of the window's stretches, with the values placed from it. Which
  // read of it is wanted, taken and done are told by the number of the
  // group's reading (its kick: numbers only grow, so that a thread that
  // looked at an earlier one cannot take it).
  struct StretchSlot {
    Stretch stretch;
    std::vector<Placement> placements;
    std::uint64_t nominal = 0;        // where the stretch begins
    std::atomic<unsigned> wanted{0};  // the kick that it is to be read for
    std::atomic<unsigned> taken{0};   // the last kick that a thread took it for
    std::atomic<unsigned> done{0};    // the last kick that it was read for
    std::atomic<unsigned> phase{0};   // the phase (copy, touch) that a thread took it for
    StretchSlot() = default;
    StretchSlot(StretchSlot&& other) noexcept
        : stretch(std::move(other.stretch)),
          placements(std::move(other.placements)),
          nominal(other.nominal) {}
  };
  // A group of stretches, half the window's slots: where its reading
  // started, how many stretches it reads, its kick (0: none) and whether
  // this thread has waited for it since.
  struct Group {
    std::uint64_t start = 0;
    std::size_t count = 0;
    unsigned kick = 0;
    bool waited = true;
  };
  enum class Phase { kCopy, kTouch, kRelease };

  std::size_t stretches_from(std::uint64_t start) const;
  void kick(std::size_t group, std::uint64_t start);
  void wait_for(std::size_t group);
  static bool take(StretchSlot& slot, unsigned kick);
  void read(std::size_t index, std::size_t self, unsigned kick);
  void serve(std::size_t self);
  bool serve_one(std::size_t self);
  void start_service();
  void stop_service();
  void carry_out(Phase phase);
  static void work_all_of(void* window, std::size_t self, unsigned round);
  void work_all(std::size_t self, unsigned round);
  void copy_placements(std::size_t index);
  void touch_part(std::size_t self);
  static std::uint64_t nanoseconds_since(std::chrono::steady_clock::time_point start);
  std::chrono::steady_clock::time_point now_if_timed() const;

  const Channel& channel_;
  DescriptorPool& readers_;
  std::uint64_t size_;
  std::size_t stretch_size_;
  std::unique_ptr<std::byte[]> memory_;  // the room of every stretch
  std::size_t room_ = 0;                 // the room of one stretch in it
  std::vector<StretchSlot> slots_;
  std::size_t group_size_ = 0;  // the slots of a group: half of them
  Group groups_[2];
  std::size_t current_ = 1;  // the group that the walk goes through
  std::size_t base_ = 0;     // its first slot
  unsigned kicks_ = 0;       // the groups' readings started
  // Where the threads learn of a group's reading (the number of kicks
  // started) and of the service's end; the mutex and condition for those
  // that sleep.
  std::atomic<unsigned> started_{0};
  std::atomic<unsigned> group_kick_[2] = {0, 0};
  std::atomic<bool> stopping_{false};
  bool serving_ = false;
  bool retired_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  ThreadPool pool_;
  Phase phase_ = Phase::kCopy;
  std::span<float> touched_;  // the area of the touch phase
  MatrixRecords* records_ = nullptr;
  ScanTimings* timings_;
  std::chrono::steady_clock::time_point born_;

  unsigned serial_ = 0;
  std::uint64_t start_ = 0;
  std::size_t count_ = 0;
  std::uint64_t end_ = 0;
  bool failed_ = false;
  std::uint64_t summaries_ = 0;
};

}  // namespace eigspan
