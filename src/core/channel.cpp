// The input channel, reading its file in large chunks.
#include "core/channel.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/numbers.h"
#include "platform/input_file.h"

namespace eigspan {

namespace {

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n'; }

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

int read_status(ReadOutcome outcome) {
  switch (outcome) {
    case ReadOutcome::kOk:
      return 0;
    case ReadOutcome::kEndOfFile:
      return -1;
    case ReadOutcome::kError:
      break;
  }
  return 1;
}

// The buffer holds at least the byte-order mark, whatever the chunk.
Channel::Channel(std::size_t chunk)
    : buffer_(new char[std::max(chunk, kByteOrderMark.size()) + 1 + kScanPadding]), chunk_(chunk) {
  std::memset(buffer_.get(), 0, 1 + kScanPadding);
}

Channel::~Channel() { close(); }

int Channel::open(std::string_view file_name) {
  close();
  const std::string name(file_name.substr(0, trimmed_length(file_name)));
  const int fd = platform::open_input(name.c_str());
  if (fd < 0) return 1;
  fd_ = fd;
  opened_state_ = platform::settled_state(fd);
  open_ = true;
  exhausted_ = false;
  failed_ = false;
  pos_ = end_ = 0;
  consumed_ = 0;
  // A file that cannot be read at all counts as one that cannot be opened.
  if (!fill() && failed_) {
    close();
    return 1;
  }
  return 0;
}

bool Channel::unchanged() const {
  return fd_ < 0 || !opened_state_.identity.known || platform::file_state(fd_) == opened_state_;
}

void Channel::open_memory(std::string_view bytes, std::size_t fail_at) {
  close();
  opened_state_ = platform::FileState();
  memory_ = bytes.data();
  memory_size_ = bytes.size();
  memory_pos_ = 0;
  fail_at_ = fail_at;
  open_ = true;
  exhausted_ = false;
  failed_ = false;
  pos_ = end_ = 0;
  consumed_ = 0;
}

bool Channel::random_access(std::uint64_t& size) const {
  if (!open_) return false;
  if (fd_ < 0) {
    size = memory_size_;
    return true;
  }
  std::uint64_t position = 0;
  return platform::regular_extent(fd_, position, size);
}

bool Channel::seek(std::uint64_t offset) {
  if (!open_) return false;
  if (fd_ >= 0) {
    if (!platform::seek(fd_, offset)) return false;
  } else {
    memory_pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, memory_size_));
  }
  consumed_ = offset;
  pos_ = end_ = 0;
  buffer_[0] = '\0';
  exhausted_ = false;
  return true;
}

bool Channel::resume() const {
  if (!open_) return false;
  return fd_ < 0 || platform::seek(fd_, consumed_ + end_);
}

std::ptrdiff_t Channel::read_at(std::uint64_t offset, char* data, std::size_t size,
                                DescriptorPool& readers) const {
  if (fd_ >= 0) {
    const int reader = readers.take(fd_);
    const std::ptrdiff_t n = platform::read_at(reader, offset, data, size);
    readers.give_back(reader, fd_);
    return n;
  }
  if (offset >= memory_size_) return 0;
  if (offset >= fail_at_) return -1;
  // Like a failing device: the bytes before the failure, then failure.
  const std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::min<std::uint64_t>(size, memory_size_ - offset), fail_at_ - offset));
  std::memcpy(data, memory_ + offset, n);
  return static_cast<std::ptrdiff_t>(n);
}

void Channel::close() {
  if (fd_ >= 0) platform::close_input(fd_);
  fd_ = -1;
  memory_ = nullptr;
  open_ = false;
  exhausted_ = true;
  failed_ = false;
  pos_ = end_ = 0;
  buffer_[0] = '\0';
}

