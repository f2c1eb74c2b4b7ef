// The report file: its heading, its rows and their two number forms.
#include "eigspan/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/contribution.h"
#include "core/display_name.h"
#include "core/message.h"
#include "platform/fatal.h"
#include "platform/process.h"

namespace eigspan {

namespace {

// `value` in fixed point with `decimals` decimals (0 to 6; with none, the
// decimal point after the last digit), right-justified in the first 9 of
// the 13 columns, then 4 blanks. The magnitude rounds to fewer than a
// million, so the text takes at most 9 columns.
std::array<char, 13> fixed_point_field(float value, int decimals) {
  std::array<char, 13> field;
  field.fill(' ');
  char text[32];
  auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (decimals == 0) *r.ptr++ = '.';
  const auto n = static_cast<std::size_t>(r.ptr - text);
  std::memcpy(field.data() + (9 - n), text, n);
  return field;
}

// The magnitudes of the fixed-point forms whose form is certain from a
// comparison: a magnitude from `from` to below `below` is written with
// `decimals` decimals, whatever its digits. Each range runs from the float
// nearest its least six-digit value (0.100000, 1.00000, ... 100000.) to
// below the one nearest its greatest (0.999999, 9.99999, ... 999999.), so
// that it lies at or above its power of ten and, by 5 to 9 floats, below the
// boundary from which a magnitude rounds up into the next form (0.9999995,
// 9.999995, ... 999999.5). The magnitudes near a boundary, and all outside
// the ranges, take contribution_text_general.
struct FixedPointRange {
  float from;
  float below;
  int decimals;
};
constexpr std::array<FixedPointRange, 7> kFixedPointRanges = {{
    {0.1f, 0.999999f, 6},
    {1.0f, 9.99999f, 5},
    {10.0f, 99.9999f, 4},
    {100.0f, 999.999f, 3},
    {1000.0f, 9999.99f, 2},
    {10000.0f, 99999.9f, 1},
    {100000.0f, 999999.0f, 0},
}};

}  // namespace

std::array<char, 13> contribution_text(float value) {
  const float magnitude = std::fabs(value);  // not-a-number compares false
  if (magnitude >= kFixedPointRanges.front().from && magnitude < kFixedPointRanges.back().below) {
    for (const FixedPointRange& range : kFixedPointRanges)
      if (magnitude >= range.from && magnitude < range.below) return fixed_point_field(value, range.decimals);
  }
  return contribution_text_general(value);
}

std::array<char, 13> contribution_text_general(float value) {
  std::array<char, 13> field;
  field.fill(' ');
  char text[64];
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
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exponent);
  if (exponent >= -1 && exponent <= 5) return fixed_point_field(value, 5 - exponent);
  r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 6);
  for (char* p = text; p != r.ptr; ++p)
    if (*p == 'e') *p = 'E';
  right_justify(13, r.ptr);
  return field;
}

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

// Counts the bytes of the lines written to it.
class SizeOutput final : public Output {
 public:
  std::uint64_t size() const { return size_; }

 protected:
  void write_line(std::initializer_list<std::string_view> pieces) override {
    for (std::string_view piece : pieces) size_ += piece.size();
    size_ += platform::line_end().size();
  }

 private:
  std::uint64_t size_ = 0;
};

// The report's heading, up to the column titles.
void write_heading(Output& out, std::int32_t iteration, std::int32_t dimension) {
  NumberText number;
  out.line("");
  out.line("                    PARAMETER SOLUTION SPACE EIGENVECTOR CONTRIBUTIONS");
  out.line("");
  writint(number.span(), iteration);
  out.line({" Eigenvector matrix from optimisation iteration ", number.trimmed(), " used in analysis."});
  out.line("");
  writint(number.span(), dimension);
  out.line({" Dimensionality of solution space = ", number.trimmed()});
  out.line("");
  out.line(
      " Adjustable_parameter   Highest_contribution     Eigenvector    Lowest_contribution      Eigenvector");
}

constexpr std::size_t kRowWidth = 94;

}  // namespace

void write_report(const FileName& report_name, const ParameterTable& table,
                  std::span<const Contribution> contributions, std::int32_t iteration, std::int32_t dimension,
                  Output& screen, std::span<const RunInput> inputs) {
  const FileName display = display_name(report_name);
  const std::string_view file = display.trimmed();
  screen.line("");
  screen.line({" - writing file ", file, "..."});

  // The report's size is known before it is written: where it is written in
  // place, room for all of it is made sure of before the old report changes.
  SizeOutput heading;
  write_heading(heading, iteration, dimension);
  std::uint64_t size = heading.size();
  for (std::int32_t i = 0; i < table.size(); ++i)
    if (table.code(static_cast<std::size_t>(i)) >= 0) size += kRowWidth + platform::line_end().size();
  OutputFile out(kEigspanProgram, report_name.trimmed(), size, "report file", inputs);
  write_heading(out, iteration, dimension);

  std::size_t ordinal = 0;
  for (std::int32_t i = 0; i < table.size(); ++i) {
    const auto entry = static_cast<std::size_t>(i);
    if (table.code(entry) < 0) continue;
    const Contribution c = contributions[ordinal];
    ++ordinal;
    Field<kRowWidth> row;
    const std::string_view name = table.name(entry).substr(0, trimmed_length(table.name(entry)));
    const auto put = [&](std::size_t column, std::string_view text) {
      std::memcpy(&row[column - 1], text.data(), text.size());
    };
    const auto highest = contribution_text(c.highest);
    const auto highest_eigenvector = eigenvector_text(c.highest_eigenvector);
    const auto lowest = contribution_text(c.lowest);
    const auto lowest_eigenvector = eigenvector_text(c.lowest_eigenvector);
    put(3, name);
    put(25, {highest.data(), highest.size()});
    put(50, {highest_eigenvector.data(), highest_eigenvector.size()});
    put(65, {lowest.data(), lowest.size()});
    put(90, {lowest_eigenvector.data(), lowest_eigenvector.size()});
    out.line(row.view());
  }
  out.commit();
  screen.line({" - file ", file, " written ok."});
}

}  // namespace eigspan
