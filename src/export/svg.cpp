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

#include "chart.h"
#include "formats.h"
#include "markup.h"
#include "number_text.h"
#include "rows.h"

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

// A panel of the chart: its heading above and its plot's top and bottom
// (the plot spans kLeft to kRight).
struct Panel {
  double top = 0;
  double bottom = 0;
  double height() const { return bottom - top; }
};

// The panel's heading, its two axes and the label of its vertical axis.
void panel_frame(std::string& out, const Panel& panel, std::string_view heading, std::string_view y_label) {
  text_at(out, kLeft, panel.top - 22, "", "heading", heading);
  out.append(R"(<path class="axis" d="M)");
  coordinate(out, kLeft);
  out.push_back(' ');
  coordinate(out, panel.top);
  out.append("V");
  coordinate(out, panel.bottom);
  out.append("H");
  coordinate(out, kRight);
  out.append("\"/>\n");
  out.append(R"(<text class="label" text-anchor="middle" transform="translate(24 )");
  coordinate(out, (panel.top + panel.bottom) / 2);
  out.append(") rotate(-90)\">");
  append_markup(out, y_label);
  out.append("</text>\n");
}

// A horizontal grid line across the plot at `y`, and its tick label.
void grid_line(std::string& out, double y, std::string_view label) {
  out.append(R"(<path class="grid" d="M)");
  coordinate(out, kLeft);
  out.push_back(' ');
  coordinate(out, y);
  out.append("H");
  coordinate(out, kRight);
  out.append("\"/>\n");
  if (!label.empty()) text_at(out, kLeft - 6, y + 4, "end", "tick", label);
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
  double legend_y = 0;                        // the first row's baseline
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
  Geometry g;
  g.title = wrapped(title, kPlot / (kTitleFont * kTitleWidth));
  g.subtitle = wrapped(subtitle, kPlot / (kSubtitleFont * kSubtitleWidth));
  g.title_y = 30;
  g.subtitle_y = g.title_y + 22 * static_cast<double>(g.title.size() - 1) + 22;
  const double header_end = g.subtitle_y + 17 * static_cast<double>(g.subtitle.size() - 1);
  g.values.top = header_end + 54;
  g.values.bottom = g.values.top + 190;
  g.note = undrawn_note(undrawn_values(run.singular));
  const double values_end = g.values.bottom + (g.note.empty() ? 32 : 52);
  g.bars.top = values_end + 72;
  g.bars.bottom = g.bars.top + 230;

  const std::size_t n = run.rows.size();
  g.bar_count = n <= kMaxBars ? n : kGroupedBars;
  const double width = g.bar_count == 0 ? 0 : kPlot / static_cast<double>(g.bar_count);
  const double font = std::min(kNameFont, 0.9 * width);
  g.names_end = g.bars.bottom + 36;  // the ranks and their label
  if (g.bar_count == n && n != 0 && font >= kSmallestNameFont) {
    g.name_font = font;
    double longest = 0;
    for (const ExportRow& row : run.rows) longest = std::max(longest, text_units(row.name));
    g.names_end = std::max(g.bars.bottom + 16, g.bars.bottom + 6 + longest * kMonospaceWidth * font + 2);
  }
  // The legend: entries in rows that fit the plot's width.
  g.legend_y = g.names_end + 30;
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
      y += 20;
    }
    g.legend.push_back({x, y});
    g.legend_labels.push_back(std::move(label));
    x += entry;
  }
  g.height = y + 24;
  return g;
}

// The singular values from `from` to `to` (exclusive) as one path of class
// `cls`, broken where a value cannot be drawn; where there are more values
// than pixel columns, the first and the last drawable value of each column.
template <typename X, typename Y>
void value_path(std::string& out, std::span<const float> values, std::size_t from, std::size_t to,
                std::string_view cls, X x_of, Y y_of) {
  const std::size_t n = values.size();
  const auto columns = static_cast<std::size_t>(kPlot);
  const auto column_of = [&](std::size_t k) { return n > columns ? k * columns / n : k; };
  out.append("<path class=\"");
  out.append(cls);
  out.append("\" d=\"");
  bool down = false;
  const auto point = [&](std::size_t k) {
    out.push_back(down ? 'L' : 'M');
    coordinate(out, x_of(static_cast<double>(k) + 0.5));
    out.push_back(' ');
    coordinate(out, y_of(values[k]));
    down = true;
  };
  std::size_t k = from;
  while (k < to) {
    if (!drawable(values[k])) {
      down = false;
      ++k;
      continue;
    }
    // The drawable values from k on in k's pixel column.
    std::size_t last = k;
    while (last + 1 < to && column_of(last + 1) == column_of(k) && drawable(values[last + 1])) ++last;
    point(k);
    if (last != k) point(last);
    k = last + 1;
  }
  out.append("\"/>\n");
}

