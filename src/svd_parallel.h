// The SVD file read by several threads. The file is taken in windows of
// one stretch per thread: the threads summarise their stretches' lines at
// once (svd_chunk.h), then the scan's keyword searches and reads of reals
// are answered from the summaries in file order, exactly as the channel
// would answer them, and the values each read takes are copied into place by
// the threads. Lines that only the channel's own reading can decide (repeat
// counts, a line too long for a stretch, bytes that could not be read) are
// read through the channel, from the start of the read concerned.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "channel.h"
#include "svd_chunk.h"
#include "text.h"
#include "thread_pool.h"

namespace eigspan {

class ParallelReader {
 public:
  // For the regular file of `size` bytes open on `channel` (which must stay
  // open), with `threads` threads in all (this one among them) and stretches
  // of `stretch` bytes (at most 192 KiB: a larger stretch is taken as that,
  // so that each thread needs at most 2 MiB). Starts as many threads as can
  // be started and obtains their memory; usable() tells whether at least two
  // could.
  ParallelReader(Channel& channel, std::uint64_t size, unsigned threads, std::size_t stretch);
  ParallelReader(const ParallelReader&) = delete;
  ParallelReader& operator=(const ParallelReader&) = delete;

  bool usable() const { return pool_.size() > 1; }

  // The channel's keyword search and read of reals, with the same outcomes,
  // values and consumption of lines.
  // Every read that does not end ok first copies every value waiting to be
  // placed: the scan may end there.
  ReadOutcome search(Keyword keyword, InputLine& line);
  ReadOutcome read_reals(std::span<float> items);
  // Called before an iteration block starts to fill the singular values:
  // what earlier blocks left to copy is dropped, since the new block either
  // replaces all of it or ends the scan with a message.
  void begin_block();

 private:
  // Values of a stretch that a read takes, to be copied into place.
  struct Placement {
    std::uint32_t from;  // index in the stretch's values
    std::uint32_t count;
    float* to;
  };
  struct Slot {
    Chunk chunk;
    std::vector<Placement> placements;
    std::uint64_t nominal = 0;       // where the stretch was meant to begin
    std::atomic<unsigned> taken{0};  // the phase that a thread took it for
    Slot() = default;
    Slot(Slot&& other) noexcept
        : chunk(std::move(other.chunk)), placements(std::move(other.placements)), nominal(other.nominal) {}
  };
  // Where the walk stands: a line of a run of a stretch of the window, or a
  // file offset (a line start) not yet found in the summaries.
  struct Cursor {
    std::size_t slot = 0;
    std::size_t run = 0;
    std::uint32_t line = 0;
    bool located = false;
    std::uint64_t offset = 0;  // of the line when not located, of the run's first line when located
    unsigned window = 0;       // the window in which it was located
  };
  // What the walk meets next: a summarised line, the end of the file, a line
  // that no summary holds, or the point from which the channel reads alone
  // (a stretch that could not be read, or summaries that do not pay).
  enum class Next { kLine, kEnd, kUnsummarised, kHandOver };

  void work(std::size_t index);
  void work_all(std::size_t self, unsigned phase);
  void run_phase(int phase);
  void load_window(std::uint64_t start);
  void copy_placements(std::size_t index);
  void flush();
  Next find();
  bool skip_by_channel();
  Next next_line();
  void locate(std::uint64_t offset);
  std::uint64_t offset_of(const Cursor& at) const;
  std::uint64_t skip_lines(std::uint64_t offset, std::uint32_t lines) const;
  void place(std::size_t slot, std::uint32_t from, std::uint32_t count, float* to);
  bool channel_to(std::uint64_t offset);
  ReadOutcome search_lines(Keyword keyword, InputLine& line);
  ReadOutcome read_values(std::span<float> items);
  ReadOutcome read_sequentially(const Cursor& start, std::span<float> items);
  void after_channel_read();
  ReadOutcome go_sequential(std::uint64_t offset);

  Channel& channel_;
  std::uint64_t size_;
  std::size_t stretch_;
  std::vector<Slot> slots_;
  ThreadPool pool_;

  // The window: the stretches summarised, in file order.
  unsigned window_ = 0;  // counts the windows loaded
  std::uint64_t window_start_ = 0;
  std::size_t window_slots_ = 0;   // stretches in use, from slot 0
  std::uint64_t window_end_ = 0;   // summaries are trusted before it
  bool window_failed_ = false;     // a stretch at window_end_ could not be read
  std::uint64_t window_runs_ = 0;  // runs in its summaries
  Cursor at_;
  bool skipping_ = false;        // the walk stands in a line that the reads are done with
  bool sequential_ = false;      // everything from here on goes through the channel
  unsigned channel_window_ = 0;  // the window of the channel's last read
  bool channel_used_ = false;    // the channel has read for this reader
  int phase_ = 0;                // what the threads do with the window's stretches
};

}  // namespace eigspan
