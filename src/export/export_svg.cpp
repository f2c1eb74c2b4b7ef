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

#include "export_chart.h"
#include "export_data.h"

namespace eigspan {

namespace {

// The page, in CSS pixels (the SVG's user units).
constexpr double kWidth = 960;
// Both panels share these edges, so the plot is 850 units wide. The 80 units on the left hold the
// tick labels and the upright axis titles.
constexpr double kLeft = 80;
constexpr double kRight = 930;
constexpr double kPlot = kRight - kLeft;
// Panel 1, the singular values.
constexpr double kValuesTop = 100;
// y grows downwards in SVG, so the bottom is the larger number and a larger value gets a smaller
// y.
constexpr double kValuesBottom = 290;
// Panel 2, the identifiability.
constexpr double kBarsTop = 380;
constexpr double kBarsBottom = 610;
// Bars drawn at most, one for each parameter; beyond, neighbouring ranks
// share a bar, in at most kGroupedBars bars.
constexpr std::size_t kMaxBars = 1000;
// The count drops at the limit: 1000 parameters get 1000 bars, while 1001 get 500 bars of two or
// three ranks each.
constexpr std::size_t kGroupedBars = 500;
// Width from which a bar's name is written under it.
constexpr double kNameWidth = 12;
// The bands of eigenvectors, coloured from a colour-blind-safe palette.
constexpr std::array<std::string_view, kShareBands> kPalette = {"#0072B2", "#E69F00", "#009E73", "#CC79A7",
                                                                "#56B4E9", "#D55E00", "#F0E442", "#000000"};

// A coordinate with at most `decimals` decimals (trailing zeros dropped).
void coordinate(std::string& out, double value, int decimals = 2) {
  // The printed length is used as the length of the view, so a value must fit in 31 characters, as
  // coordinates on this page do.
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string_view s(text, static_cast<std::size_t>(n));
  // Zeros go only while a point is present, so 930.00 becomes 930 and not 93; 122.50 becomes
  // 122.5.
  while (s.find('.') != std::string_view::npos && (s.back() == '0' || s.back() == '.')) {
    const bool dot = s.back() == '.';
    s.remove_suffix(1);
    if (dot) break;
  }
  // A tiny negative value such as -0.001 prints as -0.00 and is cut to -0 by the loop.
  if (s == "-0") s = "0";
  out.append(s);
}

// Starts with a space, so it can follow the element's name or another attribute directly.
void attribute(std::string& out, std::string_view name, double value) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  coordinate(out, value);
  out.push_back('"');
}

// A horizontal grid line across the plot at `y`.
void grid_line(std::string& out, double y) {
  out.append(R"(<path class="grid" d="M)");
  coordinate(out, kLeft);
  out.push_back(' ');
  coordinate(out, y);
  out.append("H");
  coordinate(out, kRight);
  out.append("\"/>\n");
}

// An empty anchor or class leaves the attribute out, and SVG then starts the text at x. Only the
// text goes through append_markup; anchor and class are written raw and must be plain words.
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

std::string integer_text(std::int64_t value) {
  std::string s;
  append_integer(s, value);
  return s;
}

// The pieces put together, appended one by one (no operator+ on
// temporaries, which g++ 12 at -O3 warns about falsely).
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string s;
  for (const std::string_view piece : pieces) s.append(piece);
  return s;
}

std::string count_text(std::size_t value) { return integer_text(static_cast<std::int64_t>(value)); }

// A step of 1, 2 or 5 times a power of ten that gives at most `most` ticks
// over `count`.
std::size_t tick_step(std::size_t count, std::size_t most) {
  // Tries 1, 2, 5, 10, 20 and so on. The quotient is the number of multiples up to count: for 45
  // and 10 it is 45, 22, then 9, so the step is 5. Staying below `most` leaves room for the extra
  // tick that callers put at 1. `most` must be at least 1, or the search never ends.
  std::size_t step = 1;
  for (;;) {
    for (const std::size_t m : {std::size_t{1}, std::size_t{2}, std::size_t{5}})
      if (count / (step * m) < most) return step * m;
    step *= 10;
  }
}

