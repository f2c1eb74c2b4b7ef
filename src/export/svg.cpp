// The chart of eigspan-export: the singular values on a logarithmic axis
// with the solution space marked, and the parameters' identifiability as
// bars sorted from most to least identifiable, each divided into the shares
// of the eigenvectors of the solution space.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/chart.h"
#include "export/formats.h"
#include "export/markup.h"
#include "export/number_text.h"
#include "export/rows.h"

namespace eigspan {

namespace {

// The page, in CSS pixels (the SVG's user units).
constexpr double kWidth = 960;
constexpr double kLeft = 80;
constexpr double kRight = 930;
constexpr double kPlot = kRight - kLeft;
// Bars drawn at most, one for each parameter; beyond, neighbouring ranks
// share a bar, in at most kGroupedBars bars.
constexpr std::size_t kMaxBars = 1000;
constexpr std::size_t kGroupedBars = 500;
// The names under the bars: monospace, at most kNameFont pixels and at
// least kSmallestNameFont (about 200 bars at the chart's width); below, the
// ranks instead.
constexpr double kNameFont = 10;
constexpr double kSmallestNameFont = 3.5;
constexpr double kMonospaceWidth = 0.6;  // of the font size, per character
// The title and the subtitle: their sizes, and the width per character that
// their wrapping assumes (of the font size; a wide character counts twice).
constexpr double kTitleFont = 17;
constexpr double kTitleWidth = 0.65;
constexpr double kSubtitleFont = 13;
constexpr double kSubtitleWidth = 0.6;
// The legend's entries: the first one's place and the width of a label's
// character.
constexpr double kLegendFirst = kLeft + 150;
constexpr double kLegendCharacter = 7;
// The bands of eigenvectors: an ordered ramp from dark blue-violet to yellow,
// its lightness rising at every step, so that neighbouring bands stay apart
// under the common colour-vision deficiencies; fewer bands take colours
// spread over the whole ramp.
constexpr std::array<std::string_view, kShareBands> kRamp = {"#440154", "#46327e", "#365c8d", "#277f8e",
                                                             "#1fa187", "#4ac16d", "#a0da39", "#fde725"};

// A coordinate with at most `decimals` decimals (trailing zeros dropped).
void coordinate(std::string& out, double value, int decimals = 2) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string_view s(text, static_cast<std::size_t>(n));
  while (s.find('.') != std::string_view::npos && (s.back() == '0' || s.back() == '.')) {
    const bool dot = s.back() == '.';
    s.remove_suffix(1);
    if (dot) break;
  }
  if (s == "-0") s = "0";
  out.append(s);
}

void attribute(std::string& out, std::string_view name, double value) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  coordinate(out, value);
  out.push_back('"');
}

void text_at(std::string& out, double x, double y, std::string_view anchor, std::string_view cls,
             std::string_view text) {
  out.append("<text");
  attribute(out, "x", x);
  attribute(out, "y", y);
  if (!anchor.empty()) {
    out.append(" text-anchor=\"");
    out.append(anchor);
    out.push_back('"');
  }
  if (!cls.empty()) {
    out.append(" class=\"");
    out.append(cls);
    out.push_back('"');
  }
  out.push_back('>');
  append_markup(out, text);
  out.append("</text>\n");
}

// The pieces put together, appended one by one.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string s;
  for (const std::string_view piece : pieces) s.append(piece);
  return s;
}