// Reads at most `size` bytes of the source into `data`. Returns the number
// read; 0 with exhausted_ or failed_ set at the end or on failure.
std::size_t Channel::read_source(char* data, std::size_t size) {
  if (exhausted_ || failed_) return 0;
  if (fd_ >= 0) {
    const std::ptrdiff_t n = platform::read_some(fd_, data, size);
    if (n < 0) failed_ = true;
    if (n == 0) exhausted_ = true;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  std::size_t n = std::min(memory_size_ - memory_pos_, size);
  if (memory_pos_ + n > fail_at_) n = fail_at_ - std::min(fail_at_, memory_pos_);
  if (n == 0) {
    if (memory_pos_ >= fail_at_ && memory_pos_ < memory_size_)
      failed_ = true;
    else
      exhausted_ = true;
    return 0;
  }
  std::memcpy(data, memory_ + memory_pos_, n);
  memory_pos_ += n;
  return n;
}

// Called when every buffered byte has been used: replaces the chunk by the
// next one. Returns true when bytes arrived. The byte after the last one is
// always a NUL, so that scans can stop there without a bounds check, and
// kScanPadding more NULs follow it for scan_fixed_real.
bool Channel::fill() {
  consumed_ += end_;
  pos_ = end_ = 0;
  buffer_[0] = '\0';
  end_ = read_source(buffer_.get(), chunk_);
  if (end_ == 0) return false;
  std::memset(buffer_.get() + end_, 0, 1 + kScanPadding);
  return true;
}

void Channel::skip_byte_order_mark() {
  if (!open_ || position() != 0) return;
  // The mark's bytes may come in several reads (a small chunk, a pipe):
  // while those at hand begin it, the next ones are gathered in the buffer,
  // after them.
  const std::size_t want = kByteOrderMark.size();
  auto begins_mark = [&] { return std::string_view(buffer_.get(), end_) == kByteOrderMark.substr(0, end_); };
  while (end_ < want && begins_mark()) {
    const std::size_t n = read_source(buffer_.get() + end_, want - end_);
    if (n == 0) break;
    end_ += n;
  }
  std::memset(buffer_.get() + end_, 0, 1 + kScanPadding);
  if (end_ >= want && std::string_view(buffer_.get(), want) == kByteOrderMark) pos_ = want;
}

ReadOutcome Channel::read_line(InputLine& line, std::size_t& stored) {
  stored = 0;
  if (!open_) return ReadOutcome::kError;
  if (pos_ == end_ && !fill()) return end_outcome();
  std::size_t length = 0;  // of the whole line, without its line feed
  char last = '\0';
  for (;;) {
    const char* start = buffer_.get() + pos_;
    const std::size_t available = end_ - pos_;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', available));
    const std::size_t segment = lf != nullptr ? static_cast<std::size_t>(lf - start) : available;
    if (length < InputLine::kWidth) {
      const std::size_t k = std::min(segment, InputLine::kWidth - length);
      std::memcpy(&line[length], start, k);
      stored = length + k;
    }
    if (segment != 0) last = start[segment - 1];
    length += segment;
    if (lf != nullptr) {
      pos_ += segment + 1;
      break;
    }
    pos_ = end_;
    if (!fill()) {
      if (failed_) return ReadOutcome::kError;
      break;  // a last line without a line feed
    }
  }
  if (last == '\r' && length <= InputLine::kWidth) --stored;
  std::memset(&line[0] + stored, ' ', InputLine::kWidth - stored);
  return ReadOutcome::kOk;
}

ReadOutcome Channel::search(std::string_view keyword, InputLine& line) {
  for (;;) {
    // A line that lies whole in the chunk is looked at where it stands, and
    // copied only when it holds the keyword.
    if (open_ && pos_ != end_) {
      const char* start = buffer_.get() + pos_;
      const auto* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
      if (lf != nullptr) {
        const std::size_t length = std::min(static_cast<std::size_t>(lf - start), InputLine::kWidth);
        // A carriage return before the line feed is no part of the line;
        // no keyword holds one, so it never decides a match.
        if (std::string_view(start, length).find(keyword) == std::string_view::npos) {
          pos_ += static_cast<std::size_t>(lf - start) + 1;
          continue;
        }
      }
    }
    std::size_t stored = 0;
    const ReadOutcome r = read_line(line, stored);
    if (r != ReadOutcome::kOk || line.view().substr(0, stored).find(keyword) != std::string_view::npos)
      return r;
  }
}

// Moves over blanks, line ends and commas to the start of the next value.
// `comma_allowed` says whether a comma may come before it (not before the
// first value, not twice between two values).
ReadOutcome Channel::next_value(bool& comma_allowed) {
  for (;;) {
    const char* p = buffer_.get() + pos_;
    while (*p == ' ') ++p;
    pos_ = static_cast<std::size_t>(p - buffer_.get());
    const char c = *p;
    if (c == '\n' || c == '\t' || c == '\r') {
      ++pos_;
    } else if (c == ',') {
      if (!comma_allowed) return ReadOutcome::kError;
      comma_allowed = false;
      ++pos_;
    } else if (c == '/') {
      return ReadOutcome::kError;
    } else if (pos_ == end_) {
      if (!fill()) return end_outcome();
    } else {
      return ReadOutcome::kOk;
    }
  }
}

// Takes one numeric value, r*c included, through the general path. Leaves
// the position on the separator after it.
template <class Scanner, class T>
ReadOutcome Channel::number_value(T& value, std::uint64_t& copies) {
  Scanner scanner;
  bool repeat_possible = true;
  std::uint64_t repeat = 0;
  copies = 1;
  for (;;) {
    if (pos_ == end_ && !fill()) {
      if (failed_) return ReadOutcome::kError;
      break;
    }
    const char c = buffer_[pos_];
    if (is_separator(c)) break;
    ++pos_;
    if (repeat_possible) {
      if (detail::is_digit(c)) {
        if (repeat < (std::uint64_t{1} << 40)) repeat = repeat * 10 + detail::digit_value(c);
      } else if (c == '*' && repeat != 0) {
        copies = repeat;
        repeat_possible = false;
        scanner = Scanner();
        continue;
      } else {
        repeat_possible = false;
      }
    }
    if (!scanner.feed(c)) return ReadOutcome::kError;
  }
  return scanner.finish(value) ? ReadOutcome::kOk : ReadOutcome::kError;
}

ReadOutcome Channel::word_value(Word& word) {
  word.clear();
  std::size_t n = 0;
  const char quote = buffer_[pos_];
  if (quote != '\'' && quote != '"') {
    for (;;) {
      if (pos_ == end_ && !fill()) {
        if (failed_) return ReadOutcome::kError;
        return ReadOutcome::kOk;
      }
      const char c = buffer_[pos_];
      if (is_separator(c)) return ReadOutcome::kOk;
      if (n < Word::kWidth) word[n++] = c;
      ++pos_;
    }
  }
  ++pos_;
  for (;;) {
    if (pos_ == end_ && !fill()) return ReadOutcome::kError;  // the text never ends
    const char c = buffer_[pos_++];
    if (c == '\n') return ReadOutcome::kError;
    if (c == quote) {
      if (pos_ == end_ && !fill()) return failed_ ? ReadOutcome::kError : ReadOutcome::kOk;
      if (buffer_[pos_] != quote) return is_separator(buffer_[pos_]) ? ReadOutcome::kOk : ReadOutcome::kError;
      ++pos_;  // a doubled mark stands for one
    }
    if (n < Word::kWidth) word[n++] = c;
  }
}

void Channel::skip_rest_of_line() {
  for (;;) {
    const char* start = buffer_.get() + pos_;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
    if (lf != nullptr) {
      pos_ += static_cast<std::size_t>(lf - start) + 1;
      return;
    }
    pos_ = end_;
    if (!fill()) return;
  }
}

ReadOutcome Channel::read_integers(std::span<std::int32_t> items) {
  if (!open_) return ReadOutcome::kError;
  bool comma_allowed = false;
  for (std::size_t i = 0; i < items.size();) {
    if (const ReadOutcome r = next_value(comma_allowed); r != ReadOutcome::kOk) return r;
    std::int32_t value = 0;
    std::uint64_t copies = 1;
    if (const ReadOutcome r = number_value<IntegerScanner>(value, copies); r != ReadOutcome::kOk) return r;
    for (; copies != 0 && i < items.size(); --copies) items[i++] = value;
    comma_allowed = true;
  }
  skip_rest_of_line();
  return ReadOutcome::kOk;
}

ReadOutcome Channel::read_reals(std::span<float> items) {
  if (!open_) return ReadOutcome::kError;
  bool comma_allowed = false;
  float* out = items.data();
  float* const out_end = out + items.size();
  int fraction = 7;  // scan_fixed_real's guess: the shape of the last value of another path
  while (out != out_end) {
    // Values of the file's common shape with blanks and line ends between
    // them, up to anything else.
    const char* p = buffer_.get() + pos_;
    for (;;) {
      // Fields of the fixed width first: each one's place follows from the
      // last one's alone, not from the sign that it reads. Those followed
      // by a blank or a line feed in one run, then the one followed by
      // another separator.
      if (const FixedFields run =
              scan_fixed_fields(p, fraction, out, static_cast<std::size_t>(out_end - out));
          run.count != 0) {
        p = run.end;
        comma_allowed = true;
        if ((out += run.count) == out_end) break;
      }
      for (const char* q; (q = scan_fixed_field(p, fraction, *out)) != nullptr && is_separator(*q);) {
        p = q;
        comma_allowed = true;
        if (++out == out_end) break;
      }
      if (out == out_end) break;
      while (*p == ' ') ++p;
      const char* q = scan_fixed_real(p, fraction, *out);
      if (q == nullptr || !is_separator(*q)) [[unlikely]] {
        if (*p != '\n' && *p != '\r') break;
        ++p;
        continue;
      }
      p = q;
      comma_allowed = true;
      if (++out == out_end) break;
    }
    pos_ = static_cast<std::size_t>(p - buffer_.get());
    if (out == out_end) break;
    // One value after a comma, a tab or the end of the chunk, or in another
    // form: the plain fast path, else the general one.
    if (const ReadOutcome r = next_value(comma_allowed); r != ReadOutcome::kOk) return r;
    comma_allowed = true;
    p = buffer_.get() + pos_;
    if (const char* q = scan_plain_real(p, *out); q != nullptr && is_separator(*q)) {
      // The values after it probably share its shape.
      fraction = static_cast<int>(q - p) - (*p == '-' ? 7 : 6);
      ++out;
      pos_ = static_cast<std::size_t>(q - buffer_.get());
      continue;
    }
    float value = 0.0f;
    std::uint64_t copies = 1;
    if (const ReadOutcome r = number_value<RealScanner>(value, copies); r != ReadOutcome::kOk) return r;
    for (; copies != 0 && out != out_end; --copies) *out++ = value;
  }
  skip_rest_of_line();
  return ReadOutcome::kOk;
}

ReadOutcome Channel::read_words(std::span<Word> items) {
  if (!open_) return ReadOutcome::kError;
  bool comma_allowed = false;
  for (Word& word : items) {
    if (const ReadOutcome r = next_value(comma_allowed); r != ReadOutcome::kOk) return r;
    if (const ReadOutcome r = word_value(word); r != ReadOutcome::kOk) return r;
    comma_allowed = true;
  }
  skip_rest_of_line();
  return ReadOutcome::kOk;
}

}  // namespace eigspan
