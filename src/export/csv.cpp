// The CSV form of eigspan-export: one header row and a row per parameter.
#include "export/formats.h"
#include "export/number_text.h"
#include "export/rows.h"

namespace eigspan {

namespace {

// A field that holds a comma, a quote or a line end goes between quotes,
// its quotes doubled; every other byte as it is (a name is data: no
// spreadsheet's formula characters are changed or prefixed).
void append_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

std::string csv_text(const ExportRun& run) {
  std::string out;
  out.reserve(64 + run.rows.size() * 80);
  out.append("parameter,transform,highest,highest_eigenvector,lowest,lowest_eigenvector,identifiability\n");
  const bool missing = contributions_missing(run.dimension);
  for (const ExportRow& row : run.rows) {
    append_field(out, row.name);
    out.append(row.log ? ",log," : ",none,");
    if (missing) {
      out.append(",,,,");  // four missing figures: empty fields
    } else {
      append_number(out, row.contribution.highest);
      out.push_back(',');
      append_integer(out, row.contribution.highest_eigenvector);
      out.push_back(',');
      append_number(out, row.contribution.lowest);
      out.push_back(',');
      append_integer(out, row.contribution.lowest_eigenvector);
      out.push_back(',');
    }
    append_number(out, row.identifiability);
    out.push_back('\n');
  }
  return out;
}

}  // namespace eigspan
