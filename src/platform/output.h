// Where the program's lines go: standard output for the screen texts, a
// file for the report. Every write is checked in one place, and no line
// needs memory beyond the sink's own buffer.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace eigspan {

// A sink of whole lines.
class Output {
 public:
  virtual ~Output() = default;
  // Writes `pieces` one after another, then the end of the line.
  void line(std::initializer_list<std::string_view> pieces) { write_line(pieces); }
  void line(std::string_view text) { write_line({text}); }

 protected:
  virtual void write_line(std::initializer_list<std::string_view> pieces) = 0;
};

// Writes lines to an open file descriptor, with the system's line end. With
// `buffered`, lines are kept in a fixed buffer until it fills or `flush` is
// called; otherwise each line is written as soon as it is complete. The
// first write that fails calls `write_failed`, which ends the run.
class FdOutput : public Output {
 public:
  FdOutput(int fd, bool buffered);
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;
  // Writes what the buffer holds.
  void flush();

  // Writes `text` as it stands, line ends and all (a file whose bytes are
  // the same on every system).
  void bytes(std::string_view text) { put(text); }

 protected:
  ~FdOutput() override = default;
  void write_line(std::initializer_list<std::string_view> pieces) override;
  // Told the error number of a write that failed; must not return.
  [[noreturn]] virtual void write_failed(int error) = 0;
  void set_fd(int fd) { fd_ = fd; }
  // Keeps the lines in `room` (which must outlive the output) instead of
  // the output's own buffer, before anything is written: a larger buffer,
  // obtained by the caller, takes fewer writes.
  void use_buffer(std::span<char> room);

 private:
  void put(std::string_view text);

  // Small, so that the run's stack stays small too (a stack that cannot
  // grow under an address-space limit would end the process).
  static constexpr std::size_t kBuffer = 4096;
  int fd_;
  bool buffered_;
  std::size_t used_ = 0;
  char own_[kBuffer];
  std::span<char> buffer_{own_};
};

// Standard output: a failed write ends the run with "<program>: cannot
// write standard output: " and the system's reason, for the program named
// `program` (which must outlive the output).
class ScreenOutput final : public FdOutput {
 public:
  explicit ScreenOutput(std::string_view program);

 private:
  [[noreturn]] void write_failed(int error) override;

  std::string_view program_;
};

// Shows nothing: for a face that does not show the readers' progress lines.
class QuietOutput final : public Output {
 protected:
  void write_line(std::initializer_list<std::string_view> /*pieces*/) override {}
};

// Collects the lines in memory, each ended by a line feed, for tests.
class StringOutput final : public Output {
 public:
  const std::string& text() const { return text_; }

 protected:
  void write_line(std::initializer_list<std::string_view> pieces) override {
    for (std::string_view piece : pieces) text_.append(piece);
    text_.push_back('\n');
  }

 private:
  std::string text_;
};

}  // namespace eigspan
