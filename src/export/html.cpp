// The page of eigspan-export: the chart, the run's figures and a table of
// every parameter that sorts by a column and filters by name, in one file
// that needs nothing else.
#include <charconv>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "export/chart.h"
#include "export/formats.h"
#include "export/markup.h"
#include "export/number_text.h"
#include "export/rows.h"

namespace eigspan {

namespace {

// The table is laid out from its columns' widths alone (a fixed layout,
// which takes the same time for 20,000 rows as for 20); names wrap within
// their column. The header sticks to the top of the window over the rows,
// opaque. Printed on A4, every column fits the page and the singular values
// are there in full.
constexpr std::string_view kStyle = R"(<style>
body{font-family:sans-serif;margin:1.5em;color:#111;background:#fff}
h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.5em}
h1,dd{overflow-wrap:anywhere}
svg{max-width:100%;height:auto;display:block}
dl{display:grid;grid-template-columns:max-content auto;gap:.2em 1em}dt{font-weight:bold}dd{margin:0;min-width:0}
#singular-values-list{font-family:monospace;font-size:.85em;word-spacing:.4em;max-height:7.5em;overflow:auto;border:1px solid #ccc;padding:.3em .5em;margin:.5em 0}
#parameters{border-collapse:separate;border-spacing:0;table-layout:fixed;width:100%;max-width:66em;font-size:.9em}
#parameters th,#parameters td{border-bottom:1px solid #ccc;padding:.15em .4em;text-align:right}
#parameters td{white-space:nowrap;font-variant-numeric:tabular-nums}
#parameters .name,#parameters .text{text-align:left}
#parameters td.name{white-space:normal;overflow-wrap:anywhere;font-family:monospace,monospace}
#parameters th{position:sticky;top:0;z-index:1;background:#eee;vertical-align:bottom}
#parameters th button{font:inherit;font-weight:bold;color:inherit;background:none;border:0;padding:0;margin:0;cursor:pointer;text-align:inherit;width:100%}
#parameters th button:focus-visible{outline:2px solid #0072B2;outline-offset:1px}
#parameters th[aria-sort=ascending] button::after{content:" \25B2"}
#parameters th[aria-sort=descending] button::after{content:" \25BC"}
#parameters tr[hidden]{display:none}
.c-rank{width:4.5em}.c-name{width:10em}.c-text{width:6.5em}.c-number{width:7.5em}.c-vector{width:7.5em}.c-ident{width:8.5em}
#filter{font-size:1em;padding:.2em;width:20em;max-width:100%}
@media print{
@page{size:A4;margin:12mm}
body{margin:0;font-size:10pt}.screen{display:none}
#singular-values-list{max-height:none;overflow:visible;border:0;padding:0}
#parameters{max-width:none;font-size:8pt}#parameters th{position:static}
#parameters th button::after{content:""!important}
tr{break-inside:avoid}svg{break-inside:avoid;width:100%}
}
</style>
)";

// Sorting on a header's button (again: the other way; a click, Enter or
// Space), and filtering of the rows by a text in the parameter's name. A
// number's full value is its cell's title.
constexpr std::string_view kScript = R"(<script>
(function () {
  'use strict';
  var table = document.getElementById('parameters');
  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows);
  var heads = table.tHead.rows[0].cells;
  var filter = document.getElementById('filter');
  var shown = document.getElementById('shown');
  var column = 0;
  var ascending = true;
  function textual(c) { return c === 1 || c === 2; }
  function number(cell) {
    var text = cell.title || cell.textContent;
    if (text === 'inf') return Infinity;
    if (text === '-inf') return -Infinity;
    var v = text === '' ? NaN : Number(text);
    return isNaN(v) ? -Infinity : v;
  }
  function sortBy(c) {
    ascending = c === column ? !ascending : c < 3;
    column = c;
    var keyed = rows.map(function (row, i) {
      var cell = row.cells[c];
      return {row: row, i: i, key: textual(c) ? cell.textContent : number(cell)};
    });
    keyed.sort(function (a, b) {
      var d = a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
      return (ascending ? d : -d) || a.i - b.i;
    });
    table.removeChild(body);  // rows move faster outside the document
    keyed.forEach(function (e) { body.appendChild(e.row); });
    table.appendChild(body);
    for (var h = 0; h < heads.length; ++h)
      heads[h].setAttribute('aria-sort', h === c ? (ascending ? 'ascending' : 'descending') : 'none');
  }
  Array.prototype.forEach.call(heads, function (head, c) {
    head.querySelector('button').addEventListener('click', function () { sortBy(c); });
  });
  filter.addEventListener('input', function () {
    var text = filter.value.toLowerCase();
    var count = 0;
    rows.forEach(function (row) {
      var hide = row.cells[1].textContent.toLowerCase().indexOf(text) < 0;
      if (row.hidden !== hide) row.hidden = hide;
      if (!hide) ++count;
    });
    shown.textContent = count;
  });
}());
</script>
)";

