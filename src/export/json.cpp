// The JSON form of eigspan-export: the run's figures and a row per
// parameter, laid out one value a line. Texts are escaped by nlohmann's JSON
// library; numbers are written here, in the CSV's shortest form.
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "export/formats.h"
#include "export/number_text.h"
#include "export/rows.h"

namespace eigspan {

namespace {

// `text` as a JSON string (its quotes included). Every text is valid UTF-8
// already; replace is the library's safe choice should one not be.
void append_string(std::string& out, std::string_view text) {
  out.append(nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// A figure (a float or double value) in the CSV's shortest text; ".0" after one that reads as an
// integer, so that a reader takes every figure of a field as a real; null
// for a value that is not finite, which JSON cannot hold.
template <typename Value>
void append_figure(std::string& out, Value value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  const std::size_t start = out.size();
  append_number(out, value);
  if (out.find_first_of(".e", start) == std::string::npos) out.append(".0");
}

void key(std::string& out, std::string_view indent, std::string_view name) {
  out.append(indent);
  out.push_back('"');
  out.append(name);
  out.append("\": ");
}

// The run's figures, each a line of the top object.
void run_fields(std::string& out, const ExportRun& run) {
  const std::string count = integer_text(run.rows.size());
  key(out, " ", "control_file");
  append_string(out, run.control_file);
  out.append(",\n");
  key(out, " ", "svd_file");
  append_string(out, run.svd_file);
  out.append(",\n");
  key(out, " ", "iteration");
  append_integer(out, run.iteration);
  out.append(",\n");
  key(out, " ", "dimension");
  append_integer(out, run.dimension);
  out.append(",\n");
  key(out, " ", "adjustable_parameter_count");
  out.append(count);
  out.append(",\n");
  // The adjustable count's former key, kept for one version.
  key(out, " ", "parameter_count");
  out.append(count);
  out.append(",\n");
  key(out, " ", "invalid_utf8_replaced");
  out.append(run.replaced ? "true" : "false");
  out.append(",\n");
}

// The singular values, one a line.
void singular_values(std::string& out, std::span<const float> values) {
  key(out, " ", "singular_values");
  if (values.empty()) {
    out.append("[]");
    return;
  }
  out.append("[\n");
  for (std::size_t i = 0; i < values.size(); ++i) {
    out.append("  ");
    append_figure(out, values[i]);
    out.append(i + 1 < values.size() ? ",\n" : "\n");
  }
  out.append(" ]");
}

// One parameter's object, its contributions and their eigenvectors null
// where they are `missing`; a comma after it unless it is the `last`.
void parameter_object(std::string& out, const ExportRow& row, bool missing, bool last) {
  out.append("  {\n");
  key(out, "   ", "parameter");
  append_string(out, row.name);
  out.append(",\n");
  key(out, "   ", "transform");
  out.append(row.log ? "\"log\",\n" : "\"none\",\n");
  // A contribution (a float) or an eigenvector number, null where missing.
  const auto field = [&](std::string_view name, auto value) {
    key(out, "   ", name);
    if (missing)
      out.append("null");
    else if constexpr (std::is_floating_point_v<decltype(value)>)
      append_figure(out, value);
    else
      append_integer(out, value);
    out.append(",\n");
  };
  field("highest", row.contribution.highest);
  field("highest_eigenvector", row.contribution.highest_eigenvector);
  field("lowest", row.contribution.lowest);
  field("lowest_eigenvector", row.contribution.lowest_eigenvector);
  key(out, "   ", "identifiability");
  append_figure(out, row.identifiability);
  out.append(last ? "\n  }\n" : "\n  },\n");
}

// The parameters, in control-file order.
void parameters(std::string& out, const ExportRun& run) {
  key(out, " ", "parameters");
  if (run.rows.empty()) {
    out.append("[]");
    return;
  }
  const bool missing = contributions_missing(run.dimension);
  out.append("[\n");
  for (std::size_t i = 0; i < run.rows.size(); ++i)
    parameter_object(out, run.rows[i], missing, i + 1 == run.rows.size());
  out.append(" ]");
}

}  // namespace

std::string json_text(const ExportRun& run) {
  std::string out;
  out.reserve(512 + run.singular.size() * 18 + run.rows.size() * 240);
  out.append("{\n");
  run_fields(out, run);
  singular_values(out, run.singular);
  out.append(",\n");
  parameters(out, run);
  out.append("\n}\n");
  return out;
}

}  // namespace eigspan
