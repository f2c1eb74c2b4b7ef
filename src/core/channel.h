// The input channel: one input file at a time, read by line reads and
// free-format reads, each ending with one of three read outcomes.
//
// Line read: the next line (up to a line feed, which is not part of it; a
// carriage return just before the line feed, or at the end of a last line
// without one, is dropped too). Its first 500 characters go into the input
// line, blank-padded; the rest of the line is skipped without being stored.
//
// Free-format read of a list of items: starts at the line at the position
// and takes values separated by blanks, tabs, carriage returns, line ends
// and at most one comma between two values, over as many lines as needed.
// A value may be r*c, r copies of the number c (not for words). A null value
// (a comma before the first value, two commas in a row, r* alone) and a
// slash where a value begins are errors. A word is a run of characters up to
// the next separator, or a text between apostrophes or double quotes (a
// doubled mark inside stands for one, the text ends on its line), cut or
// padded to 12 characters. After the last item the rest of its line is
// skipped. Numbers follow the forms of numbers.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/descriptor_pool.h"
#include "core/text.h"
#include "platform/input_file.h"

namespace eigspan {

enum class ReadOutcome { kOk, kError, kEndOfFile };

// The status of a reader whose file changed while it was read (its size,
// its times, or the file itself): what was read may mix two versions of it.
inline constexpr int kFileChanged = 2;

// The outcome as a status value: 0 ok, -1 at end of file, 1 on error.
int read_status(ReadOutcome outcome);

class Channel {
 public:
  // The chunk: the bytes that one read of the file takes into the buffer.
  // Small enough for the chunk to stay in the processor's cache between
  // the copy from the file and the scan.
  static constexpr std::size_t kDefaultChunk = std::size_t{1} << 16;

  // Obtains the buffer for chunks of `chunk` bytes (at least 1); the channel
  // starts closed. Memory that cannot be obtained throws std::bad_alloc,
  // which the program's entry reports.
  explicit Channel(std::size_t chunk = kDefaultChunk);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Opens the file named by `file_name` (any length) less its trailing
  // blanks. Returns 0
  // when it is open and readable, non-zero when it does not exist, is a
  // directory, or cannot be opened or read. The position is line 1.
  int open(std::string_view file_name);
  // Opens `bytes` (which must outlive the use) as if they were a file's
  // contents. With `fail_at`, reading beyond that many bytes fails as a
  // failing device would.
  void open_memory(std::string_view bytes, std::size_t fail_at = static_cast<std::size_t>(-1));
  // Frees the channel; closing a closed channel does nothing.
  void close();

  // The state of the file last opened (platform::settled_state), taken as
  // it was opened, before any byte was read; kept after it is closed. Not
  // known for bytes in memory or a pipe.
  const platform::FileState& opened_state() const { return opened_state_; }
  // False when the open file is no longer as it was when opened: another
  // program has written it since, cut it, or grown it.
  bool unchanged() const;

  // At the very start of the file: passes over a UTF-8 byte-order mark
  // (bytes 239 187 191), which is not part of the first line. Anywhere else,
  // and where the file holds anything else, it does nothing.
  void skip_byte_order_mark();

  // Random access, for reading a regular file (or bytes in memory) by
  // stretches. True for those, with `size` their size in bytes.
  bool random_access(std::uint64_t& size) const;
  // The file offset of the next byte that a read takes.
  std::uint64_t position() const { return consumed_ + pos_; }
  // Moves to file offset `offset`, which must be a line start for the reads
  // to read as they would have from there. Returns false when the file
  // cannot be positioned.
  bool seek(std::uint64_t offset);
  // After reads at offsets (below) that may have moved the descriptor's own
  // position, moves it back to where the next chunk comes from, keeping the
  // bytes held. Returns false when the file cannot be positioned.
  bool resume() const;
  // True once a read has met the end of the file, or failed: every read
  // from here on meets the same (until a seek).
  bool source_ended() const { return exhausted_ || failed_; }
  // True once a read has failed.
  bool failed() const { return failed_; }
  // Reads at most `size` bytes at file offset `offset` into `data`, apart
  // from the reads above and from several threads at once. Returns the
  // number read (0 at the end), or -1 when they cannot be read. Each read of
  // a file goes through a descriptor of `readers` (which must not outlive
  // the file's opening on the channel), so that none waits for another's.
  std::ptrdiff_t read_at(std::uint64_t offset, char* data, std::size_t size, DescriptorPool& readers) const;

  // Reads the next line into `line`. Ok, end of file when no line is left,
  // error when the file cannot be read. `line` is undefined unless ok;
  // `stored` is the number of its characters that came from the line (the
  // rest is blanks), 0 unless ok.
  ReadOutcome read_line(InputLine& line, std::size_t& stored);
  ReadOutcome read_line(InputLine& line) {
    std::size_t stored = 0;
    return read_line(line, stored);
  }

  // A keyword search: line reads until a line whose first 500 characters
  // hold `keyword` (case-sensitive), which is left in `line`. Ok when one is
  // found; otherwise the outcome of the line read that ended the search.
  ReadOutcome search(std::string_view keyword, InputLine& line);

  // Free-format reads of `items.size()` values. Items before the one that
  // failed may have been assigned; none is defined unless the outcome is ok.
  ReadOutcome read_integers(std::span<std::int32_t> items);
  ReadOutcome read_reals(std::span<float> items);
  ReadOutcome read_words(std::span<Word> items);

 private:
  bool fill();
  std::size_t read_source(char* data, std::size_t size);
  ReadOutcome next_value(bool& comma_allowed);
  ReadOutcome end_outcome() const { return failed_ ? ReadOutcome::kError : ReadOutcome::kEndOfFile; }
  template <class Scanner, class T>
  ReadOutcome number_value(T& value, std::uint64_t& copies);
  ReadOutcome word_value(Word& word);
  void skip_rest_of_line();

  std::unique_ptr<char[]> buffer_;  // room for chunk_ bytes (and a mark), a sentinel and kScanPadding bytes
  std::size_t chunk_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t consumed_ = 0;  // file offset of buffer_[0]
  int fd_ = -1;
  const char* memory_ = nullptr;
  std::size_t memory_size_ = 0;
  std::size_t memory_pos_ = 0;
  std::size_t fail_at_ = 0;
  bool open_ = false;
  bool exhausted_ = true;  // the source has no more bytes
  bool failed_ = false;    // a read of the source failed
  platform::FileState opened_state_;
};

}  // namespace eigspan