void singular_panel(std::string& out, const ExportRun& run, const Geometry& g) {
  const std::size_t n = run.singular.size();
  const Panel& p = g.values;
  const std::size_t inside = solution_columns(run.dimension, n);
  out.append("<g id=\"singular-values\">\n");
  panel_frame(out, p, "1. Singular values, on a logarithmic axis", "singular value");
  // The decades that the drawn values span.
  double low = HUGE_VAL;
  double high = -HUGE_VAL;
  for (const float v : run.singular) {
    if (drawable(v)) {
      low = std::min(low, std::log10(static_cast<double>(v)));
      high = std::max(high, std::log10(static_cast<double>(v)));
    }
  }
  int first = 0;
  int last = 1;
  if (low <= high) {
    first = static_cast<int>(std::floor(low));
    last = static_cast<int>(std::ceil(high));
    if (last == first) ++last;
  }
  const int decades = last - first;
  const auto y_of = [&](float v) {
    const double t = (std::log10(static_cast<double>(v)) - first) / decades;
    return p.bottom - t * p.height();
  };
  const auto x_of = [&](double i) {  // i from 0 (before the first value) to n
    return kLeft + (n == 0 ? 0 : i / static_cast<double>(n)) * kPlot;
  };
  const int label_every = std::max(1, (decades + 7) / 8);
  for (int d = first; d <= last; ++d) {
    if ((d - first) % label_every != 0 && decades > 24) continue;  // a grid line for each label only
    const double y = p.bottom - static_cast<double>(d - first) / decades * p.height();
    grid_line(out, y, (d - first) % label_every == 0 ? joined({"1e", integer_text(d)}) : std::string());
  }
  text_at(out, (kLeft + kRight) / 2, p.bottom + 32, "middle", "label", "singular value number");
  if (n != 0) {
    const std::size_t step = tick_step(n, 10);
    for (std::size_t i = step; i <= n; i += step)
      text_at(out, x_of(static_cast<double>(i) - 0.5), p.bottom + 16, "middle", "tick",
              integer_text(i));
    if (step > 1) text_at(out, x_of(0.5), p.bottom + 16, "middle", "tick", "1");
    // Within the solution space a solid line and filled points, beyond it a
    // dashed line and hollow points; the beyond line starts at the last
    // value within, so that the line goes on.
    value_path(out, run.singular, 0, inside, "values", x_of, y_of);
    value_path(out, run.singular, inside == 0 ? 0 : inside - 1, n, "values beyond", x_of, y_of);
    if (n <= 100) {
      for (std::size_t k = 0; k < n; ++k) {
        if (!drawable(run.singular[k])) continue;
        out.append(k < inside ? R"(<circle class="value" r="2.5")"
                              : R"(<circle class="value beyond" r="2.5")");
        attribute(out, "cx", x_of(static_cast<double>(k) + 0.5));
        attribute(out, "cy", y_of(run.singular[k]));
        out.append("/>\n");
      }
      // The key of the two kinds of points.
      const double y = p.top - 22;
      out.append(R"(<circle class="value key" r="2.5")");
      attribute(out, "cx", 600);
      attribute(out, "cy", y - 4);
      out.append("/>\n");
      text_at(out, 608, y, "", "tick", "within the solution space");
      out.append(R"(<circle class="value beyond key" r="2.5")");
      attribute(out, "cx", 760);
      attribute(out, "cy", y - 4);
      out.append("/>\n");
      text_at(out, 768, y, "", "tick", "beyond it");
    }
  }
  if (!g.note.empty()) text_at(out, kLeft, p.bottom + 52, "", "label note", g.note);
  // The dimension of the solution space, between its last value and the
  // next.
  const double x = x_of(static_cast<double>(inside));
  out.append(R"(<path class="dimension" d="M)");
  coordinate(out, x);
  out.push_back(' ');
  coordinate(out, p.top - 6);
  out.append("V");
  coordinate(out, p.bottom);
  out.append("\"/>\n");
  const bool right = x > (kLeft + kRight) / 2;
  text_at(out, right ? x - 6 : x + 6, p.top + 6, right ? "end" : "start", "mark",
          joined({"solution-space dimension ", integer_text(run.dimension)}));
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

void bars_panel(std::string& out, const ExportRun& run, const Geometry& g) {
  const std::size_t n = run.rows.size();
  const std::size_t columns = solution_columns(run.dimension, run.singular.size());
  const std::size_t bands = share_bands(columns);
  const Panel& p = g.bars;

  // Ranks: most identifiable first, control-file order among equals.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return drawn_value(run.rows[a].identifiability) > drawn_value(run.rows[b].identifiability);
  });

  const std::size_t count = g.bar_count;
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
  double highest = 0;
  for (const Bar& bar : bars)
    if (std::isfinite(bar.value)) highest = std::max(highest, bar.value);
  const ValueAxis axis = value_axis(highest);
  const double top = axis.top();
  const auto y_of = [&](double v) {
    if (!(v > 0)) return p.bottom;
    return p.bottom - std::min(v, top) / top * p.height();
  };
  const double width = count == 0 ? 0 : kPlot / static_cast<double>(count);
  const double gap = width >= 4 ? width * 0.15 : 0;  // between bars wide enough to tell apart
  const bool grouped = count < n;

  out.append("<g id=\"identifiability\">\n");
  panel_frame(out, p, "2. Identifiability of the parameters, most identifiable first", "identifiability");
  for (int t = 0; t <= axis.steps; ++t) {
    std::string label;
    append_number(label, axis.step * t);
    if (t == 0)
      text_at(out, kLeft - 6, p.bottom + 4, "end", "tick", label);
    else
      grid_line(out, y_of(axis.step * t), label);
  }

  // The shares, one path for each band.
  for (std::size_t band = 0; band < bands; ++band) {
    out.append("<path class=\"share s");
    append_integer(out, static_cast<std::int64_t>(band));
    out.append("\" d=\"");
    for (std::size_t b = 0; b < count; ++b) {
      double below = 0;
      for (std::size_t s = 0; s < band; ++s) below += bars[b].shares[s];
      const double y0 = y_of(below);
      const double y1 = y_of(below + bars[b].shares[band]);
      if (y0 - y1 < 0.05) continue;
      const double x = kLeft + static_cast<double>(b) * width + gap / 2;
      out.push_back('M');
      coordinate(out, x, 1);
      out.push_back(' ');
      coordinate(out, y0, 1);
      out.push_back('v');
      coordinate(out, y1 - y0, 1);
      out.push_back('h');
      coordinate(out, width - gap, 1);
      out.push_back('v');
      coordinate(out, y0 - y1, 1);
      out.push_back('z');
    }
    out.append("\"/>\n");
  }
  // The bars: outline, value and name (or ranks) for each.
  out.append("<g id=\"bars\">\n");
  for (std::size_t b = 0; b < count; ++b) {
    const Bar& bar = bars[b];
    const double y = y_of(bar.value);
    out.append("<rect class=\"bar\"");
    attribute(out, "x", kLeft + static_cast<double>(b) * width);
    attribute(out, "y", y);
    attribute(out, "width", width);
    attribute(out, "height", p.bottom - y);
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
  if (g.name_font != 0) {
    // Upright names hanging from the axis, each centred under its bar.
    for (std::size_t b = 0; b < count; ++b) {
      out.append(R"(<text class="bar-name" text-anchor="end" transform="translate()");
      coordinate(out, kLeft + (static_cast<double>(b) + 0.5) * width + 0.35 * g.name_font);
      out.push_back(' ');
      coordinate(out, p.bottom + 6);
      out.append(") rotate(-90)\">");
      append_markup(out, run.rows[order[b]].name);
      out.append("</text>\n");
    }
  } else if (count != 0) {
    const std::size_t step = tick_step(n, 10);
    for (std::size_t r = step; r <= n; r += step) {
      const double x = kLeft + (static_cast<double>(r) - 0.5) / static_cast<double>(n) * kPlot;
      text_at(out, x, p.bottom + 16, "middle", "tick", integer_text(r));
    }
    if (step > 1)
      text_at(out, kLeft + 0.5 / static_cast<double>(n) * kPlot, p.bottom + 16, "middle", "tick", "1");
    text_at(out, (kLeft + kRight) / 2, p.bottom + 36, "middle", "label",
            grouped ? joined({"parameter rank (", integer_text(n), " parameters in ", integer_text(count),
                              " bars of neighbouring ranks, each bar their mean)"})
                    : std::string("parameter rank"));
  }
  // The legend: the bands' eigenvectors.
  if (bands == 0) {
    text_at(out, kLeft, g.legend_y, "", "label", "No eigenvector lies within the solution space.");
  } else {
    text_at(out, kLeft, g.legend_y, "", "label", "Share of eigenvector:");
    for (std::size_t band = 0; band < bands; ++band) {
      const auto [x, y] = g.legend[band];
      out.append("<rect class=\"share s");
      append_integer(out, static_cast<std::int64_t>(band));
      out.append("\"");
      attribute(out, "x", x);
      attribute(out, "y", y - 10);
      out.append(" width=\"12\" height=\"12\"/>\n");
      text_at(out, x + 16, y, "", "tick", g.legend_labels[band]);
    }
  }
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