// Gives each value a slot of equal width and puts its point in the middle, so slot edges fall
// between values. With ten values a slot is 85 wide: the first point is at 122.5, and a line after
// the third value is at 335.
void singular_panel(std::string& out, const ExportRun& run) {
  const std::size_t n = run.singular.size();
  out.append("<g id=\"singular-values\">\n");
  text_at(out, kLeft, kValuesTop - 22, "", "heading", "1. Singular values, on a logarithmic axis");
  // The decades that the positive values span.
  double low = HUGE_VAL;
  // The limits start the wrong way round, so low stays above high when no value is positive and
  // finite; the axis then runs from 1e0 to 1e1.
  double high = -HUGE_VAL;
  for (const float v : run.singular) {
    if (v > 0 && std::isfinite(v)) {
      low = std::min(low, std::log10(static_cast<double>(v)));
      high = std::max(high, std::log10(static_cast<double>(v)));
    }
  }
  int first = 0;
  int last = 1;
  // Widens the range to whole decades: values from 0.03 to 250 have logarithms of about -1.52 and
  // 2.40, which give -2 to 3, five decades.
  if (low <= high) {
    first = static_cast<int>(std::floor(low));
    last = static_cast<int>(std::ceil(high));
    // Values that all equal one power of ten, say 100, give 2 for both ends. The extra decade
    // keeps y_of from dividing by zero.
    if (last == first) ++last;
  }
  const int decades = last - first;
  const auto y_of = [&](float v) {
    // Written as a negation so that NaN lands on the bottom line with zero and negative values;
    // the next test would send it to the top with infinity.
    if (!(v > 0)) return kValuesBottom;
    if (!std::isfinite(v)) return kValuesTop;
    // With five decades from -2, the value 10 gives t = 0.6 and y = 290 - 0.6 * 190 = 176.
    const double t = (std::log10(static_cast<double>(v)) - first) / decades;
    return kValuesBottom - t * (kValuesBottom - kValuesTop);
  };
  // Without values the fraction is taken as 0, which avoids 0 / 0 and puts the dimension line on
  // the left edge.
  const auto x_of = [&](double i) {  // i from 0 (before the first value) to n
    return kLeft + (n == 0 ? 0 : i / static_cast<double>(n)) * kPlot;
  };
  // Axes, decades and their labels.
  out.append(R"(<path class="axis" d="M)");
  coordinate(out, kLeft);
  out.push_back(' ');
  coordinate(out, kValuesTop);
  out.append("V");
  coordinate(out, kValuesBottom);
  out.append("H");
  coordinate(out, kRight);
  out.append("\"/>\n");
  // Divides by eight, rounding up: 20 decades give 3, so every third decade is labelled, while
  // each one still gets its grid line.
  const int label_every = std::max(1, (decades + 7) / 8);
  for (int d = first; d <= last; ++d) {
    const double y = kValuesBottom - static_cast<double>(d - first) / decades * (kValuesBottom - kValuesTop);
    grid_line(out, y);
    if ((d - first) % label_every == 0)
      text_at(out, kLeft - 6, y + 4, "end", "tick", joined({"1e", integer_text(d)}));
  }
  text_at(out, (kLeft + kRight) / 2, kValuesBottom + 32, "middle", "label", "singular value number");
  // Written out by hand because text_at has no transform. The text turns about the translated
  // point and reads upwards.
  out.append(R"(<text class="label" text-anchor="middle" transform="translate(24 )");
  coordinate(out, (kValuesTop + kValuesBottom) / 2);
  out.append(") rotate(-90)\">singular value</text>\n");
  if (n != 0) {
    const std::size_t step = tick_step(n, 10);
    // Ticks count values from 1, so tick i belongs to index i - 1, whose middle is at i - 0.5.
    for (std::size_t i = step; i <= n; i += step)
      text_at(out, x_of(static_cast<double>(i) - 0.5), kValuesBottom + 16, "middle", "tick",
              integer_text(static_cast<std::int64_t>(i)));
    // The loop starts at step, so a larger step would leave the first value without a number; with
    // step 1 the loop has written it already.
    if (step > 1) text_at(out, x_of(0.5), kValuesBottom + 16, "middle", "tick", "1");
    // The values, at most two points for each pixel column: the first and
    // the last value that falls in it.
    out.append(R"(<polyline class="values" points=")");
    const auto columns = static_cast<std::size_t>(kPlot);
    std::size_t i = 0;
    while (i < n) {
      std::size_t j = i;
      if (n > columns) {
        // With 2000 values in 850 columns, indices 0, 1 and 2 all give column 0 and index 3 gives
        // column 1, so points 0 and 2 are drawn and 1 is left out.
        const std::size_t column = i * columns / n;
        while (j + 1 < n && (j + 1) * columns / n == column) ++j;
      }
      const auto point = [&](std::size_t k) {
        coordinate(out, x_of(static_cast<double>(k) + 0.5));
        out.push_back(',');
        coordinate(out, y_of(run.singular[k]));
        out.push_back(' ');
      };
      point(i);
      if (j != i) point(j);
      // Continues after the last value of the column, so the loop moves on by at least one value
      // each time.
      i = j + 1;
    }
    out.append("\"/>\n");
    // Up to 100 values lie at least 8.5 units apart, so dots of radius 2.5 do not touch. They also
    // make a single value visible, for which the line has no length.
    if (n <= 100) {
      for (std::size_t k = 0; k < n; ++k) {
        out.append(R"(<circle class="value" r="2.5")");
        attribute(out, "cx", x_of(static_cast<double>(k) + 0.5));
        attribute(out, "cy", y_of(run.singular[k]));
        out.append("/>\n");
      }
    }
  }
  // The dimension of the solution space, between its last value and the
  // next.
  const double marked = static_cast<double>(solution_columns(run.dimension, n));
  const double x = x_of(marked);
  out.append(R"(<path class="dimension" d="M)");
  coordinate(out, x);
  out.push_back(' ');
  coordinate(out, kValuesTop - 6);
  out.append("V");
  coordinate(out, kValuesBottom);
  out.append("\"/>\n");
  // Past the middle of the plot the label goes to the left of the line, so that it does not run
  // over the right edge.
  const bool right = x > (kLeft + kRight) / 2;
  text_at(out, right ? x - 6 : x + 6, kValuesTop + 6, right ? "end" : "start", "mark",
          joined({"solution-space dimension ", integer_text(run.dimension)}));
  out.append("</g>\n");
}

// One drawn bar, for a single parameter or a group. first and last are both included and index the
// ranking, not run.rows. value and shares are collected as sums and then divided into means; bands
// not in use stay 0.
struct Bar {
  std::size_t first = 0;  // ranks, from 0
  std::size_t last = 0;
  double value = 0.0;  // identifiability, the mean over a group
  std::array<double, kPalette.size()> shares{};
};

// NaN compares false with everything, which would break the order that the sort relies on, and one
// NaN would spoil a group's sum.
double drawn_value(double v) { return std::isnan(v) ? 0.0 : v; }

// Ranks the rows, gathers them into bars, scales the axis and then draws from the bars alone, so
// single and grouped bars take the same path. `order` leads from a rank to its row. Without rows
// there are no bars and only the axis, the ticks and the legend remain.
void bars_panel(std::string& out, const ExportRun& run) {
  const std::size_t n = run.rows.size();
  const std::size_t columns = solution_columns(run.dimension, run.singular.size());
  const std::size_t bands = share_bands(columns);

  // Ranks: most identifiable first, control-file order among equals.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return drawn_value(run.rows[a].identifiability) > drawn_value(run.rows[b].identifiability);
  });

  const std::size_t count = n <= kMaxBars ? n : kGroupedBars;
  std::vector<Bar> bars(count);
  for (std::size_t b = 0; b < count; ++b) {
    Bar& bar = bars[b];
    // Each bar begins right after the one before, so no rank is lost or counted twice. With 1250
    // rows in 500 bars, bar 0 takes ranks 0 and 1 and bar 1 takes 2 to 4. Since n is never below
    // count, no bar is empty.
    bar.first = b * n / count;
    bar.last = (b + 1) * n / count - 1;
    for (std::size_t r = bar.first; r <= bar.last; ++r) {
      const std::size_t k = order[r];
      bar.value += drawn_value(run.rows[k].identifiability);
      for (std::size_t band = 0; band < bands; ++band) bar.shares[band] += run.rows[k].shares[band];
    }
    // A NaN counts as a member with value 0, so it lowers the mean of its group.
    const auto members = static_cast<double>(bar.last - bar.first + 1);
    bar.value /= members;
    for (double& s : bar.shares) s /= members;
  }
  // The axis reaches at least 1 and grows only for a larger finite bar. An infinite bar does not
  // stretch it; y_of cuts that one off at the top.
  double top = 1.0;
  for (const Bar& bar : bars)
    if (std::isfinite(bar.value)) top = std::max(top, bar.value);
  const auto y_of = [&](double v) {
    if (!(v > 0)) return kBarsBottom;
    return kBarsBottom - std::min(v, top) / top * (kBarsBottom - kBarsTop);
  };
  const double width = count == 0 ? 0 : kPlot / static_cast<double>(count);
  const double gap = width >= 4 ? width * 0.15 : 0;  // between bars wide enough to tell apart
  const bool grouped = count < n;

  out.append("<g id=\"identifiability\">\n");
  text_at(out, kLeft, kBarsTop - 22, "", "heading",
          "2. Identifiability of the parameters, most identifiable first");
  out.append(R"(<path class="axis" d="M)");
  coordinate(out, kLeft);
  out.push_back(' ');
  coordinate(out, kBarsTop);
  out.append("V");
  coordinate(out, kBarsBottom);
  out.append("H");
  coordinate(out, kRight);
  out.append("\"/>\n");
  for (int t = 0; t <= 4; ++t) {
    const double v = top * t / 4;
    const double y = y_of(v);
    if (t > 0) grid_line(out, y);
    std::string label;
    // Rounded to three decimals to keep the labels short: a quarter of 1.2345 shows as 0.309.
    append_number(label, std::round(v * 1000) / 1000);
    text_at(out, kLeft - 6, y + 4, "end", "tick", label);
  }
  out.append(R"(<text class="label" text-anchor="middle" transform="translate(24 )");
  coordinate(out, (kBarsTop + kBarsBottom) / 2);
  out.append(") rotate(-90)\">identifiability</text>\n");

  // The shares, one path for each band.
  for (std::size_t band = 0; band < bands; ++band) {
    // The class s0, s1 and so on takes its colour from the rules that append_chart writes from
    // kPalette; the legend uses the same classes.
    out.append("<path class=\"share s");
    append_integer(out, static_cast<std::int64_t>(band));
    out.append("\" d=\"");
    for (std::size_t b = 0; b < count; ++b) {
      // Bands are stacked, so each starts where the sum of the lower ones ends. Shares of 0.3 and
      // 0.2 with top 1 put the second band between y 541 and 495.
      double below = 0;
      for (std::size_t s = 0; s < band; ++s) below += bars[b].shares[s];
      const double y0 = y_of(below);
      const double y1 = y_of(below + bars[b].shares[band]);
      // Pieces this thin would hardly show at one decimal, and leaving them out keeps the path
      // short.
      if (y0 - y1 < 0.05) continue;
      const double x = kLeft + static_cast<double>(b) * width + gap / 2;
      // Only the start is absolute. The steps after it are relative: up by the height, across,
      // down again and closed.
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
    // The rectangle is invisible but filled, with opacity 0, so it lies over the shares and still
    // catches the pointer, which lets a browser show its title. It takes the full width, gap
    // included.
    out.append("<rect class=\"bar\"");
    attribute(out, "x", kLeft + static_cast<double>(b) * width);
    attribute(out, "y", y);
    attribute(out, "width", width);
    attribute(out, "height", kBarsBottom - y);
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
      // Without grouping, bar b holds exactly rank b, so order[b] is its row.
      append_markup(out, run.rows[order[b]].name);
      out.append(": identifiability ");
    }
    char shown[32];
    const int length = std::snprintf(shown, sizeof shown, "%.6g", bar.value);
    out.append(shown, static_cast<std::size_t>(length));
    out.append("</title></rect>\n");
  }
  out.append("</g>\n");
  // Reached with at most 70 bars, since 850 / 70 is about 12.1. Grouped bars are only 1.7 wide, so
  // each bar here is one parameter with its own name.
  if (width >= kNameWidth) {
    for (std::size_t b = 0; b < count; ++b) {
      // The name ends at its bar and hangs down to the left, so long names do not run into the
      // plot.
      out.append(R"(<text class="name" text-anchor="end" transform="translate()");
      coordinate(out, kLeft + (static_cast<double>(b) + 0.5) * width + 3);
      out.push_back(' ');
      coordinate(out, kBarsBottom + 8);
      out.append(") rotate(-60)\">");
      append_markup(out, run.rows[order[b]].name);
      out.append("</text>\n");
    }
  } else if (count != 0) {
    // The ticks are spread over n ranks, not over the bars, so grouped bars still show true ranks:
    // 1200 parameters get a tick at every 200.
    const std::size_t step = tick_step(n, 10);
    for (std::size_t r = step; r <= n; r += step) {
      const double x = kLeft + (static_cast<double>(r) - 0.5) / static_cast<double>(n) * kPlot;
      text_at(out, x, kBarsBottom + 16, "middle", "tick", integer_text(static_cast<std::int64_t>(r)));
    }
    if (step > 1)
      text_at(out, kLeft + 0.5 / static_cast<double>(n) * kPlot, kBarsBottom + 16, "middle", "tick", "1");
    text_at(out, (kLeft + kRight) / 2, kBarsBottom + 36, "middle", "label",
            grouped ? joined({"parameter rank (", count_text(n), " parameters in ", count_text(count),
                              " bars of neighbouring ranks, each bar their mean)"})
                    : std::string("parameter rank"));
  }
  // The legend: the bands' eigenvectors.
  constexpr double kLegendY = kBarsBottom + 96;
  if (bands == 0) {
    text_at(out, kLeft, kLegendY, "", "label", "No eigenvector lies within the solution space.");
  } else {
    text_at(out, kLeft, kLegendY, "", "label", "Share of eigenvector:");
    double x = kLeft + 150;
    for (std::size_t band = 0; band < bands; ++band) {
      // Turns positions from 0 with an open end into numbers from 1 with both ends included:
      // starts of 0 and 3 read as 1-3.
      const std::size_t from = band_start(band, bands, columns) + 1;
      const std::size_t to = band_start(band + 1, bands, columns);
      std::string label = integer_text(static_cast<std::int64_t>(from));
      if (to != from) label = joined({label, "-", count_text(to)});
      out.append("<rect class=\"share s");
      append_integer(out, static_cast<std::int64_t>(band));
      out.append("\"");
      attribute(out, "x", x);
      attribute(out, "y", kLegendY - 10);
      out.append(" width=\"12\" height=\"12\"/>\n");
      text_at(out, x + 16, kLegendY, "", "tick", label);
      // There are no font measures here, so the width is estimated at 7 units a character plus 26
      // for the square and spacing: the label 1-3 moves x by 47.
      x += 26 + 7.0 * static_cast<double>(label.size());
    }
  }
  out.append("</g>\n");
}

}  // namespace