// The code point of the valid UTF-8 sequence at the start of `s` and its
// length.
char32_t code_point(std::string_view s, std::size_t& length) {
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  const char32_t lead = b(0);
  if (lead < 0x80 || s.size() < 2) {
    length = 1;
    return lead;
  }
  if (lead < 0xE0 || s.size() < 3) {
    length = 2;
    return ((lead & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if (lead < 0xF0 || s.size() < 4) {
    length = 3;
    return ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  }
  length = 4;
  return ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// The width of a code point in characters: 2 for the wide ones of East
// Asian scripts and pictographs, 1 otherwise.
double units(char32_t c) {
  const bool wide =
      (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

double text_units(std::string_view text) {
  double sum = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    sum += units(code_point(text.substr(i), length));
    i += length;
  }
  return sum;
}

// `text` (valid UTF-8) in lines of at most `width` characters: each line
// broken after the last blank, '/', '\' or ',' of its second half, or at
// the width where it has none; never inside a character.
std::vector<std::string_view> wrapped(std::string_view text, double width) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    double used = 0;
    std::size_t end = 0;    // the bytes that fit
    std::size_t after = 0;  // the end of the last break, 0 for none
    while (end < text.size()) {
      std::size_t length = 1;
      const char32_t c = code_point(text.substr(end), length);
      if (used + units(c) > width && end != 0) break;
      used += units(c);
      end += length;
      if ((c == ' ' || c == '/' || c == '\\' || c == ',') && used > width / 2) after = end;
    }
    if (end < text.size() && after != 0) end = after;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    lines.push_back(line);
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// The file's own name: what follows its last '/' or '\'.
std::string_view own_name(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A step of 1, 2 or 5 times a power of ten that gives at most `most` ticks
// over `count`.
std::size_t tick_step(std::size_t count, std::size_t most) {
  std::size_t step = 1;
  for (;;) {
    for (const std::size_t m : {std::size_t{1}, std::size_t{2}, std::size_t{5}})
      if (count / (step * m) < most) return step * m;
    step *= 10;
  }
}

// The chart's vertical spacing, in pixels: the one table of where its parts
// stand, each from the one above it.
struct Spacing {
  double title = 30;           // the title's first baseline, from the top
  double title_line = 22;      // a title line to the next, and the last to the subtitle
  double subtitle_line = 17;   // a subtitle line to the next
  double heading = 22;         // a panel's heading (and the values' key) above its plot
  double values_above = 54;    // the subtitle's last line to the values' plot
  double values_height = 190;  // the values' plot
  double values_label = 32;    // its axis label below it: there the panel ends
  double note = 52;            // or the note of undrawn values: there the panel ends
  double bars_above = 72;      // the values' panel's end to the bars' plot
  double bars_height = 230;    // the bars' plot
  double ticks = 16;           // a horizontal axis's tick labels below it
  double ranks_label = 36;     // the rank axis's label below it
  double names_gap = 6;        // the names hang this far below the axis
  double names_below = 2;      // the room below the longest name
  double legend_above = 30;    // the lowest name or rank to the legend's first line
  double legend_line = 20;     // a legend line to the next
  double legend_below = 24;    // the legend's last line to the chart's end
  double tick_baseline = 4;    // a vertical axis's tick label's baseline below its value
  double mark = 6;             // the dimension mark's line above the plot, its text inside
};
constexpr Spacing kSpacing;

// Places across the page, in pixels.
constexpr double kTickGap = 6;      // a vertical axis's tick labels left of it
constexpr double kAxisLabelX = 24;  // the centre of a vertical axis's label
constexpr double kKeyWithin = 600;  // the values' key: the point within the solution space
constexpr double kKeyBeyond = 760;  // and the point beyond it
constexpr double kKeyText = 8;      // a key's text right of its point
constexpr double kPointRise = 4;    // a key's point above its text's baseline
constexpr double kLegendText = 16;  // a legend entry's text right of its square

// A panel of the chart: a plot from kLeft to kRight between `top` and
// `bottom`, its heading above, its axes, their labels and their ticks.
struct Panel {
  double top = 0;
  double bottom = 0;
  double height() const { return bottom - top; }

  // The heading, the two axes and the label of the vertical axis.
  void frame(std::string& out, std::string_view heading, std::string_view y_label) const;
  // A tick label of the vertical axis at `y`.
  static void tick_label(std::string& out, double y, std::string_view label);
  // A horizontal grid line across the plot at `y`, and its tick label
  // unless that is empty.
  static void grid_line(std::string& out, double y, std::string_view label);
  // The label of the horizontal axis, `below` the plot.
  void axis_label(std::string& out, double below, std::string_view label) const;
  // The horizontal axis's ticks of `count` (at least 1) places across the
  // plot numbered from 1, each at its place's centre: at most 10, round
  // ones, and 1.
  void number_ticks(std::string& out, std::size_t count) const;
};

void Panel::frame(std::string& out, std::string_view heading, std::string_view y_label) const {
  text_at(out, kLeft, top - kSpacing.heading, "", "heading", heading);
  out.append(R"(<path class="axis" d="M)");
  coordinate(out, kLeft);
  out.push_back(' ');
  coordinate(out, top);
  out.append("V");
  coordinate(out, bottom);
  out.append("H");
  coordinate(out, kRight);
  out.append("\"/>\n");
  out.append(R"(<text class="label" text-anchor="middle" transform="translate()");
  coordinate(out, kAxisLabelX);
  out.push_back(' ');
  coordinate(out, (top + bottom) / 2);
  out.append(") rotate(-90)\">");
  append_markup(out, y_label);
  out.append("</text>\n");
}

void Panel::tick_label(std::string& out, double y, std::string_view label) {
  text_at(out, kLeft - kTickGap, y + kSpacing.tick_baseline, "end", "tick", label);
}

void Panel::grid_line(std::string& out, double y, std::string_view label) {
  out.append(R"(<path class="grid" d="M)");
  coordinate(out, kLeft);
  out.push_back(' ');
  coordinate(out, y);
  out.append("H");
  coordinate(out, kRight);
  out.append("\"/>\n");
  if (!label.empty()) tick_label(out, y, label);
}

void Panel::axis_label(std::string& out, double below, std::string_view label) const {
  text_at(out, (kLeft + kRight) / 2, bottom + below, "middle", "label", label);
}

void Panel::number_ticks(std::string& out, std::size_t count) const {
  const auto x_of = [&](double i) { return kLeft + i / static_cast<double>(count) * kPlot; };
  const std::size_t step = tick_step(count, 10);
  for (std::size_t i = step; i <= count; i += step)
    text_at(out, x_of(static_cast<double>(i) - 0.5), bottom + kSpacing.ticks, "middle", "tick",
            integer_text(i));
  if (step > 1) text_at(out, x_of(0.5), bottom + kSpacing.ticks, "middle", "tick", "1");
}

// The singular values that a logarithmic axis cannot show, by kind.
struct Undrawn {
  std::size_t zero = 0;
  std::size_t negative = 0;  // -inf among them
  std::size_t not_a_number = 0;
  std::size_t infinite = 0;
  std::size_t total() const { return zero + negative + not_a_number + infinite; }
};

bool drawable(float v) { return v > 0 && std::isfinite(v); }

Undrawn undrawn_values(std::span<const float> values) {
  Undrawn u;
  for (const float v : values) {
    if (std::isnan(v))
      ++u.not_a_number;
    else if (v == 0)
      ++u.zero;
    else if (v < 0)
      ++u.negative;
    else if (std::isinf(v))
      ++u.infinite;
  }
  return u;
}

// The note under the singular values' panel, empty when every value is
// drawn: "2 singular values are 0 and are not drawn.", or with more kinds
// "4 singular values are not drawn: 2 are 0, 1 is negative and 1 is
// infinite."
std::string undrawn_note(const Undrawn& u) {
  std::vector<std::string> parts;
  const auto part = [&](std::size_t count, std::string_view what) {
    if (count != 0) parts.push_back(joined({integer_text(count), count == 1 ? " is " : " are ", what}));
  };
  part(u.zero, "0");
  part(u.negative, "negative");
  part(u.not_a_number, "not a number");
  part(u.infinite, "infinite");
  if (parts.empty()) return {};
  const std::size_t total = u.total();
  const std::string_view values = total == 1 ? " singular value" : " singular values";
  if (parts.size() == 1)
    return joined({integer_text(total), values, parts[0].substr(parts[0].find(' ')),
                   total == 1 ? " and is" : " and are", " not drawn."});
  std::string note = joined({integer_text(total), values, total == 1 ? " is" : " are", " not drawn: "});
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) note.append(i + 1 == parts.size() ? " and " : ", ");
    note.append(parts[i]);
  }
  note.push_back('.');
  return note;
}

// Where everything stands, from the top down: worked out once from the run.
struct Geometry {
  std::vector<std::string_view> title;     // the title's lines
  std::vector<std::string_view> subtitle;  // the subtitle's lines
  double title_y = 0;                      // the first line's baseline
  double subtitle_y = 0;
  Panel values;
  std::string note;  // undrawn_note
  Panel bars;
  std::size_t bar_count = 0;
  double name_font = 0;                       // 0: ranks under the bars instead of names
  double names_end = 0;                       // the lowest point of the names or ranks
  double legend_y = 0;                        // the first line's baseline
  std::vector<std::array<double, 2>> legend;  // each band's entry
  std::vector<std::string> legend_labels;
  double height = 0;
};

// The title, from the control file's own name, and the subtitle, with the
// files' paths.
std::string title_text(const ExportRun& run) {
  return joined({"Solution space of ", own_name(run.control_file)});
}

std::string subtitle_text(const ExportRun& run) {
  return joined({"Control file ", run.control_file, ", SVD file ", run.svd_file, ", optimisation iteration ",
                 integer_text(run.iteration), ", ", integer_text(run.rows.size()), " adjustable parameters"});
}

// The geometry of the chart of `run` with `title` and `subtitle` (which its
// lines view).
Geometry chart_geometry(const ExportRun& run, std::string_view title, std::string_view subtitle) {
  const Spacing& s = kSpacing;
  Geometry g;
  g.title = wrapped(title, kPlot / (kTitleFont * kTitleWidth));
  g.subtitle = wrapped(subtitle, kPlot / (kSubtitleFont * kSubtitleWidth));
  g.title_y = s.title;
  g.subtitle_y = g.title_y + s.title_line * static_cast<double>(g.title.size() - 1) + s.title_line;
  const double header_end = g.subtitle_y + s.subtitle_line * static_cast<double>(g.subtitle.size() - 1);
  g.values.top = header_end + s.values_above;
  g.values.bottom = g.values.top + s.values_height;
  g.note = undrawn_note(undrawn_values(run.singular));
  const double values_end = g.values.bottom + (g.note.empty() ? s.values_label : s.note);
  g.bars.top = values_end + s.bars_above;
  g.bars.bottom = g.bars.top + s.bars_height;

  const std::size_t n = run.rows.size();
  g.bar_count = n <= kMaxBars ? n : kGroupedBars;
  const double width = g.bar_count == 0 ? 0 : kPlot / static_cast<double>(g.bar_count);
  const double font = std::min(kNameFont, 0.9 * width);
  g.names_end = g.bars.bottom + s.ranks_label;  // the ranks and their label
  if (g.bar_count == n && n != 0 && font >= kSmallestNameFont) {
    g.name_font = font;
    double longest = 0;
    for (const ExportRow& row : run.rows) longest = std::max(longest, text_units(row.name));
    g.names_end = std::max(g.bars.bottom + s.ticks,
                           g.bars.bottom + s.names_gap + longest * kMonospaceWidth * font + s.names_below);
  }
  // The legend: entries in lines that fit the plot's width.
  g.legend_y = g.names_end + s.legend_above;
  const std::size_t columns = solution_columns(run.dimension, run.singular.size());
  const std::size_t bands = share_bands(columns);
  double x = kLegendFirst;
  double y = g.legend_y;
  for (std::size_t band = 0; band < bands; ++band) {
    const std::size_t from = band_start(band, columns) + 1;
    const std::size_t to = band_start(band + 1, columns);
    std::string label = integer_text(from);
    if (to != from) label = joined({label, "-", integer_text(to)});
    const double entry = 26 + kLegendCharacter * static_cast<double>(label.size());
    if (x + entry - 10 > kRight && x != kLegendFirst) {
      x = kLegendFirst;
      y += s.legend_line;
    }
    g.legend.push_back({x, y});
    g.legend_labels.push_back(std::move(label));
    x += entry;
  }
  // The chart ends below the legend's last line.
  g.height = y + s.legend_below;
  return g;
}

// The decades of a logarithmic axis: from 10^first to 10^last.
struct Decades {
  int first = 0;
  int last = 1;
  int count() const { return last - first; }
};

// The decades that the drawable `values` span, at least one; 10^0 to 10^1
// when none is drawable.
Decades decades_of(std::span<const float> values) {
  double low = HUGE_VAL;
  double high = -HUGE_VAL;
  for (const float v : values) {
    if (drawable(v)) {
      low = std::min(low, std::log10(static_cast<double>(v)));
      high = std::max(high, std::log10(static_cast<double>(v)));
    }
  }
  Decades d;
  if (low <= high) {
    d.first = static_cast<int>(std::floor(low));
    d.last = static_cast<int>(std::ceil(high));
    if (d.last == d.first) ++d.last;
  }
  return d;
}

// Where the n singular values stand in their panel: value k (from 0) at x
// k + 0.5, from 0 before the first value to n after the last; a drawable
// value v at y(v), on the logarithmic axis of `decades`.
struct ValueScale {
  const Panel& panel;
  std::size_t n = 0;
  Decades decades;
  double x(double i) const { return kLeft + (n == 0 ? 0 : i / static_cast<double>(n)) * kPlot; }
  double y(float v) const {
    const double t = (std::log10(static_cast<double>(v)) - decades.first) / decades.count();
    return panel.bottom - t * panel.height();
  }
};

// The grid lines of the decades and their labels (1e-3, 1e0, ...): at most
// about 8 labels; beyond 24 decades a grid line for each label only.
void decade_grid(std::string& out, const Panel& p, const Decades& d) {
  const int decades = d.count();
  const int label_every = std::max(1, (decades + 7) / 8);
  for (int e = d.first; e <= d.last; ++e) {
    if ((e - d.first) % label_every != 0 && decades > 24) continue;
    const double y = p.bottom - static_cast<double>(e - d.first) / decades * p.height();
    Panel::grid_line(out, y,
                     (e - d.first) % label_every == 0 ? joined({"1e", integer_text(e)}) : std::string());
  }
}

// The singular values from `from` to `to` (exclusive) as one path of class
// `cls`, broken where a value cannot be drawn; where there are more values
// than pixels across the plot, the first and the last drawable value at
// each pixel.
void value_path(std::string& out, std::span<const float> values, std::size_t from, std::size_t to,
                std::string_view cls, const ValueScale& scale) {
  const std::size_t n = values.size();
  const auto pixels = static_cast<std::size_t>(kPlot);
  const auto pixel_of = [&](std::size_t k) { return n > pixels ? k * pixels / n : k; };
  out.append("<path class=\"");
  out.append(cls);
  out.append("\" d=\"");
  bool down = false;
  const auto point = [&](std::size_t k) {
    out.push_back(down ? 'L' : 'M');
    coordinate(out, scale.x(static_cast<double>(k) + 0.5));
    out.push_back(' ');
    coordinate(out, scale.y(values[k]));
    down = true;
  };
  std::size_t k = from;
  while (k < to) {
    if (!drawable(values[k])) {
      down = false;
      ++k;
      continue;
    }
    // The drawable values from k on at k's pixel.
    std::size_t last = k;
    while (last + 1 < to && pixel_of(last + 1) == pixel_of(k) && drawable(values[last + 1])) ++last;
    point(k);
    if (last != k) point(last);
    k = last + 1;
  }
  out.append("\"/>\n");
}

// A point of a singular value, filled within the solution space, hollow
// beyond it.
void value_point(std::string& out, bool within, double x, double y) {
  out.append(within ? R"(<circle class="value" r="2.5")" : R"(<circle class="value beyond" r="2.5")");
  attribute(out, "cx", x);
  attribute(out, "cy", y);
  out.append("/>\n");
}

// The points of the drawable `values`, the first `inside` of them within
// the solution space, and the key of the two kinds above the plot.
void value_points(std::string& out, std::span<const float> values, std::size_t inside,
                  const ValueScale& scale) {
  for (std::size_t k = 0; k < values.size(); ++k)
    if (drawable(values[k]))
      value_point(out, k < inside, scale.x(static_cast<double>(k) + 0.5), scale.y(values[k]));
  const double y = scale.panel.top - kSpacing.heading;
  out.append(R"(<circle class="value key" r="2.5")");
  attribute(out, "cx", kKeyWithin);
  attribute(out, "cy", y - kPointRise);
  out.append("/>\n");
  text_at(out, kKeyWithin + kKeyText, y, "", "tick", "within the solution space");
  out.append(R"(<circle class="value beyond key" r="2.5")");
  attribute(out, "cx", kKeyBeyond);
  attribute(out, "cy", y - kPointRise);
  out.append("/>\n");
  text_at(out, kKeyBeyond + kKeyText, y, "", "tick", "beyond it");
}

// The dimension of the solution space: a line at `x`, between its last
// value and the next, and its text beside it, on the side with more room.
void dimension_mark(std::string& out, const Panel& p, double x, std::int32_t dimension) {
  out.append(R"(<path class="dimension" d="M)");
  coordinate(out, x);
  out.push_back(' ');
  coordinate(out, p.top - kSpacing.mark);
  out.append("V");
  coordinate(out, p.bottom);
  out.append("\"/>\n");
  const bool right = x > (kLeft + kRight) / 2;
  text_at(out, right ? x - kSpacing.mark : x + kSpacing.mark, p.top + kSpacing.mark, right ? "end" : "start",
          "mark", joined({"solution-space dimension ", integer_text(dimension)}));
}

void singular_panel(std::string& out, const ExportRun& run, const Geometry& g) {
  const std::size_t n = run.singular.size();
  const Panel& p = g.values;
  const std::size_t inside = solution_columns(run.dimension, n);
  const ValueScale scale{p, n, decades_of(run.singular)};
  out.append("<g id=\"singular-values\">\n");
  p.frame(out, "1. Singular values, on a logarithmic axis", "singular value");
  decade_grid(out, p, scale.decades);
  p.axis_label(out, kSpacing.values_label, "singular value number");
  if (n != 0) {
    p.number_ticks(out, n);
    // Within the solution space a solid line and filled points, beyond it a
    // dashed line and hollow points; the beyond line starts at the last
    // value within, so that the line goes on.
    value_path(out, run.singular, 0, inside, "values", scale);
    value_path(out, run.singular, inside == 0 ? 0 : inside - 1, n, "values beyond", scale);
    if (n <= 100) value_points(out, run.singular, inside, scale);
  }
  if (!g.note.empty()) text_at(out, kLeft, p.bottom + kSpacing.note, "", "label note", g.note);
  dimension_mark(out, p, scale.x(static_cast<double>(inside)), run.dimension);
  out.append("</g>\n");
}

struct Bar {
  std::size_t first = 0;  // ranks, from 0
  std::size_t last = 0;
  double value = 0.0;  // identifiability, the mean over a group
  std::array<double, kShareBands> shares{};
};

double drawn_value(double v) { return std::isnan(v) ? 0.0 : v; }

// The identifiability axis: 0 to 1 in quarters while the bars stay within
// 1, beyond that in steps of 1, 2 or 5 times a power of ten up to the first
// step at or above the highest bar.
struct ValueAxis {
  double step = 0.25;
  int steps = 4;
  double top() const { return step * steps; }
};

ValueAxis value_axis(double highest) {
  ValueAxis axis;
  if (!(highest > 1) || !std::isfinite(highest)) return axis;
  for (int power = 0;; ++power) {
    for (const double m : {1.0, 2.0, 5.0}) {
      const double step = m * std::pow(10.0, power);
      const double steps = std::ceil(highest / step);
      if (steps <= 5) {
        axis.step = step;
        axis.steps = static_cast<int>(steps);
        return axis;
      }
    }
  }
}

// Ranks: the rows, most identifiable first, control-file order among
// equals.
std::vector<std::size_t> ranked_rows(const ExportRun& run) {
  std::vector<std::size_t> order(run.rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return drawn_value(run.rows[a].identifiability) > drawn_value(run.rows[b].identifiability);
  });
  return order;
}

// `count` bars of the ranked rows `order`: each the mean of its ranks'
// identifiability and of their shares in the first `bands` bands.
std::vector<Bar> ranked_bars(const ExportRun& run, std::span<const std::size_t> order, std::size_t count,
                             std::size_t bands) {
  const std::size_t n = order.size();
  std::vector<Bar> bars(count);
  for (std::size_t b = 0; b < count; ++b) {
    Bar& bar = bars[b];
    bar.first = b * n / count;
    bar.last = (b + 1) * n / count - 1;
    for (std::size_t r = bar.first; r <= bar.last; ++r) {
      const std::size_t k = order[r];
      bar.value += drawn_value(run.rows[k].identifiability);
      for (std::size_t band = 0; band < bands; ++band) bar.shares[band] += run.rows[k].shares[band];
    }
    const auto members = static_cast<double>(bar.last - bar.first + 1);
    bar.value /= members;
    for (double& s : bar.shares) s /= members;
  }
  return bars;
}

// The highest finite value of the bars, 0 for none.
double highest_bar(std::span<const Bar> bars) {
  double highest = 0;
  for (const Bar& bar : bars)
    if (std::isfinite(bar.value)) highest = std::max(highest, bar.value);
  return highest;
}

// Where the bars stand in their panel: bar b from x(b), `width` wide, its
// coloured shares `gap` narrower (a gap between bars wide enough to tell
// apart); a value v at y(v), on the axis from 0 to `top`.
struct BarScale {
  const Panel& panel;
  double top = 1;
  double width = 0;
  double gap = 0;
  double x(std::size_t b) const { return kLeft + static_cast<double>(b) * width; }
  double y(double v) const {
    if (!(v > 0)) return panel.bottom;
    return panel.bottom - std::min(v, top) / top * panel.height();
  }
};

// The ticks of the identifiability axis, a grid line for each but 0.
void identifiability_ticks(std::string& out, const ValueAxis& axis, const BarScale& scale) {
  for (int t = 0; t <= axis.steps; ++t) {
    std::string label;
    append_number(label, axis.step * t);
    if (t == 0)
      Panel::tick_label(out, scale.panel.bottom, label);
    else
      Panel::grid_line(out, scale.y(axis.step * t), label);
  }
}

// The shares of the bars, one path for each of the `bands` bands.
void share_paths(std::string& out, std::span<const Bar> bars, std::size_t bands, const BarScale& scale) {
  for (std::size_t band = 0; band < bands; ++band) {
    out.append("<path class=\"share s");
    append_integer(out, static_cast<std::int64_t>(band));
    out.append("\" d=\"");
    for (std::size_t b = 0; b < bars.size(); ++b) {
      double below = 0;
      for (std::size_t s = 0; s < band; ++s) below += bars[b].shares[s];
      const double y0 = scale.y(below);
      const double y1 = scale.y(below + bars[b].shares[band]);
      if (y0 - y1 < 0.05) continue;
      const double x = scale.x(b) + scale.gap / 2;
      out.push_back('M');
      coordinate(out, x, 1);
      out.push_back(' ');
      coordinate(out, y0, 1);
      out.push_back('v');
      coordinate(out, y1 - y0, 1);
      out.push_back('h');
      coordinate(out, scale.width - scale.gap, 1);
      out.push_back('v');
      coordinate(out, y0 - y1, 1);
      out.push_back('z');
    }
    out.append("\"/>\n");
  }
}

// The bars' outlines, each with its value, its ranks and a title that
// names its parameter (or its ranks, where `grouped` bars share them).
void bar_outlines(std::string& out, const ExportRun& run, std::span<const std::size_t> order,
                  std::span<const Bar> bars, bool grouped, const BarScale& scale) {
  out.append("<g id=\"bars\">\n");
  for (std::size_t b = 0; b < bars.size(); ++b) {
    const Bar& bar = bars[b];
    const double y = scale.y(bar.value);
    out.append("<rect class=\"bar\"");
    attribute(out, "x", scale.x(b));
    attribute(out, "y", y);
    attribute(out, "width", scale.width);
    attribute(out, "height", scale.panel.bottom - y);
    out.append(" data-value=\"");
    append_number(out, bar.value);
    out.append("\" data-ranks=\"");
    append_integer(out, static_cast<std::int64_t>(bar.first + 1));
    if (grouped) {
      out.push_back('-');
      append_integer(out, static_cast<std::int64_t>(bar.last + 1));
    }
    out.append("\"><title>");
    if (grouped) {
      out.append("ranks ");
      append_integer(out, static_cast<std::int64_t>(bar.first + 1));
      out.append(" to ");
      append_integer(out, static_cast<std::int64_t>(bar.last + 1));
      out.append(": mean identifiability ");
    } else {
      append_markup(out, run.rows[order[b]].name);
      out.append(": identifiability ");
    }
    char shown[32];
    const int length = std::snprintf(shown, sizeof shown, "%.6g", bar.value);
    out.append(shown, static_cast<std::size_t>(length));
    out.append("</title></rect>\n");
  }
  out.append("</g>\n");
}

// Upright names hanging from the axis in a font of `font` pixels, each
// centred under its bar.
void bar_names(std::string& out, const ExportRun& run, std::span<const std::size_t> order, double font,
               const BarScale& scale) {
  for (std::size_t b = 0; b < order.size(); ++b) {
    out.append(R"(<text class="bar-name" text-anchor="end" transform="translate()");
    coordinate(out, kLeft + (static_cast<double>(b) + 0.5) * scale.width + 0.35 * font);
    out.push_back(' ');
    coordinate(out, scale.panel.bottom + kSpacing.names_gap);
    out.append(") rotate(-90)\">");
    append_markup(out, run.rows[order[b]].name);
    out.append("</text>\n");
  }
}

// The legend under the bars: the eigenvectors of each band, or that none
// lies within the solution space.
void legend(std::string& out, const Geometry& g, std::size_t bands) {
  if (bands == 0) {
    text_at(out, kLeft, g.legend_y, "", "label", "No eigenvector lies within the solution space.");
    return;
  }
  text_at(out, kLeft, g.legend_y, "", "label", "Share of eigenvector:");
  for (std::size_t band = 0; band < bands; ++band) {
    const auto [x, y] = g.legend[band];
    out.append("<rect class=\"share s");
    append_integer(out, static_cast<std::int64_t>(band));
    out.append("\"");
    attribute(out, "x", x);
    attribute(out, "y", y - 10);
    out.append(" width=\"12\" height=\"12\"/>\n");
    text_at(out, x + kLegendText, y, "", "tick", g.legend_labels[band]);
  }
}

void bars_panel(std::string& out, const ExportRun& run, const Geometry& g) {
  const std::size_t n = run.rows.size();
  const std::size_t bands = share_bands(solution_columns(run.dimension, run.singular.size()));
  const Panel& p = g.bars;
  const std::size_t count = g.bar_count;
  const std::vector<std::size_t> order = ranked_rows(run);
  const std::vector<Bar> bars = ranked_bars(run, order, count, bands);
  const ValueAxis axis = value_axis(highest_bar(bars));
  const double width = count == 0 ? 0 : kPlot / static_cast<double>(count);
  const BarScale scale{p, axis.top(), width, width >= 4 ? width * 0.15 : 0};
  const bool grouped = count < n;

  out.append("<g id=\"identifiability\">\n");
  p.frame(out, "2. Identifiability of the parameters, most identifiable first", "identifiability");
  identifiability_ticks(out, axis, scale);
  share_paths(out, bars, bands, scale);
  bar_outlines(out, run, order, bars, grouped, scale);
  if (g.name_font != 0) {
    bar_names(out, run, order, g.name_font, scale);
  } else if (count != 0) {
    p.number_ticks(out, n);
    p.axis_label(out, kSpacing.ranks_label,
                 grouped ? joined({"parameter rank (", integer_text(n), " parameters in ",
                                   integer_text(count), " bars of neighbouring ranks, each bar their mean)"})
                         : std::string("parameter rank"));
  }
  legend(out, g, bands);
  out.append("</g>\n");
}

// The colour of band `band` of `bands`: spread over the ramp.
std::string_view band_colour(std::size_t band, std::size_t bands) {
  if (bands <= 1) return kRamp[3];
  return kRamp[(band * (kRamp.size() - 1) * 2 + (bands - 1)) / ((bands - 1) * 2)];
}

}  // namespace

void append_chart(std::string& out, const ExportRun& run) {
  const std::string title = title_text(run);
  const std::string subtitle = subtitle_text(run);
  const Geometry g = chart_geometry(run, title, subtitle);
  out.append(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 )");
  coordinate(out, kWidth);
  out.push_back(' ');
  coordinate(out, g.height);
  out.append("\" width=\"");
  coordinate(out, kWidth);
  out.append("\" height=\"");
  coordinate(out, g.height);
  out.append("\" font-family=\"sans-serif\" role=\"img\">\n");
  out.append("<title>");
  append_markup(out, title);
  out.append(
      "</title>\n<style>\n"
      ".heading{font-size:15px;font-weight:bold}.title{font-size:17px;font-weight:bold}"
      ".label{font-size:13px}.tick{font-size:10px}.mark{font-size:12px;fill:#D55E00}\n"
      ".axis{fill:none;stroke:#000}.grid{fill:none;stroke:#ccc;stroke-width:.5}"
      ".values{fill:none;stroke:#0072B2;stroke-width:1.5}.values.beyond{stroke-width:1;stroke-dasharray:4 3}"
      ".value{fill:#0072B2;stroke:#0072B2;stroke-width:1.2}.value.beyond{fill:#fff}"
      ".dimension{fill:none;stroke:#D55E00;stroke-width:1.5;stroke-dasharray:5 3}"
      ".bar{fill:#000;fill-opacity:0;stroke:none}");
  if (g.name_font != 0) {
    out.append(".bar-name{font-family:monospace;font-size:");
    coordinate(out, g.name_font);
    out.append("px}");
  }
  out.push_back('\n');
  const std::size_t bands = share_bands(solution_columns(run.dimension, run.singular.size()));
  for (std::size_t band = 0; band < bands; ++band) {
    out.append(".s");
    append_integer(out, static_cast<std::int64_t>(band));
    out.append("{fill:");
    out.append(band_colour(band, bands));
    out.push_back('}');
  }
  out.append("\n</style>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n");
  for (std::size_t i = 0; i < g.title.size(); ++i)
    text_at(out, kLeft, g.title_y + 22 * static_cast<double>(i), "", "title", g.title[i]);
  for (std::size_t i = 0; i < g.subtitle.size(); ++i)
    text_at(out, kLeft, g.subtitle_y + 17 * static_cast<double>(i), "", "label subtitle", g.subtitle[i]);
  singular_panel(out, run, g);
  bars_panel(out, run, g);
  out.append("</svg>\n");
}

std::string svg_text(const ExportRun& run) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  append_chart(out, run);
  return out;
}

}  // namespace eigspan