// The form in which a column shows its figures: fixed point while every
// finite figure other than 0 lies from 0.001 to below 100000, exponent form
// otherwise.
enum class Form { kFixed, kExponent };

template <typename Get>
Form column_form(std::span<const ExportRow> rows, Get figure) {
  for (const ExportRow& row : rows) {
    const double v = std::fabs(static_cast<double>(figure(row)));
    if (std::isfinite(v) && v != 0 && (v < 1e-3 || v >= 1e5)) return Form::kExponent;
  }
  return Form::kFixed;
}

// `value` to 4 significant digits in `form` ("0.6294", "2.626e-07"); 0 as
// "0", and inf, -inf or nan.
void append_shown(std::string& out, double value, Form form) {
  char text[64];
  if (!std::isfinite(value) || value == 0) {
    append_number(out, value);
    return;
  }
  auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 3);
  if (form == Form::kFixed) {
    // The exponent of the rounded value gives the decimals of 4 digits.
    const std::string_view s(text, static_cast<std::size_t>(r.ptr - text));
    int exponent = 0;
    const std::size_t e = s.find('e');
    const char* digits = s.data() + e + 1;
    if (*digits == '+') ++digits;
    std::from_chars(digits, s.data() + s.size(), exponent);
    r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, std::max(0, 3 - exponent));
  }
  out.append(text, r.ptr);
}

// A figure's cell: its shown form, the full value as its title.
template <typename Real>
void figure_cell(std::string& out, Real value, Form form) {
  out.append("<td title=\"");
  append_number(out, value);
  out.append("\">");
  append_shown(out, static_cast<double>(value), form);
  out.append("</td>");
}

void integer_cell(std::string& out, std::int64_t value) {
  out.append("<td>");
  append_integer(out, value);
  out.append("</td>");
}

void head(std::string& out, std::string_view cls, std::string_view sort, std::string_view words) {
  out.append("<th class=\"");
  out.append(cls);
  out.append(R"(" scope="col" aria-sort=")");
  out.append(sort);
  out.append(R"("><button type="button">)");
  out.append(words);
  out.append("</button></th>");
}

// The document's head, its style among it, and the page's heading.
void page_head(std::string& out, const ExportRun& run) {
  out.append(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<link rel=\"icon\" href=\"data:,\">\n<title>Solution space of ");
  append_markup(out, run.control_file);
  out.append("</title>\n");
  out.append(kStyle);
  out.append("</head>\n<body>\n<h1>Solution space of ");
  append_markup(out, run.control_file);
  out.append("</h1>\n");
}

// The run's figures as a list of terms, and the note on replaced bytes.
void run_figures(std::string& out, const ExportRun& run) {
  out.append("<dl id=\"run\">\n<dt>Control file</dt><dd>");
  append_markup(out, run.control_file);
  out.append("</dd>\n<dt>SVD file</dt><dd>");
  append_markup(out, run.svd_file);
  out.append("</dd>\n<dt>Optimisation iteration</dt><dd>");
  append_integer(out, run.iteration);
  out.append("</dd>\n<dt>Solution-space dimension</dt><dd>");
  append_integer(out, run.dimension);
  out.append("</dd>\n<dt>Adjustable parameters</dt><dd>");
  append_integer(out, static_cast<std::int64_t>(run.rows.size()));
  out.append("</dd>\n</dl>\n");
  if (run.replaced) out.append("<p>Bytes that are not UTF-8 in the names are shown as \xEF\xBF\xBD.</p>\n");
}

