// The SVD file read by several threads: the walk through the summaries of
// the window's stretches (svd_window.h), which answers the scan's keyword
// searches and reads of reals in file order, exactly as the channel would
// answer them, and notes where the values that each read takes go. Lines
// that only the channel's own reading can decide (repeat counts, a number
// longer than a stretch reads past its end, bytes that could not be read)
// are read through the channel, from the start of the read concerned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/channel.h"
#include "core/descriptor_pool.h"
#include "core/matrix_records.h"
#include "core/scan_timings.h"
#include "core/svd_keyword.h"
#include "core/svd_stretch.h"
#include "core/svd_window.h"
#include "core/text.h"

namespace eigspan {

class ParallelReader {
 public:
  // For the regular file of `size` bytes open on `channel` (which must stay
  // open), with `threads` threads in all (this one among them) and stretches
  // of `stretch` bytes (at most 192 KiB: a larger stretch is taken as that,
  // so that each thread needs at most 2 MiB). Starts as many threads as can
  // be started and obtains their memory; usable() tells whether at least two
  // could. Where `timings` is not null, the reader adds its times there
  // (svd_window.h).
  ParallelReader(Channel& channel, std::uint64_t size, unsigned threads, std::size_t stretch,
                 ScanTimings* timings = nullptr);
  ParallelReader(const ParallelReader&) = delete;
  ParallelReader& operator=(const ParallelReader&) = delete;

  bool usable() const { return window_.usable(); }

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
  // Called before a block fills `matrix`: the first time, writes to each of
  // its pages on every thread, each in blocks of its own, so that the
  // reading threads' first writes to it, which fall into the same few
  // blocks at once, do not each fault and wait for one another's faults.
  // With records kept (keep_records), it forgets those of the matrix
  // before instead.
  void prepare_matrix(std::span<float> matrix);
  // Keeps the values read into the n by n `matrix` in `records` (which
  // must outlive the reader) instead of writing them there: their memory
  // then takes only what the records leave to it (matrix_records.h).
  void keep_records(MatrixRecords& records, std::span<float> matrix, std::size_t n);
  // Ends the reading: the file's descriptors of the reader are closed, and
  // the threads hand their memory back to the system and end while the
  // caller goes on (StretchWindow::retire). Only the destructor, which waits
  // for them, is to be called after it.
  void retire();

 private:
  // Where the walk stands: a line of a summary of a stretch of the window, or a
  // file offset (a line start) not yet found in the summaries.
  struct Cursor {
    std::size_t stretch = 0;
    std::size_t summary = 0;
    std::uint32_t line = 0;
    bool located = false;
    std::uint64_t offset = 0;  // of the line when not located, of the summary's first line when located
    unsigned window = 0;       // the window in which it was located
  };
  // What the walk meets next: a summarised line, the end of the file, a line
  // that no summary holds, or the point from which the channel reads alone
  // (a stretch that could not be read, or summaries that do not pay).
  enum class Next { kLine, kEnd, kUnsummarised, kHandOver };

  Next find();
  bool skip_by_channel();
  Next next_line();
  void locate(std::uint64_t offset);
  std::uint64_t offset_of(const Cursor& at) const;
  std::uint64_t skip_lines(std::uint64_t offset, std::uint32_t lines) const;
  bool channel_to(std::uint64_t offset);
  ReadOutcome search_lines(Keyword keyword, InputLine& line);
  ReadOutcome read_values(std::span<float> items);
  ReadOutcome read_sequentially(const Cursor& start, std::span<float> items);
  void after_channel_read();
  ReadOutcome go_sequential(std::uint64_t offset);

  Channel& channel_;
  std::uint64_t size_;
  // The descriptors of the reads at file offsets, the window's and
  // skip_lines' (mutable: a read takes one and gives it back).
  mutable DescriptorPool readers_;
  StretchWindow window_;
  Cursor at_;
  bool skipping_ = false;        // the walk stands in a line that the reads are done with
  bool sequential_ = false;      // everything from here on goes through the channel
  unsigned channel_window_ = 0;  // the window of the channel's last read
  bool channel_used_ = false;    // the channel has read for this reader
  bool matrix_prepared_ = false;
  MatrixRecords* records_ = nullptr;
  bool channel_filled_ = false;  // the channel read the values of the read in progress
};

}  // namespace eigspan