// Must stay below the legend, whose text stands at y 706.
double chart_height() { return 740; }

// Writes the svg element without an XML declaration, so that it can stand inside the HTML page
// too. The view box and the size are equal, which makes one unit one CSS pixel until a page scales
// it.
void append_chart(std::string& out, const ExportRun& run) {
  out.append(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 )");
  coordinate(out, kWidth);
  out.push_back(' ');
  coordinate(out, chart_height());
  out.append("\" width=\"");
  coordinate(out, kWidth);
  out.append("\" height=\"");
  coordinate(out, chart_height());
  out.append("\" font-family=\"sans-serif\" role=\"img\">\n");
  out.append("<title>Solution space of ");
  append_markup(out, run.control_file);
  out.append(
      "</title>\n<style>\n"
      ".heading{font-size:15px;font-weight:bold}.title{font-size:17px;font-weight:bold}"
      ".label{font-size:13px}.tick,.name{font-size:10px}.mark{font-size:12px;fill:#D55E00}\n"
      ".axis{fill:none;stroke:#000}.grid{fill:none;stroke:#ccc;stroke-width:.5}"
      ".values{fill:none;stroke:#0072B2;stroke-width:1.5}.value{fill:#0072B2}"
      ".dimension{fill:none;stroke:#D55E00;stroke-width:1.5;stroke-dasharray:5 3}"
      ".bar{fill:#000;fill-opacity:0;stroke:none}\n");
  // Writes a rule for each palette entry, whether or not the run uses that many bands.
  for (std::size_t band = 0; band < kPalette.size(); ++band) {
    out.append(".s");
    append_integer(out, static_cast<std::int64_t>(band));
    out.append("{fill:");
    out.append(kPalette[band]);
    out.push_back('}');
  }
  // The white ground comes first because SVG paints in document order and later elements must lie
  // on top.
  out.append("\n</style>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n");
  // The name goes in as it is, since text_at passes its text through append_markup; doing so here
  // as well would treat it twice.
  text_at(out, kLeft, 28, "", "title", joined({"Solution space of ", run.control_file}));
  text_at(out, kLeft, 48, "", "label",
          joined({"SVD file ", run.svd_file, ", optimisation iteration ", integer_text(run.iteration), ", ",
                  count_text(run.rows.size()), " adjustable parameters"}));
  singular_panel(out, run);
  bars_panel(out, run);
  out.append("</svg>\n");
}

std::string svg_text(const ExportRun& run) {
  // An XML declaration is only allowed at the very start of a file, so it is written here and not
  // in append_chart.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  append_chart(out, run);
  return out;
}

}  // namespace eigspan
