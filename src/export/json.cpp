// The JSON form of eigspan-export: the run's figures and a row per
// parameter, laid out one value a line. Texts are escaped by nlohmann's JSON
// library; numbers are written here, in the CSV's shortest form.
#include <cmath>
#include <nlohmann/json.hpp>

#include "formats.h"
#include "number_text.h"
#include "rows.h"

namespace eigspan {

namespace {

// `text` as a JSON string (its quotes included). Every text is valid UTF-8
// already; replace is the library's safe choice should one not be.
void append_string(std::string& out, std::string_view text) {
  out.append(nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// A number in the CSV's shortest text; ".0" after one that reads as an
// integer, so that a reader takes every figure of a field as a real; null
// for a value that is not finite, which JSON cannot hold.
template <typename Real>
void append_real(std::string& out, Real value) {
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

}  // namespace

std::string json_text(const ExportRun& run) {
  std::string out;
  out.reserve(512 + run.singular.size() * 18 + run.rows.size() * 240);
  const std::string count = [&] {
    std::string s;
    append_integer(s, static_cast<std::int64_t>(run.rows.size()));
    return s;
  }();
  out.append("{\n");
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
  key(out, " ", "singular_values");
  if (run.singular.empty()) {
    out.append("[]");
  } else {
    out.append("[\n");
    for (std::size_t i = 0; i < run.singular.size(); ++i) {
      out.append("  ");
      append_real(out, run.singular[i]);
      out.append(i + 1 < run.singular.size() ? ",\n" : "\n");
    }
    out.append(" ]");
  }
  out.append(",\n");
  key(out, " ", "parameters");
  if (run.rows.empty()) {
    out.append("[]");
  } else {
    const bool missing = contributions_missing(run.dimension);
    out.append("[\n");
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
      const ExportRow& row = run.rows[i];
      out.append("  {\n");
      key(out, "   ", "parameter");
      append_string(out, row.name);
      out.append(",\n");
      key(out, "   ", "transform");
      out.append(row.log ? "\"log\",\n" : "\"none\",\n");
      const auto figure = [&](std::string_view name, float value) {
        key(out, "   ", name);
        if (missing)
          out.append("null");
        else
          append_real(out, value);
        out.append(",\n");
      };
      const auto number = [&](std::string_view name, std::int32_t value) {
        key(out, "   ", name);
        if (missing)
          out.append("null");
        else
          append_integer(out, value);
        out.append(",\n");
      };
      figure("highest", row.contribution.highest);
      number("highest_eigenvector", row.contribution.highest_eigenvector);
      figure("lowest", row.contribution.lowest);
      number("lowest_eigenvector", row.contribution.lowest_eigenvector);
      key(out, "   ", "identifiability");
      append_real(out, row.identifiability);
      out.append(i + 1 < run.rows.size() ? "\n  },\n" : "\n  }\n");
    }
    out.append(" ]");
  }
  out.append("\n}\n");
  return out;
}

}  // namespace eigspan
