// The contribution scan, the report's number forms and its layout.
#include "report.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "fatal.h"
#include "message.h"

namespace eigspan {

// Turns the rows of the eigenvector matrix into a fixed-column text table, one line per parameter
// that has a row. write_report picks the row, scan_row finds the largest and smallest magnitudes
// among its leading columns, and the two text functions turn those results into fixed-width fields
// that are laid over a blank line. The lines go through a ReportFile, which must be closed
// explicitly so that the last buffered bytes reach the file. Progress messages go to the separate
// screen output.
Contribution scan_row(std::span<const float> row, std::int32_t dimension) {
  Contribution c;
  // The zero-or-less case is tested first because a negative dimension cast to size_t would become
  // huge. A dimension of 3 on a row of 5 scans three columns; a dimension of 8 scans five.
  const std::size_t columns =
      dimension <= 0 ? 0
                     : (static_cast<std::size_t>(dimension) < row.size() ? static_cast<std::size_t>(dimension)
                                                                         : row.size());
  for (std::size_t j = 0; j < columns; ++j) {
    // Clearing the sign bit gives the magnitude, so -0.25 counts as 0.25. A NaN stays a NaN and
    // fails both comparisons below, so it is passed over.
    const float a = std::bit_cast<float>(std::bit_cast<std::uint32_t>(row[j]) & 0x7FFFFFFFu);
    // The comparison is strict, so for -0.5 followed by 0.5 the earlier column keeps its place.
    // Eigenvector numbers start at 1, hence j + 1.
    if (a > c.highest) {
      c.highest = a;
      c.highest_eigenvector = static_cast<std::int32_t>(j + 1);
    }
    if (a < c.lowest) {
      c.lowest = a;
      c.lowest_eigenvector = static_cast<std::int32_t>(j + 1);
    }
  }
  return c;
}

std::array<char, 13> contribution_text(float value) {
  std::array<char, 13> field;
  field.fill(' ');
  char text[64];
  // The text must not be longer than width, or the subtraction wraps. A width of 9 leaves the last
  // four of the 13 characters blank, which is where the exponent of the long form goes.
  auto right_justify = [&](std::size_t width, const char* end) {
    const auto n = static_cast<std::size_t>(end - text);
    std::memcpy(field.data() + (width - n), text, n);
  };
  if (std::isinf(value)) {
    std::memcpy(text, "Infinity", 8);
    right_justify(13, text + 8);
    return field;
  }
  if (std::isnan(value)) {  // never a contribution, but the form is total
    std::memcpy(text, "NaN", 3);
    right_justify(13, text + 3);
    return field;
  }
  // Negative zero also compares equal here, so it is written without a sign.
  if (value == 0.0f) {
    std::memcpy(text, "0.00000", 7);
    right_justify(9, text + 7);
    return field;
  }
  // The decimal exponent of the value rounded to six significant digits
  // decides the form.
  auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 5);
  int exponent = 0;
  const char* e = static_cast<const char*>(std::memchr(text, 'e', static_cast<std::size_t>(r.ptr - text)));
  // from_chars accepts a minus sign but not a plus, so the plus of "e+05" is stepped over first.
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exponent);
  // Six significant digits are kept: 0.5 has exponent -1 and becomes 0.500000, while 12.5 has
  // exponent 1 and becomes 12.5000.
  if (exponent >= -1 && exponent <= 5) {
    r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 5 - exponent);
    // With no decimals asked for, to_chars writes no point, so 123456 gets one here and becomes
    // "123456.".
    if (exponent == 5) *r.ptr++ = '.';
    right_justify(9, r.ptr);
    return field;
  }
  r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 6);
  for (char* p = text; p != r.ptr; ++p)
    if (*p == 'e') *p = 'E';
  right_justify(13, r.ptr);
  return field;
}

// Right-justifies the number in five characters. One that needs more, such as 100000, becomes five
// asterisks instead of being cut to a wrong number.
std::array<char, 5> eigenvector_text(std::int32_t number) {
  std::array<char, 5> field;
  field.fill(' ');
  char text[16];
  const auto r = std::to_chars(text, text + sizeof text, number);
  const auto n = static_cast<std::size_t>(r.ptr - text);
  if (n > field.size())
    field.fill('*');
  else
    std::memcpy(field.data() + (field.size() - n), text, n);
  return field;
}

namespace {

// The report file, written in large pieces; every write and the close are
// checked.
class ReportFile {
 public:
  // O_TRUNC empties an existing file at once. The output is an optional because it needs the
  // descriptor, which is known only after the open.
  explicit ReportFile(const FileName& name) : name_(name.trimmed()) {
    fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) fatal_errno("cannot open report file " + name_, errno);
    out_.emplace(fd_, "report file " + name_, true);
  }
  Output& out() { return *out_; }
  // Flushes before closing, since buffered text can't be written once the descriptor is gone.
  // There is no destructor that does this, so the user of the class must call it last.
  void close() {
    out_->flush();
    if (::close(fd_) != 0) fatal_errno("cannot close report file " + name_, errno);
  }

 private:
  std::string name_;
  int fd_;
  std::optional<FdOutput> out_;
};

std::string heading_number(std::int32_t number) {
  NumberText text;
  writint(text.span(), number);
  return std::string(text.trimmed());
}

}  // namespace

void write_report(const FileName& report_name, const ParameterTable& table, std::span<const float> matrix,
                  std::int32_t n, std::int32_t iteration, std::int32_t dimension, Output& screen) {
  const std::string file(display_name(report_name).trimmed());
  screen.line("");
  screen.line(" - writing file " + file + "...");

  ReportFile report(report_name);
  Output& out = report.out();
  out.line("");
  out.line("                    PARAMETER SOLUTION SPACE EIGENVECTOR CONTRIBUTIONS");
  out.line("");
  out.line(" Eigenvector matrix from optimisation iteration " + heading_number(iteration) +
           " used in analysis.");
  out.line("");
  out.line(" Dimensionality of solution space = " + heading_number(dimension));
  out.line("");
  out.line(
      " Adjustable_parameter   Highest_contribution     Eigenvector    Lowest_contribution      Eigenvector");

  const auto columns = static_cast<std::size_t>(n);
  std::size_t ordinal = 0;
  std::string row;
  for (std::int32_t i = 0; i < table.count; ++i) {
    const auto entry = static_cast<std::size_t>(i);
    // Skipped entries have no matrix row, so rows are counted by ordinal and not by i. With codes
    // 1, -1, 2, the entries 0 and 2 take rows 0 and 1.
    if (table.codes[entry] < 0) continue;
    const Contribution c = scan_row(matrix.subspan(ordinal * columns, columns), dimension);
    ++ordinal;
    // 94 is the end of the last field: five characters from column 90.
    row.assign(94, ' ');
    const std::string_view name = table.name(entry);
    row.replace(2, trimmed_length(name), name.substr(0, trimmed_length(name)));
    // Columns count from 1, as in the printed line. Replacing as many characters as are put in
    // keeps the later fields in place.
    const auto put = [&](std::size_t column, const auto& text) {
      row.replace(column - 1, text.size(), text.data(), text.size());
    };
    put(25, contribution_text(c.highest));
    put(50, eigenvector_text(c.highest_eigenvector));
    put(65, contribution_text(c.lowest));
    put(90, eigenvector_text(c.lowest_eigenvector));
    out.line(row);
  }
  report.close();
  screen.line(" - file " + file + " written ok.");
}

}  // namespace eigspan