// The singular values in full, and the chart.
void values_and_chart(std::string& out, const ExportRun& run) {
  out.append(
      "<h2>Singular values, in decreasing order</h2>\n<p class=\"values\" id=\"singular-values-list\">");
  for (std::size_t i = 0; i < run.singular.size(); ++i) {
    if (i != 0) out.push_back(' ');
    append_number(out, run.singular[i]);
  }
  out.append("</p>\n<h2>Chart</h2>\n");
  append_chart(out, run);
}

// The table's heading, its filter and how to use them, and its column
// heads.
void table_head(std::string& out, const ExportRun& run) {
  out.append(
      "<h2>Parameters</h2>\n<p class=\"screen\"><label>Filter by name: <input id=\"filter\" "
      "type=\"search\" autocomplete=\"off\"></label> <span id=\"shown\">");
  append_integer(out, static_cast<std::int64_t>(run.rows.size()));
  out.append("</span> of ");
  append_integer(out, static_cast<std::int64_t>(run.rows.size()));
  out.append(
      " shown; a column's header sorts by it (again: the other way), # back to the control file's "
      "order. Figures are shown to 4 digits; a figure's full value is its title and in the CSV.</p>\n"
      "<table id=\"parameters\">\n<colgroup><col class=\"c-rank\"><col class=\"c-name\"><col "
      "class=\"c-text\">"
      "<col class=\"c-number\"><col class=\"c-vector\"><col class=\"c-number\"><col class=\"c-vector\">"
      "<col class=\"c-ident\"></colgroup>\n<thead><tr>");
  head(out, "rank", "ascending", "#");
  head(out, "name", "none", "parameter");
  head(out, "text", "none", "transform");
  head(out, "number", "none", "highest");
  head(out, "number", "none", "highest_<wbr>eigenvector");
  head(out, "number", "none", "lowest");
  head(out, "number", "none", "lowest_<wbr>eigenvector");
  head(out, "number", "none", "identifiability");
  out.append("</tr></thead>\n");
}

// The table's rows, one a parameter, each figure column in its one form.
void table_rows(std::string& out, const ExportRun& run) {
  out.append("<tbody>\n");
  const std::span<const ExportRow> rows = run.rows;
  const bool missing = contributions_missing(run.dimension);
  const Form highest = column_form(rows, [](const ExportRow& r) { return r.contribution.highest; });
  const Form lowest = column_form(rows, [](const ExportRow& r) { return r.contribution.lowest; });
  const Form identifiability = column_form(rows, [](const ExportRow& r) { return r.identifiability; });
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const ExportRow& row = rows[k];
    out.append("<tr>");
    integer_cell(out, static_cast<std::int64_t>(k + 1));
    out.append("<td class=\"name\">");
    append_markup(out, row.name);
    out.append(row.log ? "</td><td class=\"text\">log</td>" : "</td><td class=\"text\">none</td>");
    if (missing) {
      out.append("<td></td><td></td><td></td><td></td>");
    } else {
      figure_cell(out, row.contribution.highest, highest);
      integer_cell(out, row.contribution.highest_eigenvector);
      figure_cell(out, row.contribution.lowest, lowest);
      integer_cell(out, row.contribution.lowest_eigenvector);
    }
    figure_cell(out, row.identifiability, identifiability);
    out.append("</tr>\n");
  }
  out.append("</tbody>\n</table>\n");
}

}  // namespace

std::string html_text(const ExportRun& run) {
  std::string out;
  out.reserve(100000 + run.rows.size() * 300);
  page_head(out, run);
  run_figures(out, run);
  values_and_chart(out, run);
  table_head(out, run);
  table_rows(out, run);
  out.append(kScript);
  out.append("</body>\n</html>\n");
  return out;
}

}  // namespace eigspan
