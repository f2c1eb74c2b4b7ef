// Where the program's lines go: standard output for the screen texts, a
// file for the report. Every write is checked in one place.
#pragma once

#include <string>
#include <string_view>

namespace eigspan {

// A sink of whole lines.
class Output {
 public:
  virtual ~Output() = default;
  // Writes `text` followed by a newline.
  virtual void line(std::string_view text) = 0;
};

// Writes to an open file descriptor, each line as soon as it is complete
// (a buffer is kept only with `buffered`, and then written by `flush`).
// Any failed write ends the run through `fatal`, naming `what` (such as
// "standard output" or "report file out.txt").
class FdOutput final : public Output {
 public:
  FdOutput(int fd, std::string what, bool buffered = false);
  void line(std::string_view text) override;
  // Writes what the buffer holds; a failure ends the run through `fatal`.
  void flush();

 private:
  int fd_;
  std::string what_;
  bool buffered_;
  std::string pending_;
};

// Collects the lines in memory, for tests.
class StringOutput final : public Output {
 public:
  void line(std::string_view text) override {
    text_.append(text);
    text_.push_back('\n');
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace eigspan
