// The page of eigspan-export: the chart, the run's figures and a table of
// every parameter that sorts by a column and filters by name, in one file
// that needs nothing else.
#include "export_chart.h"
#include "export_data.h"

namespace eigspan {

namespace {

// Builds the page as one string, in document order: head with kStyle, the run's figures, the
// singular values, the chart, the table, then kScript. The script looks up the table, the filter
// box and the counter by id as soon as it runs, so it has to follow them in the page. Ids, class
// names and the column order are the only links between style, script and the markup that
// html_text writes, so a change to one needs the others. The script sorts and filters the finished
// rows in the browser and asks for no further data.
constexpr std::string_view kStyle = R"(<style>
body{font-family:sans-serif;margin:1.5em;color:#111;background:#fff}
h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.5em}
svg{max-width:100%;height:auto;display:block}
dl{display:grid;grid-template-columns:max-content auto;gap:.2em 1em}dt{font-weight:bold}dd{margin:0}
.values{font-family:monospace;font-size:.85em;word-spacing:.4em}
table{border-collapse:collapse;font-size:.9em}
th,td{border-bottom:1px solid #ccc;padding:.15em .5em;text-align:right}td{white-space:nowrap;font-variant-numeric:tabular-nums}
th:first-child,td:first-child,th:nth-child(2),td:nth-child(2){text-align:left}
th{background:#eee;cursor:pointer;user-select:none}thead{position:sticky;top:0}
th[aria-sort=ascending]::after{content:" \25B2"}th[aria-sort=descending]::after{content:" \25BC"}
td:first-child{font-family:monospace}
#parameters,#parameters thead,#parameters tbody{display:block}
#parameters{width:100%;min-width:62em;max-width:80em}
#parameters tr{display:grid;grid-template-columns:minmax(9em,1.2fr) minmax(7em,.7fr) repeat(4,minmax(8.5em,1fr)) minmax(13.5em,1.5fr)}
#parameters tbody tr{content-visibility:auto;contain-intrinsic-size:auto 1.6em}
#filter{font-size:1em;padding:.2em;width:20em}
@media print{
body{margin:0}.screen{display:none}details{display:block}
thead{position:static}th{cursor:auto}th::after{content:""!important}
#parameters tbody tr{content-visibility:visible}tr{break-inside:avoid}svg{break-inside:avoid;width:100%}
}
</style>
)";

// Sorting on a click on a column's header (again: the other way), and
// filtering of the rows by a text in the parameter's name.
constexpr std::string_view kScript = R"(<script>
(function () {
  'use strict';
  var table = document.getElementById('parameters');
  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows);
  var heads = table.tHead.rows[0].cells;
  var filter = document.getElementById('filter');
  var shown = document.getElementById('shown');
  var column = -1;
  var ascending = true;
  function number(text) {
    if (text === 'inf') return Infinity;
    if (text === '-inf') return -Infinity;
    var v = Number(text);
    return isNaN(v) ? -Infinity : v;
  }
  function sortBy(c) {
    ascending = c === column ? !ascending : c < 2;
    column = c;
    var keyed = rows.map(function (row, i) {
      var text = row.cells[c].textContent;
      return {row: row, i: i, key: c < 2 ? text : number(text)};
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
    head.addEventListener('click', function () { sortBy(c); });
  });
  filter.addEventListener('input', function () {
    var text = filter.value.toLowerCase();
    var count = 0;
    rows.forEach(function (row) {
      var hide = row.cells[0].textContent.toLowerCase().indexOf(text) < 0;
      row.hidden = hide;
      if (!hide) ++count;
    });
    shown.textContent = count;
  });
}());
</script>
)";

// Appends the text as it is, so it suits only fixed words and formatted numbers. The parameter's
// name, which may hold markup characters, goes through append_markup instead.
void cell(std::string& out, std::string_view text) {
  out.append("<td>");
  out.append(text);
  out.append("</td>");
}

}  // namespace

std::string html_text(const ExportRun& run) {
  std::string out;
  // A size estimate that saves regrowth, not a limit: 1000 rows reserve 260,000 bytes, and a
  // longer page still grows as needed.
  out.reserve(100000 + run.rows.size() * 160);
  // The empty data: icon keeps a browser from asking for a favicon, so the page loads nothing
  // besides itself.
  out.append(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<link rel=\"icon\" href=\"data:,\">\n<title>Solution space of ");
  append_markup(out, run.control_file);
  out.append("</title>\n");
  out.append(kStyle);
  out.append("</head>\n<body>\n<h1>Solution space of ");
  append_markup(out, run.control_file);
  out.append("</h1>\n<dl id=\"run\">\n<dt>Control file</dt><dd>");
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
  // The three bytes are U+FFFD in UTF-8, which matches the charset declared in the head.
  if (run.replaced) out.append("<p>Bytes that are not UTF-8 in the names are shown as \xEF\xBF\xBD.</p>\n");
  out.append("<details>\n<summary>Singular values, in decreasing order</summary>\n<p class=\"values\">");
  // The space goes before each value but the first and lets the browser wrap the line. No values
  // leave an empty paragraph.
  for (std::size_t i = 0; i < run.singular.size(); ++i) {
    if (i != 0) out.push_back(' ');
    append_number(out, run.singular[i]);
  }
  out.append("</p>\n</details>\n<h2>Chart</h2>\n");
  append_chart(out, run);
  out.append(
      "<h2>Parameters</h2>\n<p class=\"screen\"><label>Filter by name: <input id=\"filter\" "
      "type=\"search\" autocomplete=\"off\"></label> <span id=\"shown\">");
  // Both counts start equal because no row is hidden yet. The script rewrites only the one inside
  // the span: 120 of 120 becomes 7 of 120 when seven names match.
  append_integer(out, static_cast<std::int64_t>(run.rows.size()));
  out.append("</span> of ");
  append_integer(out, static_cast<std::int64_t>(run.rows.size()));
  // The seven headers, the seven grid columns in kStyle and the seven cells of a row must agree in
  // number and order. The script goes by index: columns 0 and 1 sort as text, 2 to 6 as numbers.
  out.append(
      " shown; click a column's header to sort by it.</p>\n"
      "<table id=\"parameters\">\n<thead><tr><th>parameter</th><th>transform</th><th>highest</th>"
      "<th>highest_<wbr>eigenvector</th><th>lowest</th><th>lowest_<wbr>eigenvector</th><th>identifiability</"
      "th>"
      "</tr></thead>\n<tbody>\n");
  std::string number;
  for (const ExportRow& row : run.rows) {
    out.append("<tr><td>");
    append_markup(out, row.name);
    out.append("</td>");
    cell(out, row.log ? "log" : "none");
    // The value is taken by copy, so decltype gives the plain type and the int32 test holds for
    // the eigenvector numbers. The other types go to append_number.
    const auto put = [&](auto value) {
      number.clear();
      if constexpr (std::is_same_v<decltype(value), std::int32_t>)
        append_integer(number, value);
      else
        append_number(number, value);
      // The script reads this text back when it sorts: inf and -inf become infinities, and other
      // text that is no number counts as -Infinity.
      cell(out, number);
    };
    put(row.contribution.highest);
    put(row.contribution.highest_eigenvector);
    put(row.contribution.lowest);
    put(row.contribution.lowest_eigenvector);
    put(row.identifiability);
    out.append("</tr>\n");
  }
  out.append("</tbody>\n</table>\n");
  // A first click sorts text columns upwards and number columns downwards. Ties keep the order
  // written here in both directions, because the script compares the rows' first positions last.
  out.append(kScript);
  out.append("</body>\n</html>\n");
  return out;
}

}  // namespace eigspan
